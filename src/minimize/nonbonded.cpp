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
//
// The partners of every atom with their combined constants are listed
// once per minimization (preparePairs), the sites of all atoms are formed
// once per atom step, and a pair whose Jacobian D is a multiple of I (no
// symmetry image among the moving sites) is accumulated without the
// general 3 x 3 products. The radial van der Waals terms of one site's
// pairs are formed together by the kernel chosen for the processor
// (energy/vdw_kernel.h) from the pairs gathered into contiguous arrays.
#include <array>
#include <cmath>
#include <cstdint>

#include "energy/rules.h"
#include "energy/vdw_kernel.h"
#include "minimize/local.h"
#include "minimize/minimize.h"
#include "model/kinds.h"
#include "model/units.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr double kChargeFactor = units::kChargeDerivativeFactor;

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

// Whether atom i's van der Waals site is moved towards a bonded atom.
bool relocated(const State& st, int i) { return vdwAnchor(st, i) != 0; }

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

// True when j is alpha I.
bool isScalar(const Jac& j, double& alpha) {
  alpha = j[0];
  return j[1] == 0.0 && j[2] == 0.0 && j[3] == 0.0 && j[4] == alpha && j[5] == 0.0 &&
         j[6] == 0.0 && j[7] == 0.0 && j[8] == alpha;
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

// The same for D = beta I: d^T D = beta d and D^T D = beta^2 I.
inline void addPairScalar(double beta, const double d[3], double s, double t, double sv,
                          double g[3], double h[6]) {
  const double dd[3] = {d[0] * beta, d[1] * beta, d[2] * beta};
  g[0] += sv * dd[0];
  g[1] += sv * dd[1];
  g[2] += sv * dd[2];
  const double sb = s * (beta * beta);
  h[0] += sb + t * dd[0] * dd[0];
  h[1] += t * dd[0] * dd[1];
  h[2] += t * dd[0] * dd[2];
  h[3] += sb + t * dd[1] * dd[1];
  h[4] += t * dd[1] * dd[2];
  h[5] += sb + t * dd[2] * dd[2];
}

// Filled by add() before use (left uninitialized so that the table of an
// atom step costs nothing to set up).
struct Site {
  int atom;
  Jac j;
  double alpha;  // j = alpha I when scalar
  bool scalar;
};

// At most every follower and the four hydrogens placed towards it.
constexpr std::size_t kMaxSites = 5 * kMaxMovers;

}  // namespace

void preparePairs(State& st) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  auto& P = st.pairs;
  const int n = a.natoms;
  const auto un = static_cast<std::size_t>(n);
  P.first.assign(un + 2, 0);
  P.atom.clear();
  P.code.clear();
  P.eps.clear();
  P.rv.clear();
  P.anchor.assign(un + 1, 0);
  P.sx.assign(un + 1, 0.0);
  P.sy.assign(un + 1, 0.0);
  P.sz.assign(un + 1, 0.0);
  P.site.assign(un + 1, 0);
  for (int i = 1; i <= n; ++i) {
    P.first[static_cast<std::size_t>(i)] = static_cast<int32_t>(P.atom.size());
    P.anchor[static_cast<std::size_t>(i)] = vdwAnchor(st, i);
    for (int k = 1; k <= n; ++k) {
      if (k == i) continue;
      const int code = i < k ? b.ipair(pairSlot(i, k, n)) : b.ipair(pairSlot(k, i, n));
      if (!pair_class::interacts(code)) continue;
      const VdwConstants<double> c = vdwConstants<double>(st, i, k, code);
      P.atom.push_back(k);
      P.code.push_back(static_cast<int16_t>(code));
      P.eps.push_back(c.eps);
      P.rv.push_back(c.rv);
    }
  }
  P.first[un + 1] = static_cast<int32_t>(P.atom.size());
}

