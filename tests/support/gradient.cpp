#include "support/gradient.h"

#include <cmath>

#include "minimize/minimize.h"

namespace korvel::testing {

double rmsGradient(State& st) {
  InternalUnits units(st);
  prepareMinimizer(st);
  st.derivs.itor = 0;
  double sum = 0.0;
  int count = 0;
  for (int i = 1; i <= st.atoms.natoms; ++i) {
    bool image = false;
    for (int j = 1; j <= st.atoms.nsym; ++j) image = image || st.atoms.isym(2, j) == i;
    if (image) continue;
    setupAtom(st, i);
    atomDerivatives(st);
    const double g[3] = {st.derivr.gx, st.derivr.gy, st.derivr.gz};
    for (int k = 0; k < 3; ++k) {
      if (st.atoms.irest(k + 1, i) >= 1) continue;
      sum += g[k] * g[k];
      ++count;
    }
  }
  return count == 0 ? 0.0 : std::sqrt(sum / count);
}

}  // namespace korvel::testing
