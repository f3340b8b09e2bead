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
// (energy/vdw_kernel.h) from the pairs gathered into contiguous arrays,
// and so are the values each scalar pair adds (minimize/pair_kernel.h).
// In the common case (no charges, no symmetry image) a site's pairs are
// gathered, formed and added by the site-pair kernel
// (minimize/nonbonded_kernel.h). A site is formed again only when its
// atom or the atom it is placed towards has moved.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "energy/rules.h"
#include "energy/vdw_kernel.h"
#include "minimize/local.h"
#include "minimize/minimize.h"
#include "minimize/nonbonded_kernel.h"
#include "minimize/pair_kernel.h"
#include "minimize/workspace.h"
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

// Forms the van der Waals sites of the atoms that moved since their sites
// were formed (all when every is set), and of the hydrogens placed towards
// them, read straight from the coordinate tables: every index here is an
// atom of the molecule, and every anchor one of its bonded atoms. An atom
// has moved when the bits of its coordinates differ from those its site
// was last formed from, so a kept site is exactly the one the coordinates
// give, whatever routine moved the atoms in between. With suspects, only
// the atoms listed there are tested: within a pass over the atoms nothing
// but the atom steps moves atoms, and a step moves only the atoms that
// followed its moving atom (the atom, its carried atoms and their
// symmetry images); every atom is tested at the first step of a pass,
// after whatever happened between passes (the energy evaluated, a cycle
// undone, the phase changed).
void formSites(State& st, bool every, const std::vector<int32_t>* suspects = nullptr) {
  const auto& a = st.atoms;
  auto& P = st.pairs;
  const auto n = static_cast<std::size_t>(a.natoms);
  const double hf = st.bnd.hfact;
  // Atom i's coordinates at index i - 1.
  const float* x = a.x.data();
  const float* y = a.y.data();
  const float* z = a.z.data();
  const int32_t* anchor = P.anchor.data();
  double* sx = P.sx.data();
  double* sy = P.sy.data();
  double* sz = P.sz.data();
  double* s4 = minimize::workspace(st).site4.data();
  const auto form = [&](std::size_t i) {
    const auto j = static_cast<std::size_t>(anchor[i]);
    if (j == 0) {
      sx[i] = x[i - 1];
      sy[i] = y[i - 1];
      sz[i] = z[i - 1];
    } else {
      sx[i] = relocate<double>(x[i - 1], x[j - 1], hf);
      sy[i] = relocate<double>(y[i - 1], y[j - 1], hf);
      sz[i] = relocate<double>(z[i - 1], z[j - 1], hf);
    }
    s4[4 * i] = sx[i];
    s4[4 * i + 1] = sy[i];
    s4[4 * i + 2] = sz[i];
  };
  uint32_t* fx = P.fx.data();
  uint32_t* fy = P.fy.data();
  uint32_t* fz = P.fz.data();
  const int32_t* placedFirst = P.placedFirst.data();
  const int32_t* placed = P.placed.data();
  const auto check = [&](std::size_t i) {
    const auto bx = std::bit_cast<uint32_t>(x[i - 1]);
    const auto by = std::bit_cast<uint32_t>(y[i - 1]);
    const auto bz = std::bit_cast<uint32_t>(z[i - 1]);
    if (!every && ((bx ^ fx[i]) | (by ^ fy[i]) | (bz ^ fz[i])) == 0) return;
    fx[i] = bx;
    fy[i] = by;
    fz[i] = bz;
    form(i);
    for (int32_t e = placedFirst[i]; e < placedFirst[i + 1]; ++e) {
      form(static_cast<std::size_t>(placed[static_cast<std::size_t>(e)]));
    }
  };
  if (suspects == nullptr) {
    for (std::size_t i = 1; i <= n; ++i) check(i);
  } else {
    for (const int32_t i : *suspects) check(static_cast<std::size_t>(i));
  }
}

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
  P.fx.assign(un + 1, 0);
  P.fy.assign(un + 1, 0);
  P.fz.assign(un + 1, 0);
  minimize::workspace(st).site4.assign(4 * (un + 1), 0.0);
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
  P.stepMovers.clear();
  P.stepPass = -1;
  // The atoms placed towards each atom, by anchor.
  P.placedFirst.assign(un + 2, 0);
  for (std::size_t i = 1; i <= un; ++i) {
    if (P.anchor[i] != 0) ++P.placedFirst[static_cast<std::size_t>(P.anchor[i]) + 1];
  }
  for (std::size_t i = 1; i <= un + 1; ++i) P.placedFirst[i] += P.placedFirst[i - 1];
  P.placed.assign(static_cast<std::size_t>(P.placedFirst[un + 1]), 0);
  {
    std::vector<int32_t> next(P.placedFirst.begin(), P.placedFirst.end() - 1);
    for (std::size_t i = 1; i <= un; ++i) {
      const auto j = static_cast<std::size_t>(P.anchor[i]);
      if (j != 0) P.placed[static_cast<std::size_t>(next[j]++)] = static_cast<int32_t>(i);
    }
  }
  formSites(st, true);
}

