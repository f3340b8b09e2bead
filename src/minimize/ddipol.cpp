// Bond-dipole derivatives of the moving atom.
//
// A dipole follows the moving atom when one of its atoms does (the moving
// atom, a carried terminal atom, a symmetry image of either); a carried
// pair translates the dipole rigidly. Every pair of dipoles that xtotal
// counts and that has a following dipole is evaluated once on positions
// that are functions of the moving atom's displacement; a pair of two
// following dipoles is evaluated with both moving, so its Hessian
// includes the coupling between them.
//
// The common pair, a following dipole whose atoms move with the moving
// atom or stay (no symmetry image) against a dipole that stays, takes the
// closed form of dipole_derivs.h, formed for all such partners of a
// following dipole together by the kernel of dipole_kernel.h; every other
// pair is differentiated forward on Dual positions. The pairs are added to
// the accumulators in partner order either way.
#include <algorithm>
#include <array>

#include "minimize/dipole_derivs.h"
#include "minimize/dipole_kernel.h"
#include "minimize/local.h"
#include "minimize/minimize.h"

namespace korvel {

using minimize::Dual;
using minimize::position;
using minimize::scalarFollower;

namespace {

// How a dipole follows the moving atom in this step.
enum class Follow : unsigned char {
  kStill,   // neither atom follows
  kScalar,  // each atom moves with the moving atom or stays
  kGeneral  // an atom is a symmetry image: a general Jacobian
};

// One dipole as the step sees it: its atoms, their positions, and how
// each follows the moving atom. Plain members, so that a table of them
// costs nothing to set up beyond the dipoles it holds.
struct Site {
  int i1, i2;
  double p1[3], p2[3];
  double f1, f2;
  double mu;
  Follow follow;
  // A dipole that stays: its bond vector B and |B|, the same for every
  // following dipole it meets.
  double b[3], lb;
};

V3<double> at(const double (&p)[3]) { return {p[0], p[1], p[2]}; }

// A pair the closed form does not cover (a symmetry image, or both
// dipoles following), differentiated forward on Dual positions.
Dual dualPair(const State& st, const Site& j, const Site& k) {
  return dipolePair(position(st, j.i1), position(st, j.i2), position(st, k.i1),
                    position(st, k.i2), j.mu, k.mu);
}

}  // namespace

// nd, the number of dipoles at the moving atom, tells the caller whether
// to call; all dipoles are walked, since images of the moving atom have
// dipoles of their own.
void ddipol(State& st, int32_t /*carry*/, float fmu, int32_t /*nd*/) {
  const auto& d = st.dipl;
  const auto& atoms = st.atoms;
  const int ndip = std::min(d.ndip, kMaxDipoles);
  // Each dipole read and classified once per step.
  std::array<Site, kMaxDipoles + 1> sites;
  bool anyMoves = false;
  for (int j = 1; j <= ndip; ++j) {
    Site& s = sites[static_cast<std::size_t>(j)];
    s.i1 = d.idip1(j);
    s.i2 = d.idip2(j);
    s.mu = d.mu(j);
    s.p1[0] = atoms.x(s.i1), s.p1[1] = atoms.y(s.i1), s.p1[2] = atoms.z(s.i1);
    s.p2[0] = atoms.x(s.i2), s.p2[1] = atoms.y(s.i2), s.p2[2] = atoms.z(s.i2);
    const bool scalar1 = scalarFollower(st, s.i1, s.f1);
    const bool scalar2 = scalarFollower(st, s.i2, s.f2);
    s.follow = !scalar1 || !scalar2           ? Follow::kGeneral
               : s.f1 != 0.0 || s.f2 != 0.0 ? Follow::kScalar
                                            : Follow::kStill;
    anyMoves = anyMoves || s.follow != Follow::kStill;
  }
  if (!anyMoves) return;
  for (int k = 1; k <= ndip; ++k) {
    Site& s = sites[static_cast<std::size_t>(k)];
    if (s.follow != Follow::kStill) continue;
    const V3<double> B = at(s.p2) - at(s.p1);
    s.b[0] = B.x, s.b[1] = B.y, s.b[2] = B.z;
    s.lb = norm(B);
  }

  const double scale = static_cast<double>(fmu);
  const bool sharedPairs = d.ielec == 1;  // pairs sharing an atom count in mode 1 only
  // The partners of a following dipole in the order met: for each, its
  // place among the closed-form pairs gathered for the kernel
  // (minimize/dipole_kernel.h), or kDual.
  constexpr int kDual = -1;
  std::array<int, kMaxDipoles + 1> metK, metClosed;
  constexpr std::size_t kRoom = kMaxDipoles + minimize::kDipoleLanes;  // padded runs
  std::array<double, kRoom> bx, by, bz, lb, mx, my, mz, cm;
  std::array<std::array<double, kRoom>, 9> out;
  for (int j = 1; j <= ndip; ++j) {
    const Site& sj = sites[static_cast<std::size_t>(j)];
    if (sj.follow == Follow::kStill) continue;
    const V3<double> a1 = at(sj.p1), a2 = at(sj.p2);
    const V3<double> sa = a1 + a2;
    const minimize::FollowingDipole closed =
        minimize::followingDipole(a2 - a1, sj.f2 - sj.f1, 0.5 * (sj.f1 + sj.f2));
    std::size_t nmet = 0, nclosed = 0;
    for (int k = 1; k <= ndip; ++k) {
      if (k == j) continue;
      const Site& sk = sites[static_cast<std::size_t>(k)];
      if (!sharedPairs && (sj.i1 == sk.i1 || sj.i1 == sk.i2 || sj.i2 == sk.i1 || sj.i2 == sk.i2)) {
        continue;
      }
      // A pair of two moving dipoles is taken once, from the first.
      if (sk.follow != Follow::kStill && k < j) continue;
      // Coincident midpoints: no direction. The midpoint vector is formed
      // as the pair energy forms it, and its length is zero exactly when
      // its square is, so the test decides alike.
      const V3<double> mid = scaled(0.5, sa - at(sk.p1) - at(sk.p2));
      if (dot(mid, mid) == 0.0) continue;
      metK[nmet] = k;
      if (sj.follow == Follow::kScalar && sk.follow == Follow::kStill) {
        bx[nclosed] = sk.b[0];
        by[nclosed] = sk.b[1];
        bz[nclosed] = sk.b[2];
        lb[nclosed] = sk.lb;
        mx[nclosed] = mid.x;
        my[nclosed] = mid.y;
        mz[nclosed] = mid.z;
        cm[nclosed] = sj.mu * sk.mu;
        metClosed[nmet++] = static_cast<int>(nclosed++);
      } else {
        metClosed[nmet++] = kDual;
      }
    }
    if (nclosed != 0) {
      minimize::padDipoleRun(nclosed, bx.data(), by.data(), bz.data(), lb.data(), mx.data(),
                             my.data(), mz.data(), cm.data());
      minimize::DipoleRun run;
      run.n = nclosed;
      run.bx = bx.data(), run.by = by.data(), run.bz = bz.data(), run.lb = lb.data();
      run.mx = mx.data(), run.my = my.data(), run.mz = mz.data(), run.c = cm.data();
      run.scale = scale;
      for (std::size_t e = 0; e < 9; ++e) run.out[e] = out[e].data();
      minimize::dipolePairsClosed(closed, run);
    }
    // Each pair added to the accumulators in turn, as accumulate adds it,
    // on copies held in registers.
    minimize::HeldAccumulators held(st);
    const double* const terms[9] = {out[0].data(), out[1].data(), out[2].data(),
                                    out[3].data(), out[4].data(), out[5].data(),
                                    out[6].data(), out[7].data(), out[8].data()};
    for (std::size_t x = 0; x < nmet; ++x) {
      const int c = metClosed[x];
      if (c == kDual) {
        held.add(scale * dualPair(st, sj, sites[static_cast<std::size_t>(metK[x])]));
      } else {
        held.add(terms, static_cast<std::size_t>(c));
      }
    }
    held.put(st);
  }
}

}  // namespace korvel
