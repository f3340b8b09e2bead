// Bond stretching energy: a harmonic term with a cubic correction that
// softens long bonds and stiffens short ones (CS is negative by default).
#include "energy/energy.h"
#include "energy/evaluators.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "model/units.h"
#include "model/kinds.h"
#include "structure/packing.h"

namespace korvel {

void estr(State& st, int32_t iout, int32_t ipr, float& es) {
  const auto& a = st.atoms;
  auto& b = st.bnd;
  OutputFile* out = ipr != 0 ? &st.units.out(iout) : nullptr;
  es = 0.0f;
  if (out != nullptr) {
    write(*out,
          "(/1H0,4X,'BOND LENGTHS AND STRETCHING ENERGY   (',I3,       ' BONDS)'/1H0,10X,'ENERGY = 71.94(KS)(DR)(DR)(1+(CS)(DR))'/1H ,   25X,'DR = R-RO'/1H ,25X,'CS =',F7.3/1H0,9X,'BOND',9X,'LENGTH',    5X,'R(0)      K(S)     ENERGY')",
          {b.nbond, b.cs});
  }
  // Bonds are numbered in pair-slot order: by first atom, then second.
  int n = 0;
  for (int i = 1; i < a.natoms; ++i) {
    for (int k = i + 1; k <= a.natoms; ++k) {
      if (!pair_class::isBonded(b.ipair(pairSlot(i, k, a.natoms)))) continue;
      ++n;
      const StretchValue<float> v = stretchTerm<Order::Report>(
          atomPosition(st, i), atomPosition(st, k), units::kStretchEnergy * b.ks(n), b.r0(n), b.cs);
      const float r = v.r, e = v.e;
      if (out != nullptr) {
        write(*out, "(1H ,4X,A2,'(',I2,')-',A2,'(',I2,')',F11.4,3F10.4)",
              {a.atsym(a.itype(i)), i, a.atsym(a.itype(k)), k, r, b.r0(n), b.ks(n), e});
      }
      es = es + e;
    }
  }
}

}  // namespace korvel