void nonbonded(State& st) {
  const auto& a = st.atoms;
  const auto& dp = st.dipl;
  auto& ddv = st.ddv;
  auto& P = st.pairs;
  const int n = a.natoms;

  // The van der Waals site of every atom at the current coordinates.
  const double hf = st.bnd.hfact;
  for (int i = 1; i <= n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const int j = P.anchor[ui];
    if (j == 0) {
      P.sx[ui] = a.x(i);
      P.sy[ui] = a.y(i);
      P.sz[ui] = a.z(i);
    } else {
      const V3<double> s = relocatedSite(V3<double>{a.x(i), a.y(i), a.z(i)},
                                         V3<double>{a.x(j), a.y(j), a.z(j)}, hf);
      P.sx[ui] = s.x;
      P.sy[ui] = s.y;
      P.sz[ui] = s.z;
    }
  }

  // The sites that follow M: the followers and the hydrogens placed
  // towards a follower.
  std::array<Site, kMaxSites> sites;
  std::size_t nsites = 0;
  const auto add = [&](int i) {
    if (i == 0 || P.site[static_cast<std::size_t>(i)] != 0 || nsites == kMaxSites) return;
    const Jac j = siteJacobian(st, i);
    if (isZero(j)) return;
    Site& s = sites[nsites++];
    s.atom = i;
    s.j = j;
    s.scalar = isScalar(j, s.alpha);
    P.site[static_cast<std::size_t>(i)] = static_cast<int32_t>(nsites);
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
  const bool cutoff = st.bnd.icut <= 0 && st.derivs.itor == 1;
  const double fastFall = std::fabs(static_cast<double>(st.blank.energy) - ddv.eold);
  double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
  // One site's pass: the partner entries taken, in order, with what each
  // adds; the van der Waals pairs among them as contiguous arrays for the
  // kernel. The sums run over the entries afterwards in the order of the
  // partners, so the result does not depend on the kernel's grouping.
  constexpr std::uint8_t kVdw = 1, kCharge = 2;
  std::array<int, kMaxAtoms> taken;
  std::array<std::uint8_t, kMaxAtoms> takes;
  std::array<double, kMaxAtoms> vr2, vrv, veps, vs, vt;
  for (std::size_t sp = 0; sp < nsites; ++sp) {
    const Site& p = sites[sp];
    const auto up = static_cast<std::size_t>(p.atom);
    const double ps[3] = {P.sx[up], P.sy[up], P.sz[up]};
    const bool charged = dp.ielec == 3 && dp.mu(p.atom) != 0.0f && minimize::follows(st, p.atom);
    const Jac pj = charged ? atomJacobian(st, p.atom) : Jac{};
    int pairs = 0;
    std::size_t ntaken = 0, nvdw = 0;
    const auto end = static_cast<std::size_t>(P.first[up + 1]);
    for (auto e = static_cast<std::size_t>(P.first[up]); e < end; ++e) {
      const int k = P.atom[e];
      const auto uk = static_cast<std::size_t>(k);
      // A pair with an earlier site was taken from there, except the
      // charges of a site that does not follow M itself.
      const int ko = P.site[uk];
      const bool earlier = ko != 0 && static_cast<std::size_t>(ko - 1) < sp;
      const bool doCharge =
          charged && dp.mu(k) != 0.0f && !(earlier && minimize::follows(st, k));
      if (earlier && !doCharge) continue;
      const double d[3] = {ps[0] - P.sx[uk], ps[1] - P.sy[uk], ps[2] - P.sz[uk]};
      const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      ++pairs;
      if (cutoff && ddv.idec == 0 && pairs > 1) {
        if (3.0 * ddv.within < fastFall || ddv.iters <= 5) {
          if (r2 > 12.0) continue;
        } else {
          ddv.idec = 1;
        }
      }
      // Coincident sites: the energy stops the run at the end of the cycle.
      const bool doVdw = !earlier && r2 != 0.0;
      if (!doVdw && !doCharge) continue;
      taken[ntaken] = static_cast<int>(e);
      takes[ntaken++] = static_cast<std::uint8_t>((doVdw ? kVdw : 0) | (doCharge ? kCharge : 0));
      if (doVdw) {
        vr2[nvdw] = r2;
        vrv[nvdw] = P.rv[e];
        veps[nvdw++] = P.eps[e];
      }
    }
    vdwPairTerms(nvdw, vr2.data(), vrv.data(), veps.data(), vs.data(), vt.data());

    std::size_t iv = 0;
    for (std::size_t x = 0; x < ntaken; ++x) {
      const auto e = static_cast<std::size_t>(taken[x]);
      const int k = P.atom[e];
      const auto uk = static_cast<std::size_t>(k);
      if (takes[x] & kVdw) {
        const double d[3] = {ps[0] - P.sx[uk], ps[1] - P.sy[uk], ps[2] - P.sz[uk]};
        const double s = vs[iv], t = vt[iv];
        ++iv;
        const int ko = P.site[uk];
        const Site* other = ko != 0 ? &sites[static_cast<std::size_t>(ko - 1)] : nullptr;
        if (p.scalar && (other == nullptr || other->scalar)) {
          const double beta = other == nullptr ? p.alpha : p.alpha - other->alpha;
          addPairScalar(beta, d, s, t, s, g, h);
        } else {
          Jac D = p.j;
          if (other != nullptr) {
            for (std::size_t c = 0; c < 9; ++c) D[c] -= other->j[c];
          }
          addPair(D, d, s, t, s, g, h);
        }
      }

      if (takes[x] & kCharge) {
        const double q[3] = {static_cast<double>(a.x(p.atom)) - a.x(k),
                             static_cast<double>(a.y(p.atom)) - a.y(k),
                             static_cast<double>(a.z(p.atom)) - a.z(k)};
        const double q2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
        if (q2 == 0.0) continue;
        Jac Q = pj;
        const Jac kj = atomJacobian(st, k);
        for (std::size_t c = 0; c < 9; ++c) Q[c] -= kj[c];
        const double s = kChargeFactor * dp.mu(p.atom) * dp.mu(k) / (q2 * std::sqrt(q2));
        addPair(Q, q, s, -3.0 * s / q2, s, g, h);
      }
    }
  }
  for (std::size_t sp = 0; sp < nsites; ++sp) P.site[static_cast<std::size_t>(sites[sp].atom)] = 0;
  minimize::Dual acc;
  for (int i = 0; i < 3; ++i) acc.g[static_cast<std::size_t>(i)] = g[i];
  for (int i = 0; i < 6; ++i) acc.h[static_cast<std::size_t>(i)] = h[i];
  minimize::accumulate(st, acc);
}

}  // namespace korvel
