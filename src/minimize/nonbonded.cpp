// Van der Waals and charge derivatives of the moving atom.
//
// The van der Waals position of an atom follows the moving atom M with a
// weight w (its displacement per displacement of M): 1 for M and for the
// terminal atoms M carries; hfact for M itself when it is a hydrogen
// placed towards its first bonded atom; 1 - hfact for a hydrogen that is
// placed towards M and does not move. For each such position p and
// every atom k beyond a 1,3 pair of p, with d = pos_p - pos_k, r = |d|,
// P = R/r and f = r dE/dr / eps:
//   g += w eps f / r^2 d
//   H += w^2 eps (f / r^2 I + f2 / r^4 d d^T),  f2 = r df/dr - 2 f.
// Charges interact between true positions, so only M and its carried
// atoms take part (w = 1).
#include <cmath>

#include "minimize/local.h"
#include "minimize/minimize.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr double kSwitchP2 = 10.962722;      // 3.311^2: the repulsive wall beyond
constexpr double kChargeFactor = -332.0538;  // minus 4.80298^2 x 14.39418

struct Site {
  int atom = 0;
  double x = 0, y = 0, z = 0;   // van der Waals position
  double w = 0;                 // its displacement per displacement of M
  bool charge = false;          // true position follows M
};

// The van der Waals position of atom i.
void siteOf(const State& st, int i, double& x, double& y, double& z) {
  const auto& a = st.atoms;
  const int j = a.ibound(i, 1);
  const double h = st.bnd.hfact;
  if (a.itype(i) == minimize::kHydrogen && st.bnd.hfact != 1.0f && j != 0) {
    x = a.x(j) + h * (static_cast<double>(a.x(i)) - a.x(j));
    y = a.y(j) + h * (static_cast<double>(a.y(i)) - a.y(j));
    z = a.z(j) + h * (static_cast<double>(a.z(i)) - a.z(j));
  } else {
    x = a.x(i);
    y = a.y(i);
    z = a.z(i);
  }
}

void addSite(State& st, const Site& p) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  const auto& dp = st.dipl;
  auto& ddv = st.ddv;
  const int n = a.natoms;
  const bool charges = dp.ielec == 3 && p.charge && dp.mu(p.atom) != 0.0f;
  // The cut-off applies while the energy still falls fast in the carried
  // phase of a large molecule, and never to the first pair of a position.
  const bool cutoff = ddv.idec == 0 && b.icut <= 0 && st.derivs.itor == 1;
  const double fastFall = std::fabs(static_cast<double>(st.blank.energy) - ddv.eold);
  int pairs = 0;
  double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= n; ++k) {
    if (k == p.atom) continue;
    const int code = p.atom < k ? b.ipair(pairSlot(p.atom, k, n)) : b.ipair(pairSlot(k, p.atom, n));
    if (code <= 3) continue;
    double kx, ky, kz;
    siteOf(st, k, kx, ky, kz);
    const double d[3] = {p.x - kx, p.y - ky, p.z - kz};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    ++pairs;
    if (cutoff && ddv.idec == 0 && pairs > 1) {
      if (3.0 * ddv.within < fastFall || ddv.iters <= 5) {
        if (r2 > 12.0) continue;
      } else {
        ddv.idec = 1;
      }
    }
    if (r2 == 0.0) continue;  // coincident: the energy stops the run at the end of the cycle
    double eps, rv;
    if (code <= 5) {
      eps = std::sqrt(static_cast<double>(b.eps(a.itype(p.atom))) * b.eps(a.itype(k)));
      rv = static_cast<double>(b.rvdw(a.itype(p.atom))) + b.rvdw(a.itype(k));
    } else {
      eps = st.hbvdw.epshb(code / 10);
      rv = st.hbvdw.rvhb(code / 10);
    }
    // f = r dE/dr / eps and f2 = r d/dr(f) - 2 f, so that the Hessian of
    // E(|d|) is eps (f/r^2 I + f2/r^4 d d^T).
    const double p2 = rv * rv / r2;
    double f, f2;
    if (p2 <= kSwitchP2) {
      const double pp = std::sqrt(p2);
      const double u = -12.5 / pp;
      const double rep = 290000.0 * u * std::exp(u);
      const double att = 13.5 * p2 * p2 * p2;
      f = rep + att;
      f2 = (u - 1.0) * rep - 8.0 * att;
    } else {
      f = -672.352 * p2;
      f2 = -4.0 * f;
    }
    const double s1 = p.w * eps * f / r2;
    const double s2 = p.w * p.w * eps * f2 / (r2 * r2);
    const double s0 = p.w * s1;
    for (int i = 0; i < 3; ++i) g[i] += s1 * d[i];
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) {
        h[minimize::kSym[i][j]] += s2 * d[i] * d[j] + (i == j ? s0 : 0.0);
      }
    }
    if (charges && dp.mu(k) != 0.0f) {
      const double q[3] = {static_cast<double>(a.x(p.atom)) - a.x(k),
                           static_cast<double>(a.y(p.atom)) - a.y(k),
                           static_cast<double>(a.z(p.atom)) - a.z(k)};
      const double q2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
      if (q2 == 0.0) continue;
      const double r = std::sqrt(q2);
      const double s = kChargeFactor * dp.mu(p.atom) * dp.mu(k) / (q2 * r);
      for (int i = 0; i < 3; ++i) g[i] += s * q[i];
      for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
          h[minimize::kSym[i][j]] += -3.0 * s / q2 * q[i] * q[j] + (i == j ? s : 0.0);
        }
      }
    }
  }
  minimize::Dual acc;
  for (int i = 0; i < 3; ++i) acc.g[static_cast<std::size_t>(i)] = g[i];
  for (int i = 0; i < 6; ++i) acc.h[static_cast<std::size_t>(i)] = h[i];
  minimize::accumulate(st, acc);
}

}  // namespace

void nonbonded(State& st) {
  const auto& a = st.atoms;
  const double hf = st.bnd.hfact;
  const int m = st.derivr.iatm;
  const bool relocates = st.bnd.hfact != 1.0f;

  Site self{m, 0, 0, 0, 1.0, true};
  siteOf(st, m, self.x, self.y, self.z);
  if (a.itype(m) == minimize::kHydrogen && relocates && a.ibound(m, 1) != 0) self.w = hf;
  addSite(st, self);

  for (int j = 1; j <= st.derivr.nnb; ++j) {
    const int q = st.derivr.nbr(j);
    Site s{q, 0, 0, 0, 0.0, false};
    siteOf(st, q, s.x, s.y, s.z);
    if (st.dran.ncar(j) == q) {
      s.w = 1.0;  // carried: the whole atom moves with M
      s.charge = true;
    } else if (a.itype(q) == minimize::kHydrogen && relocates && a.ibound(q, 1) == m) {
      s.w = 1.0 - hf;  // its van der Waals position lies on the bond to M
    } else {
      continue;
    }
    addSite(st, s);
  }
}

}  // namespace korvel
