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
// closed form of dipole_derivs.h; every other pair is differentiated
// forward on Dual positions.
#include <algorithm>
#include <array>

#include "minimize/dipole_derivs.h"
#include "minimize/local.h"
#include "minimize/minimize.h"

namespace korvel {

using minimize::Dual;
using minimize::position;

namespace {

bool sharesAtom(const Dipl& d, int j, int k) {
  return d.idip1(j) == d.idip1(k) || d.idip1(j) == d.idip2(k) || d.idip2(j) == d.idip1(k) ||
         d.idip2(j) == d.idip2(k);
}

// How a dipole follows the moving atom in this step.
enum class Follow : unsigned char {
  kStill,   // neither atom follows
  kScalar,  // each atom moves with the moving atom or stays
  kGeneral  // an atom is a symmetry image: a general Jacobian
};

// Whether atom k follows (f = 1) or stays (f = 0); false for an image.
bool scalarFollower(const State& st, int k, double& f) {
  const int n = minimize::moverIndex(st, k);
  f = n != 0 ? 1.0 : 0.0;
  return n == 0 || minimize::rigidMover(st, n);
}

V3<double> point(const State& st, int k) {
  return {st.atoms.x(k), st.atoms.y(k), st.atoms.z(k)};
}

}  // namespace

// nd, the number of dipoles at the moving atom, tells the caller whether
// to call; all dipoles are walked, since images of the moving atom have
// dipoles of their own.
void ddipol(State& st, int32_t /*carry*/, float fmu, int32_t /*nd*/) {
  const auto& d = st.dipl;
  const int ndip = std::min(d.ndip, kMaxDipoles);
  // Each dipole classified once per step.
  std::array<Follow, kMaxDipoles + 1> follow;
  std::array<double, kMaxDipoles + 1> f1, f2;
  bool anyMoves = false;
  for (int j = 1; j <= ndip; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    const bool scalar1 = scalarFollower(st, d.idip1(j), f1[uj]);
    const bool scalar2 = scalarFollower(st, d.idip2(j), f2[uj]);
    follow[uj] = !scalar1 || !scalar2                ? Follow::kGeneral
                 : f1[uj] != 0.0 || f2[uj] != 0.0 ? Follow::kScalar
                                                   : Follow::kStill;
    anyMoves = anyMoves || follow[uj] != Follow::kStill;
  }
  if (!anyMoves) return;

  const double scale = static_cast<double>(fmu);
  for (int j = 1; j <= ndip; ++j) {
    const Follow fj = follow[static_cast<std::size_t>(j)];
    if (fj == Follow::kStill) continue;
    const V3<double> a1 = point(st, d.idip1(j)), a2 = point(st, d.idip2(j));
    const V3<double> sa = a1 + a2, A = a2 - a1;
    const double alpha = f2[static_cast<std::size_t>(j)] - f1[static_cast<std::size_t>(j)];
    const double beta = 0.5 * (f1[static_cast<std::size_t>(j)] + f2[static_cast<std::size_t>(j)]);
    const double muj = d.mu(j);
    bool dualFormed = false;
    V3<Dual> pa1, pa2;
    for (int k = 1; k <= ndip; ++k) {
      if (k == j) continue;
      if (d.ielec != 1 && sharesAtom(d, j, k)) continue;
      const Follow fk = follow[static_cast<std::size_t>(k)];
      // A pair of two moving dipoles is taken once, from the first.
      if (fk != Follow::kStill && k < j) continue;
      const V3<double> b1 = point(st, d.idip1(k)), b2 = point(st, d.idip2(k));
      // Coincident midpoints: no direction. The midpoint vector is formed
      // as the pair energy forms it, so the test decides alike.
      const V3<double> mid = scaled(0.5, sa - b1 - b2);
      if (norm(mid) == 0.0) continue;
      Dual e;
      if (fj == Follow::kScalar && fk == Follow::kStill) {
        const V3<double> B = b2 - b1;
        e = minimize::dipolePairClosed(A, B, norm(B), mid, alpha, beta, muj * d.mu(k));
      } else {
        if (!dualFormed) {
          pa1 = position(st, d.idip1(j));
          pa2 = position(st, d.idip2(j));
          dualFormed = true;
        }
        e = dipolePair(pa1, pa2, position(st, d.idip1(k)), position(st, d.idip2(k)), muj,
                       static_cast<double>(d.mu(k)));
      }
      minimize::accumulate(st, scale * e);
    }
  }
}

}  // namespace korvel
