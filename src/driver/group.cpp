#include "driver/group.h"

#include <vector>

#include "format/record.h"
#include "model/run_end.h"

namespace korvel {

namespace {

struct Walk {
  State& st;
  int32_t iout;
  int32_t b, c;

  bool held(int32_t atom) const {
    const auto& d = st.ddrive;
    for (int k = 1; k <= d.nrot; ++k) {
      if (d.irot(k) == atom) return true;
    }
    return false;
  }

  // Scans the neighbours of x, reached from `from`, as walk level `level`:
  // each new atom joins the group and the walk goes on below it before the
  // next neighbour is taken.
  void scan(int32_t x, int32_t from, int level) {
    auto& a = st.atoms;
    auto& d = st.ddrive;
    for (int s = 1; s <= a.nbound(x); ++s) {
      const int32_t n = a.ibound(x, s);
      if (n == c || n == from) continue;
      if (level <= 2 && n == b) continue;
      if (d.nrot == kMaxGroup) {
        write(st.units.out(iout),
              "(1H0,5X,'* * * TOO MANY ATOMS REQUESTED FOR ROTATION * * *' ,/1H0,10X,'(NO MORE THAN 32 ATOMS)')");
        throw RunEnd(kStatusStop, "korvel: too many atoms requested for rotation about the bond " +
                                      std::to_string(b) + "-" + std::to_string(c) +
                                      " (no more than 32 atoms)");
      }
      // Only from the fourth atom on is an atom already in the group
      // passed over.
      if (d.nrot >= 3 && held(n)) continue;
      ++d.nrot;
      d.irot(d.nrot) = static_cast<int16_t>(n);
      // The walk goes as deep as the group reaches: a group cut off at some
      // depth would be torn from the rest of its chain by the turn. The
      // limit of 32 atoms bounds the walk.
      if (a.nbound(n) >= 2) scan(n, x, level + 1);
    }
  }
};

}  // namespace

void group(State& st, int32_t iout) {
  auto& d = st.ddrive;
  d.nrot = 0;
  Walk w{st, iout, d.idh(2), d.idh(3)};
  w.scan(w.c, 0, 1);
}

bool bondInRing(const State& st, int32_t b, int32_t c) {
  const auto& a = st.atoms;
  if (b < 1 || b > a.natoms || c < 1 || c > a.natoms || b == c) return false;
  bool bonded = false;
  for (int s = 1; s <= a.nbound(b); ++s) bonded = bonded || a.ibound(b, s) == c;
  if (!bonded) return false;
  std::vector<char> seen(static_cast<std::size_t>(a.natoms) + 1, 0);
  std::vector<int32_t> todo{b};
  seen[static_cast<std::size_t>(b)] = 1;
  while (!todo.empty()) {
    const int32_t x = todo.back();
    todo.pop_back();
    for (int s = 1; s <= a.nbound(x); ++s) {
      const int32_t n = a.ibound(x, s);
      if (x == b && n == c) continue;  // not over the bond itself
      if (n == c) return true;
      if (n < 1 || n > a.natoms || seen[static_cast<std::size_t>(n)] != 0) continue;
      seen[static_cast<std::size_t>(n)] = 1;
      todo.push_back(n);
    }
  }
  return false;
}

}  // namespace korvel