void nonbonded(State& st) {
  const auto& a = st.atoms;
  const auto& dp = st.dipl;
  auto& ddv = st.ddv;
  auto& P = st.pairs;

  // The van der Waals site of every atom at the current coordinates: in
  // the same pass, only the atoms the previous step moved can have moved.
  formSites(st, false, P.stepPass == ddv.iters ? &P.stepMovers : nullptr);
  // A full table of followers may have left out symmetry images that the
  // step still places anew: the next step then tests every atom.
  P.stepPass = st.derivr.nmov < kMaxMovers ? ddv.iters : -1;
  P.stepMovers.clear();
  for (int m = 1; m <= st.derivr.nmov; ++m) P.stepMovers.push_back(st.derivr.imov(m));

  // The sites that follow M: the followers and the hydrogens placed
  // towards a follower.
  std::array<Site, kMaxSites> sites;
  std::size_t nsites = 0;
  // When every follower moves rigidly with M (no symmetry image), every
  // Jacobian is alpha I: 1 or 0 for an atom, hfact f_H + (1 - hfact) f_j
  // for a relocated hydrogen, the diagonal siteJacobian forms; the site
  // then needs no matrix.
  bool rigidAll = true;
  for (int m = 1; m <= st.derivr.nmov; ++m) rigidAll = rigidAll && minimize::rigidMover(st, m);
  const double hfact = st.bnd.hfact;
  double* site4 = minimize::workspace(st).site4.data();
  const auto add = [&](int i) {
    if (i == 0 || P.site[static_cast<std::size_t>(i)] != 0 || nsites == kMaxSites) return;
    if (rigidAll) {
      const int anchor = P.anchor[static_cast<std::size_t>(i)];
      const double fi = minimize::follows(st, i) ? 1.0 : 0.0;
      const double alpha =
          anchor == 0 ? fi
                      : hfact * fi + (1.0 - hfact) * (minimize::follows(st, anchor) ? 1.0 : 0.0);
      if (alpha == 0.0) return;
      Site& s = sites[nsites++];
      s.atom = i;
      s.alpha = alpha;
      s.scalar = true;  // s.j is read only for a site that is not scalar
      P.site[static_cast<std::size_t>(i)] = static_cast<int32_t>(nsites);
      site4[4 * static_cast<std::size_t>(i) + 3] = static_cast<double>(nsites);
      return;
    }
    const Jac j = siteJacobian(st, i);
    if (isZero(j)) return;
    Site& s = sites[nsites++];
    s.atom = i;
    s.j = j;
    s.scalar = isScalar(j, s.alpha);
    P.site[static_cast<std::size_t>(i)] = static_cast<int32_t>(nsites);
    site4[4 * static_cast<std::size_t>(i) + 3] = static_cast<double>(nsites);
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
  // Whether it still falls fast is fixed for the step (cutRule); the first
  // pair met beyond the first of a position while it no longer does drops
  // the cut-off for the rest of the run (idec).
  const bool cutoff = st.bnd.icut <= 0 && st.derivs.itor == 1;
  const double fastFall = std::fabs(static_cast<double>(st.blank.energy) - ddv.eold);
  const bool cutRule = 3.0 * ddv.within < fastFall || ddv.iters <= 5;
  // Each site's multiple alpha of I by its number (0: an atom that is not
  // a moving site, whose site stays), so that a pair's beta is
  // alpha_p - salpha[site of k] without a branch.
  std::array<double, kMaxSites + 1> salpha;
  salpha[0] = 0.0;
  bool allScalar = true;
  for (std::size_t sp = 0; sp < nsites; ++sp) {
    salpha[sp + 1] = sites[sp].alpha;
    allScalar = allScalar && sites[sp].scalar;
  }
  double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
  // One site's pass: the van der Waals pairs taken, in partner order, as
  // contiguous arrays for the kernels (r2, rv, eps, d; for a scalar pair
  // Jacobian beta I its beta, for the others the partner's site), then
  // their contributions added pair after pair in that order, so the result
  // does not depend on how many pairs the kernels take at once. A site
  // with charges keeps, per partner entry, what it takes, and adds the
  // charge term of a pair after its van der Waals term.
  constexpr std::uint8_t kVdw = 1, kCharge = 2;
  std::array<int, kMaxAtoms> taken;
  std::array<std::uint8_t, kMaxAtoms> takes;
  std::array<int, kMaxAtoms> vko;
  std::array<double, kMaxAtoms> vr2, vrv, veps, vs, vt, vdx, vdy, vdz, vbeta;
  std::array<std::array<double, kMaxAtoms>, 9> vc;
  const int32_t* partner = P.atom.data();
  const int32_t* siteOf = P.site.data();
  const double* sx = P.sx.data();
  const double* sy = P.sy.data();
  const double* sz = P.sz.data();
  const double* prv = P.rv.data();
  const double* peps = P.eps.data();
  for (std::size_t sp = 0; sp < nsites; ++sp) {
    const Site& p = sites[sp];
    const auto up = static_cast<std::size_t>(p.atom);
    const double ps[3] = {sx[up], sy[up], sz[up]};
    const bool charged = dp.ielec == 3 && dp.mu(p.atom) != 0.0f && minimize::follows(st, p.atom);
    const Jac pj = charged ? atomJacobian(st, p.atom) : Jac{};
    int pairs = 0;
    std::size_t ntaken = 0, nvdw = 0;
    bool general = !p.scalar;  // some pair's Jacobian is not a multiple of I
    const auto begin = static_cast<std::size_t>(P.first[up]);
    const auto end = static_cast<std::size_t>(P.first[up + 1]);
    // Writes the van der Waals pair of partner entry e to slot nvdw of the
    // arrays; true when the partner's site is one whose Jacobian is not a
    // multiple of I.
    const auto writeVdw = [&](std::size_t e, const double (&d)[3], double r2, int ko) {
      vr2[nvdw] = r2;
      vrv[nvdw] = prv[e];
      veps[nvdw] = peps[e];
      vdx[nvdw] = d[0];
      vdy[nvdw] = d[1];
      vdz[nvdw] = d[2];
      vko[nvdw] = ko;
      double beta = p.alpha;
      bool otherGeneral = false;
      if (ko != 0) {
        const Site& other = sites[static_cast<std::size_t>(ko - 1)];
        beta = p.alpha - other.alpha;
        otherGeneral = !other.scalar;
      }
      vbeta[nvdw] = beta;
      return otherGeneral;
    };
    static_assert(kMaxAtoms - 1 <= static_cast<int>(minimize::kMaxSitePairs),
                  "a site's partners fit the site-pair kernel's run");
    if (!charged && allScalar) {
      // The common case: van der Waals pairs only, every Jacobian a
      // multiple of I, formed and added by the site-pair kernel. A pair
      // met beyond the first of the position is skipped beyond 12 A^2
      // while the cut-off rule holds; when it no longer does, such a pair
      // drops the cut-off (idec).
      minimize::SitePairs q;
      q.n = end - begin;
      q.partner = partner + begin;
      q.rv = prv + begin;
      q.eps = peps + begin;
      q.siteOf = siteOf;
      q.salpha = salpha.data();
      q.sx = sx, q.sy = sy, q.sz = sz;
      q.site4 = site4;
      q.p[0] = ps[0], q.p[1] = ps[1], q.p[2] = ps[2];
      q.alpha = p.alpha;
      q.site = static_cast<int32_t>(sp);
      q.cut = cutoff && ddv.idec == 0 && cutRule;
      const std::size_t met = minimize::addSitePairs(q, g, h);
      if (cutoff && ddv.idec == 0 && !cutRule && met > 1) ddv.idec = 1;
      continue;
    }
    if (!charged) {
      // Van der Waals pairs only: a pair is written to the arrays in any
      // case and kept by advancing the count.
      for (auto e = begin; e < end; ++e) {
        const auto uk = static_cast<std::size_t>(partner[e]);
        // A pair with an earlier site was taken from there.
        const int ko = siteOf[uk];
        if (ko != 0 && static_cast<std::size_t>(ko - 1) < sp) continue;
        const double d[3] = {ps[0] - sx[uk], ps[1] - sy[uk], ps[2] - sz[uk]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        ++pairs;
        bool keep = r2 != 0.0;  // coincident sites: the energy stops the run
        if (cutoff && ddv.idec == 0 && pairs > 1) {
          if (cutRule) {
            keep = keep && !(r2 > 12.0);
          } else {
            ddv.idec = 1;
          }
        }
        const bool otherGeneral = writeVdw(e, d, r2, ko);
        general = general || (keep && otherGeneral);
        nvdw += keep ? 1 : 0;
      }
    } else {
      for (auto e = begin; e < end; ++e) {
        const int k = partner[e];
        const auto uk = static_cast<std::size_t>(k);
        // A pair with an earlier site was taken from there, except the
        // charges of a site that does not follow M itself.
        const int ko = siteOf[uk];
        const bool earlier = ko != 0 && static_cast<std::size_t>(ko - 1) < sp;
        const bool doCharge = dp.mu(k) != 0.0f && !(earlier && minimize::follows(st, k));
        if (earlier && !doCharge) continue;
        const double d[3] = {ps[0] - sx[uk], ps[1] - sy[uk], ps[2] - sz[uk]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        ++pairs;
        if (cutoff && ddv.idec == 0 && pairs > 1) {
          if (cutRule) {
            if (r2 > 12.0) continue;
          } else {
            ddv.idec = 1;
          }
        }
        // Coincident sites: the energy stops the run at the end of the cycle.
        const bool doVdw = !earlier && r2 != 0.0;
        if (!doVdw && !doCharge) continue;
        taken[ntaken] = static_cast<int>(e);
        takes[ntaken++] =
            static_cast<std::uint8_t>((doVdw ? kVdw : 0) | (doCharge ? kCharge : 0));
        if (doVdw) {
          const bool otherGeneral = writeVdw(e, d, r2, ko);
          general = general || otherGeneral;
          ++nvdw;
        }
      }
    }
    vdwPairTerms(nvdw, vr2.data(), vrv.data(), veps.data(), vs.data(), vt.data());
    minimize::scalarPairContributions(nvdw, vbeta.data(), vdx.data(), vdy.data(), vdz.data(),
                                      vs.data(), vt.data(), vc[0].data(), vc[1].data(),
                                      vc[2].data(), vc[3].data(), vc[4].data(), vc[5].data(),
                                      vc[6].data(), vc[7].data(), vc[8].data());

    // Pair i's van der Waals contribution: the formed values for a scalar
    // Jacobian, the general products otherwise.
    const auto addFormed = [&](std::size_t i) {
      g[0] += vc[0][i];
      g[1] += vc[1][i];
      g[2] += vc[2][i];
      h[0] += vc[3][i];
      h[1] += vc[4][i];
      h[2] += vc[5][i];
      h[3] += vc[6][i];
      h[4] += vc[7][i];
      h[5] += vc[8][i];
    };
    const auto addVdw = [&](std::size_t i) {
      const int ko = vko[i];
      const Site* other = ko != 0 ? &sites[static_cast<std::size_t>(ko - 1)] : nullptr;
      if (p.scalar && (other == nullptr || other->scalar)) {
        addFormed(i);
      } else {
        Jac D = p.j;
        if (other != nullptr) {
          for (std::size_t c = 0; c < 9; ++c) D[c] -= other->j[c];
        }
        const double d[3] = {vdx[i], vdy[i], vdz[i]};
        addPair(D, d, vs[i], vt[i], vs[i], g, h);
      }
    };

    if (!charged) {
      if (!general) {
        for (std::size_t i = 0; i < nvdw; ++i) addFormed(i);
      } else {
        for (std::size_t i = 0; i < nvdw; ++i) addVdw(i);
      }
      continue;
    }

    std::size_t iv = 0;
    for (std::size_t x = 0; x < ntaken; ++x) {
      if (takes[x] & kVdw) addVdw(iv++);
      if (takes[x] & kCharge) {
        const int k = partner[static_cast<std::size_t>(taken[x])];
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
  for (std::size_t sp = 0; sp < nsites; ++sp) {
    const auto i = static_cast<std::size_t>(sites[sp].atom);
    P.site[i] = 0;
    site4[4 * i + 3] = 0.0;
  }
  minimize::Dual acc;
  for (int i = 0; i < 3; ++i) acc.g[static_cast<std::size_t>(i)] = g[i];
  for (int i = 0; i < 6; ++i) acc.h[static_cast<std::size_t>(i)] = h[i];
  minimize::accumulate(st, acc);
}

}  // namespace korvel
