// Van der Waals and charge derivatives of the moving atom.
//
// The van der Waals position (site) of an atom follows the moving atom M
// through a Jacobian J (its displacement per displacement of M): the
// atom's own, for an atom that follows M (M, its carried terminal atoms,
// their symmetry images), and for a hydrogen placed towards its first
// bonded atom j at hfact of the bond, hfact J_H + (1 - hfact) J_j. For
// each site p that follows M and every atom k beyond a 1,3 pair of p,
// with d = site_p - site_k, D = J_p - J_k, r = |d|, P = R/r and
// f = r dE/dr / eps:
//   g += D^T (eps f / r^2) d
//   H += D^T eps (f / r^2 I + f2 / r^4 d d^T) D,  f2 = r df/dr - 2 f.
// Charges interact between true positions with the atoms' own Jacobians.
// A pair of two following sites is taken once.
#include <cmath>
#include <vector>

#include "minimize/local.h"
#include "minimize/minimize.h"
#include "model/atom_class.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr double kChargeFactor = -332.0538;  // minus 4.80298^2 x 14.39418

using Jac = std::array<double, 9>;  // J[3 l + m] = d position_l / d displacement_m

// The atom's own Jacobian; zero when it stays put.
Jac atomJacobian(const State& st, int k) {
  Jac j{};
  const int n = minimize::moverIndex(st, k);
  if (n != 0) {
    for (int e = 0; e < 9; ++e) j[static_cast<std::size_t>(e)] = st.derivr.jmov(n, e + 1);
  }
  return j;
}

bool relocated(const State& st, int i) {
  return st.atoms.itype(i) == kHydrogenType && st.bnd.hfact != 1.0f &&
         st.atoms.ibound(i, 1) != 0;
}

// The van der Waals position of atom i.
void siteOf(const State& st, int i, double s[3]) {
  const auto& a = st.atoms;
  s[0] = a.x(i);
  s[1] = a.y(i);
  s[2] = a.z(i);
  if (!relocated(st, i)) return;
  const int j = a.ibound(i, 1);
  const double h = st.bnd.hfact;
  s[0] = a.x(j) + h * (static_cast<double>(a.x(i)) - a.x(j));
  s[1] = a.y(j) + h * (static_cast<double>(a.y(i)) - a.y(j));
  s[2] = a.z(j) + h * (static_cast<double>(a.z(i)) - a.z(j));
}

Jac siteJacobian(const State& st, int i) {
  Jac j = atomJacobian(st, i);
  if (!relocated(st, i)) return j;
  const double h = st.bnd.hfact;
  const Jac b = atomJacobian(st, st.atoms.ibound(i, 1));
  for (std::size_t e = 0; e < 9; ++e) j[e] = h * j[e] + (1.0 - h) * b[e];
  return j;
}

bool isZero(const Jac& j) {
  for (double v : j) {
    if (v != 0.0) return false;
  }
  return true;
}

// Adds D^T v to g and D^T (s I + t d d^T) D to h for the pair vector d.
void addPair(const Jac& D, const double d[3], double s, double t, double sv, double g[3],
             double h[6]) {
  // Columns of D: how d moves per displacement component m.
  double dd[3];  // d^T D
  for (int m = 0; m < 3; ++m) {
    dd[m] = d[0] * D[static_cast<std::size_t>(m)] + d[1] * D[static_cast<std::size_t>(3 + m)] +
            d[2] * D[static_cast<std::size_t>(6 + m)];
  }
  for (int m = 0; m < 3; ++m) g[m] += sv * dd[m];
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      double dtd = 0.0;  // (D^T D)(m, n)
      for (int l = 0; l < 3; ++l) {
        dtd += D[static_cast<std::size_t>(3 * l + m)] * D[static_cast<std::size_t>(3 * l + n)];
      }
      h[minimize::kSym[m][n]] += s * dtd + t * dd[m] * dd[n];
    }
  }
}

struct Site {
  int atom = 0;
  Jac j{};
};

}  // namespace

