#include "driver/group.h"

#include "format/record.h"
#include "model/run_end.h"

namespace korvel {

namespace {

constexpr int kGroupDepth = 9;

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
      if (level < kGroupDepth && a.nbound(n) >= 2) scan(n, x, level + 1);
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

}  // namespace korvel
