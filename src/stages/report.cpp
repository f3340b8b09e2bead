#include "stages/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "energy/geometry.h"
#include "format/record.h"

namespace korvel {

namespace {

OutputFile& listing(State& st) { return st.units.out(st.blank.iout); }

const char* noyes(int flag) { return flag == 0 ? " NO" : "YES"; }

}  // namespace

void printTitle(State& st) {
  std::vector<Val> words;
  for (int w = 1; w <= 60; ++w) words.emplace_back(st.blank.title(w));
  write(listing(st), "(1H1,5X,30A2/(1H ,50X,15A2))", words);
}

void printConnectivity(State& st) {
  auto& a = st.atoms;
  OutputFile& out = listing(st);
  for (int c = 1; c <= kMaxLists && a.nconn(c) != 0; ++c) {
    std::vector<Val> atoms;
    for (int k = 1; k <= a.nconn(c); ++k) atoms.emplace_back(a.iconn(c, k));
    write(out, "(1H ,9X,16(I2,'-'))", atoms);
  }
  if (a.natt != 0) {
    std::vector<Val> pairs;
    for (int j = 1; j <= a.natt; ++j) {
      pairs.emplace_back(a.iatt(j));
      pairs.emplace_back(a.jatt(j));
    }
    write(out, "(1H0,5X,14HATTACHED ATOMS/(1H ,9X,8(I2,1H-,I2,1H,)))", pairs);
  }
}

void printSymmetryHeading(State& st) {
  write(listing(st), "(1H0,5X,'SYMMETRY MATRICES',16X,'XA',8X,'YA',8X,'ZA')");
}

void printSymmetryPair(State& st, int j) {
  auto& a = st.atoms;
  const int ia = a.isym(1, j);
  const int ib = a.isym(2, j);
  write(listing(st),
        "(1H0,9X,A2,'(',I2,'),',A2,'(',I2,')',10X,'XB',3F10.5/1H ,   32X,'YB',3F10.5/1H ,32X,'ZB',3F10.5)",
        {a.atsym(a.itype(ia)), ia, a.atsym(a.itype(ib)), ib, a.rsym(j, 1, 1), a.rsym(j, 2, 1),
         a.rsym(j, 3, 1), a.rsym(j, 1, 2), a.rsym(j, 2, 2), a.rsym(j, 3, 2), a.rsym(j, 1, 3),
         a.rsym(j, 2, 3), a.rsym(j, 3, 3)});
}

void printRestrictions(State& st) {
  auto& a = st.atoms;
  OutputFile& out = listing(st);
  write(out,
        "(1H /1H ,5X,'THE MOTION OF THE FOLLOWING ATOMS (AND ',      'THOSE RELATED'/1H ,5X,  'TO THEM BY SYMMETRY) HAS BEEN ',        'RESTRICTED AS SHOWN0'//1H ,9X,  'MOVEMENT PARALLEL TO ',         ' X-AXIS Y-AXIS Z-AXIS'/)");
  for (int i = 1; i <= a.natoms; ++i) {
    if (a.irest(1, i) == 0 && a.irest(2, i) == 0 && a.irest(3, i) == 0) continue;
    write(out, "(1H ,16X,A2,'(',I2,')',10X,A3,4X,A3,4X,A3)",
          {a.atsym(a.itype(i)), i, noyes(a.irest(1, i)), noyes(a.irest(2, i)),
           noyes(a.irest(3, i))});
  }
}

void printEnergySummary(State& st, const char* format, const EnergyTerms& t) {
  OutputFile& out = listing(st);
  // The total, then the block's figures in registry order.
  std::vector<Val> figures{st.blank.energy};
  for (const auto& term : kEnergyTerms) {
    if (term.inSummaryBlock) figures.emplace_back(t.*term.value);
  }
  write(out, format, figures);
  if (st.dipl.ielec <= 1 && st.dipl.ndip > 0) {
    write(out, "(1H ,10X,6HDIPOLE,F18.4,5X,14HDIPOLE MOMENT  ,F8.3,2H D)", {t.eu, st.dipl.dipm});
  }
}

void requireFiniteEnergy(State& st, const EnergyTerms& t) {
  const auto& a = st.atoms;
  const bool charges = st.dipl.ielec == 3;
  for (const auto& term : kEnergyTerms) {
    if (std::isfinite(t.*term.value)) continue;
    // The charge energy runs away with a charge, every other term with a
    // coordinate: name the atom with the largest.
    const bool electrostatic = term.value == &EnergyTerms::eu;
    const bool byCharge = charges && electrostatic;
    const std::string name(byCharge ? kChargeLabel : term.message);
    int worst = 1;
    double largest = -1.0;
    for (int i = 1; i <= a.natoms; ++i) {
      const double m = byCharge ? std::fabs(static_cast<double>(st.dipl.mu(i)))
                                : std::max({std::fabs(static_cast<double>(a.x(i))),
                                            std::fabs(static_cast<double>(a.y(i))),
                                            std::fabs(static_cast<double>(a.z(i)))});
      if (!(m <= largest)) {  // a NaN is the largest of all
        largest = m;
        worst = i;
      }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", largest);
    geometryFault(st, st.blank.iout,
                  "THE " + name + " ENERGY IS NOT A FINITE NUMBER (ATOM " +
                      atomName(st, worst) +
                      (byCharge ? " HAS THE CHARGE " : " HAS A COORDINATE OF ") + buf + ")");
  }
}

}  // namespace korvel
