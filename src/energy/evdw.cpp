// Van der Waals energy: an exponential repulsion and an r^-6 attraction
//   E = KV (2.90e5 exp(-12.5/P) - 2.25 P^6),  P = RV / R,
// with a steep P^2 wall below the switch point where the exponential form
// would turn over. Hydrogens are placed nearer to the atom they are
// bonded to (hfact of the bond length), since their electron density
// lies on the bond, and every distance of a hydrogen is taken from there.
#include <cmath>

#include "energy/energy.h"
#include "energy/evaluators.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "model/kinds.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr float kShortThreshold = 0.1f;   // kcal/mol, print level 1

constexpr const char* kLongLine =
    "(1H ,4X,A2,'(',I2,'),',A2,'(',I2,')',2F9.4,F8.3,F8.4,F11.4)";
constexpr const char* kShortLine =
    "(1H ,4X,A2,'(',I2,'),',A2,'(',I2,')',F9.4,9X,F8.3,F8.4,     F11.4)";

struct Site {
  V3<float> r;
  bool relocated = false;
};

// Where atom i interacts from.
Site site(const State& st, int i) {
  const auto pos = [&](int k) { return atomPosition(st, k); };
  return {vdwSite<float>(st, i, pos), relocatedForVdw(st, i)};
}

}  // namespace

void evdw(State& st, int32_t iout, int32_t ipr, float& ev, float& e14) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  ev = 0.0f;
  e14 = 0.0f;
  OutputFile* out = ipr != 0 ? &st.units.out(iout) : nullptr;
  if (out != nullptr) {
    write(*out,
          "(/1H0,4X,'NON-BONDED DISTANCES, VAN DER WAALS ENERGY'/      1H ,5X,I5,' VDW INTERACTIONS (1,3 EXCLUDED)'/1H0,10X,'ENERGY',    ' = KV*(2.90(10**5)EXP(-12.50/P) - 2.25(P**6))'/1H ,25X,          'RV = RVDW(I) + RVDW(K)'/1H ,25X,'KV = SQRT(EPS(I)*EPS(K))'       /1H ,25X,' P = (RV/R) OR (RV/R#)'/1H ,25X,'(IF P.GT.3.311,',      ' ENERGY = KV(336.176)(P**2))')",
          {b.nvdw});
    if (b.hfact != 1.0f) {
      write(*out,
            "(1H0,4X,'# IN THE VDW CALCULATIONS THE HYDROGEN ATOMS ',    'ARE RELOCATED'/1H ,4X,'SO THAT THE ATTACHED HYDROGEN ',          'DISTANCE IS REDUCED BY',F6.3)",
            {b.hfact});
    }
    if (ipr == 1) {
      write(*out,
            "(1H0,4X,'* * INTERACTIONS OF LESS THAN 0.1 KCAL ARE NOT ',  'PRINTED * *')");
    }
    write(*out,
          "(1H0,6X,'ATOM PAIR       R        R#       RV     KV',7X,   'ENERGY  (1,4)')");
  }

  for (int i = 1; i < a.natoms; ++i) {
    const Site si = site(st, i);
    const int ti = a.itype(i);
    for (int k = i + 1; k <= a.natoms; ++k) {
      const int c = b.ipair(pairSlot(i, k, a.natoms));
      const int tk = a.itype(k);
      if (!pair_class::interacts(c)) {
        if (c != pair_class::kOneThree) continue;
        // 1,3 pairs are excluded; the full table still shows how close
        // they are.
        if (out != nullptr && ipr >= 2) {
          write(*out, kLongLine,
                {a.atsym(ti), i, a.atsym(tk), k, atomDistance(st, i, k)});
        }
        continue;
      }
      const Site sk = site(st, k);
      const float rStar = distance<Order::Report>(si.r, sk.r);
      if (rStar == 0.0f) {
        const bool moved = si.relocated || sk.relocated;
        geometryFault(st, iout,
                      "THE ATOMS " + atomName(st, i) + " AND " + atomName(st, k) +
                          (moved ? " (WITH HYDROGEN RELOCATED)" : "") +
                          " COINCIDE; THEIR VAN DER WAALS ENERGY IS UNDEFINED");
      }
      const VdwConstants<float> kc = vdwConstants<float>(st, i, k, c);
      const float kv = kc.eps, rv = kc.rv;
      const float e = vdwTerm<Order::Report>(kc, rStar).e;
      const bool oneFour = pair_class::isOneFour(c);
      if (oneFour) {
        e14 = e14 + e;
      } else {
        ev = ev + e;
      }
      if (out != nullptr && (ipr != 1 || e >= kShortThreshold)) {
        if (si.relocated || sk.relocated) {
          write(*out, kLongLine,
                {a.atsym(ti), i, a.atsym(tk), k, atomDistance(st, i, k), rStar, rv, kv, e});
        } else {
          write(*out, kShortLine, {a.atsym(ti), i, a.atsym(tk), k, rStar, rv, kv, e});
        }
        if (oneFour) write(*out, "(1H+,67X,'*')");
      }
    }
  }
}

}  // namespace korvel
