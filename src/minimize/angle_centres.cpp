#include "minimize/angle_centres.h"

#include "energy/formulas.h"
#include "minimize/minimize.h"
#include "minimize/workspace.h"
#include "model/atom_class.h"
#include "structure/packing.h"

namespace korvel {

namespace {

// Pair k of a centre with nb bonded atoms and its angle n, with n's code
// and constants (a number outside the angle list keeps none and is marked
// -1).
minimize::AnglePairTerm anglePairTerm(const minimize::Workspace& w, int nb, int k, int32_t n) {
  minimize::AnglePairTerm p;
  p.a = anglePair(nb, k)[0];
  p.b = anglePair(nb, k)[1];
  if (n < 0 || static_cast<std::size_t>(n) >= w.angleCode.size()) {
    p.n = -1;
    return p;
  }
  const auto un = static_cast<std::size_t>(n);
  p.n = n;
  const auto& code = w.angleCode[un];
  p.nsb = code[0], p.nopb = code[1], p.b1 = code[2], p.b2 = code[3];
  const auto constant = [](const std::vector<float>& v, std::size_t i) {
    return i < v.size() ? v[i] : 0.0f;
  };
  p.tzero = static_cast<double>(constant(w.tzero, un));
  p.kb = constant(w.kb, un);
  p.ksb = constant(w.ksb, un);
  if (p.nopb > 0) p.kopb = constant(w.kopb, static_cast<std::size_t>(p.nopb));
  return p;
}

}  // namespace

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
  // Each pair's angle with its code and constants, for either way the
  // step meets the centre.
  w.centrePairs.assign(6 * (static_cast<std::size_t>(natoms) + 1), minimize::AnglePairTerm{});
  w.moverPairs.assign(w.centrePairs.size(), minimize::AnglePairTerm{});
  for (int c = 1; c <= natoms; ++c) {
    const int nb = a.nbound(c);
    if (nb < 2) continue;
    for (int k = 0; k < anglePairCount(nb); ++k) {
      const std::size_t at = 6 * static_cast<std::size_t>(c) + static_cast<std::size_t>(k);
      w.centrePairs[at] = anglePairTerm(w, nb, k, w.centreAngle[at]);
      w.moverPairs[at] = anglePairTerm(w, nb, k, th.iangf(c) + k);
    }
  }
}

}  // namespace korvel