void nonbonded(State& st) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  const auto& dp = st.dipl;
  auto& ddv = st.ddv;
  const int n = a.natoms;

  // The sites that follow M: the followers and the hydrogens placed
  // towards a follower.
  std::vector<Site> sites;
  std::vector<int> siteOrder(static_cast<std::size_t>(n) + 1, 0);
  const auto add = [&](int i) {
    if (i == 0 || siteOrder[static_cast<std::size_t>(i)] != 0) return;
    const Jac j = siteJacobian(st, i);
    if (isZero(j)) return;
    sites.push_back({i, j});
    siteOrder[static_cast<std::size_t>(i)] = static_cast<int>(sites.size());
  };
  for (int m = 1; m <= st.derivr.nmov; ++m) {
    const int p = st.derivr.imov(m);
    add(p);
    for (int s = 1; s <= a.nbound(p) && s <= 4; ++s) {
      const int q = a.ibound(p, s);
      if (relocated(st, q) && a.ibound(q, 1) == p) add(q);
    }
  }

  // The cut-off applies while the energy still falls fast in the carried
  // phase of a large molecule, and never to the first pair of a position.
  const bool cutoff = b.icut <= 0 && st.derivs.itor == 1;
  const double fastFall = std::fabs(static_cast<double>(st.blank.energy) - ddv.eold);
  double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
  for (std::size_t sp = 0; sp < sites.size(); ++sp) {
    const Site& p = sites[sp];
    double ps[3];
    siteOf(st, p.atom, ps);
    const bool charged = dp.ielec == 3 && dp.mu(p.atom) != 0.0f && minimize::follows(st, p.atom);
    const Jac pj = atomJacobian(st, p.atom);
    int pairs = 0;
    for (int k = 1; k <= n; ++k) {
      if (k == p.atom) continue;
      const int code = p.atom < k ? b.ipair(pairSlot(p.atom, k, n)) : b.ipair(pairSlot(k, p.atom, n));
      if (code <= 3) continue;
      // A pair with an earlier site was taken from there, except the
      // charges of a site that does not follow M itself.
      const int ko = siteOrder[static_cast<std::size_t>(k)];
      const bool earlier = ko != 0 && static_cast<std::size_t>(ko - 1) < sp;
      const bool doCharge =
          charged && dp.mu(k) != 0.0f && !(earlier && minimize::follows(st, k));
      if (earlier && !doCharge) continue;
      double ks[3];
      siteOf(st, k, ks);
      const double d[3] = {ps[0] - ks[0], ps[1] - ks[1], ps[2] - ks[2]};
      const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      ++pairs;
      if (cutoff && ddv.idec == 0 && pairs > 1) {
        if (3.0 * ddv.within < fastFall || ddv.iters <= 5) {
          if (r2 > 12.0) continue;
        } else {
          ddv.idec = 1;
        }
      }
      if (!earlier && r2 != 0.0) {  // coincident: the energy stops the run at the end of the cycle
      Jac D = p.j;
      if (ko != 0) {
        const Jac& kj = sites[static_cast<std::size_t>(ko - 1)].j;
        for (std::size_t e = 0; e < 9; ++e) D[e] -= kj[e];
      }
      double eps, rv;
      if (code <= 5) {
        eps = std::sqrt(static_cast<double>(b.eps(a.itype(p.atom))) * b.eps(a.itype(k)));
        rv = static_cast<double>(b.rvdw(a.itype(p.atom))) + b.rvdw(a.itype(k));
      } else {
        eps = st.hbvdw.epshb(code / 10);
        rv = st.hbvdw.rvhb(code / 10);
      }
      // The pair's energy per eps as a function of P = R/r, in double;
      // in r: f = r dE/dr = -P E'(P) and f2 = r df/dr - 2 f = P^2 E'' + 3 P E'.
      const double pp = rv / std::sqrt(r2);
      const Jet e = vdwEnergy(1.0, Jet::variable(pp));
      const double f = -pp * e.d;
      const double f2 = pp * pp * e.dd + 3.0 * pp * e.d;
      addPair(D, d, eps * f / r2, eps * f2 / (r2 * r2), eps * f / r2, g, h);
      }

      if (doCharge) {
        const double q[3] = {static_cast<double>(a.x(p.atom)) - a.x(k),
                             static_cast<double>(a.y(p.atom)) - a.y(k),
                             static_cast<double>(a.z(p.atom)) - a.z(k)};
        const double q2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
        if (q2 == 0.0) continue;
        Jac Q = pj;
        const Jac kj = atomJacobian(st, k);
        for (std::size_t e = 0; e < 9; ++e) Q[e] -= kj[e];
        const double s = kChargeFactor * dp.mu(p.atom) * dp.mu(k) / (q2 * std::sqrt(q2));
        addPair(Q, q, s, -3.0 * s / q2, s, g, h);
      }
    }
  }
  minimize::Dual acc;
  for (int i = 0; i < 3; ++i) acc.g[static_cast<std::size_t>(i)] = g[i];
  for (int i = 0; i < 6; ++i) acc.h[static_cast<std::size_t>(i)] = h[i];
  minimize::accumulate(st, acc);
}

}  // namespace korvel
