#include "minimize/angle_centres.h"

#include "energy/formulas.h"
#include "minimize/minimize.h"
#include "minimize/workspace.h"
#include "model/atom_class.h"
#include "structure/packing.h"

namespace korvel {

void prepareAngleCentres(State& st) {
  minimize::Workspace& w = minimize::workspace(st);
  const auto& a = st.atoms;
  const auto& th = st.thet;
  const int nthet = th.nthet > 0 ? th.nthet : 0;
  w.angleCode.assign(static_cast<std::size_t>(nthet) + 1, {0, 0, 0, 0});
  for (int n = 1; n <= nthet; ++n) {
    auto& code = w.angleCode[static_cast<std::size_t>(n)];
    unpack(th.iangc(n), code[0], code[1], code[2], code[3]);
  }
  const int natoms = a.natoms > 0 ? a.natoms : 0;
  w.trigonalCentre.assign(static_cast<std::size_t>(natoms) + 1, 0);
  w.centreAngle.assign(6 * (static_cast<std::size_t>(natoms) + 1), 0);
  for (int c = 1; c <= natoms; ++c) {
    const int nb = a.nbound(c);
    if (nb < 2) continue;
    w.trigonalCentre[static_cast<std::size_t>(c)] = nb == 3 && isTrigonalType(st, a.itype(c));
    // The same search the step made for each pair, from the centre's
    // first angle on; a pair without an angle keeps 0.
    for (int k = 0; k < anglePairCount(nb); ++k) {
      int32_t n = th.iangf(c) > 0 ? th.iangf(c) : 1;
      if (angcon(st, a.ibound(c, anglePair(nb, k)[0] + 1), c, a.ibound(c, anglePair(nb, k)[1] + 1),
                 n)) {
        w.centreAngle[6 * static_cast<std::size_t>(c) + static_cast<std::size_t>(k)] = n;
      }
    }
  }
}

}  // namespace korvel
