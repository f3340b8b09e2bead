// Stage 2 of a job: the minimization and the punched coordinates.
#include "stages/ce2.h"

#include <string>
#include <vector>

#include "format/record.h"
#include "format/run_files.h"
#include "driver/driver.h"
#include "minimize/minimize.h"
#include "model/run_end.h"
#include "structure/punchable.h"

namespace korvel {

namespace {

void punchTitle(State& st) {
  const auto& d = st.ddrive;
  OutputFile& pun = st.units.out(st.blank.ipun);
  std::vector<Val> v;
  const auto words = [&](int n) {
    for (int w = 1; w <= n; ++w) v.emplace_back(st.blank.title(w));
  };
  const auto dihedral = [&](const Table<int32_t, 4>& iad, float ph) {
    for (int k = 1; k <= 4; ++k) v.emplace_back(iad(k));
    v.emplace_back(ph);
  };
  if (d.idrive == 0) {
    words(30);
    v.emplace_back(st.atoms.natoms);
    v.emplace_back(st.atoms.nrest);
    write(pun, "(30A2,2I5)", v);
  } else if (d.iad2(1) == 0) {
    words(20);
    dihedral(d.iad1, d.ph1);
    write(pun, "(20A2,' 0',I2,3('-',I2),'=',F6.1,' DEG')", v);
  } else {
    words(15);
    dihedral(d.iad1, d.ph1);
    dihedral(d.iad2, d.ph2);
    write(pun, "(15A2,2(' 0',I2,3('-',I2),'=',F6.1,' DEG'))", v);
  }
}

}  // namespace

void punchCoordinates(State& st) {
  requirePunchable(st, st.blank.iout, "PUNCHED COORDINATE CARDS");
  const auto& a = st.atoms;
  OutputFile& coord = st.units.out(kCoordUnit);
  OutputFile& pun = st.units.out(st.blank.ipun);
  for (int m = 1; m <= (a.natoms + 1) / 2; ++m) {
    const int i = 2 * m - 1, k = 2 * m;
    if (k <= a.natoms) {
      const std::initializer_list<Val> v{a.x(i), a.y(i), a.z(i), a.itype(i),
                                         a.x(k), a.y(k), a.z(k), a.itype(k), k};
      write(coord, "(3F10.5,I5,5X/3F10.5,I5,2X,I3)", v);
      write(pun, "(3F10.5,I5,5X/3F10.5,I5,2X,I3)", v);
    } else {
      const std::initializer_list<Val> v{a.x(i), a.y(i), a.z(i), a.itype(i)};
      write(pun, "(3F10.5,I5,41X,'LAST')", v);
      write(coord, "(3F10.5,I5,41X,'LAST')", v);
    }
  }
  coord.flush();
}

void ce2(State& st, int32_t& link) {
  if (st.ddrive.idrive != 0) {
    int32_t icode = st.ddrive.idrive - 1;
    driver(st, icode, link);
    if (link == 1) return;
  }
  int32_t iters = 0;
  davejr(st, iters);
  punchTitle(st);
  punchCoordinates(st);
  write(st.units.out(st.blank.iout), "(/4X,77('-'))");
  link = 3;
}

}  // namespace korvel
