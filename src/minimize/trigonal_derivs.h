#pragma once
// The in-plane and out-of-plane angles of a trigonal centre with their
// gradient and Hessian with respect to the moving atom's displacement d,
// in closed form, for a centre and bonded atoms that each follow the
// moving atom as a multiple of d (alpha 1: it moves with it, 0: it stays).
#include <cstddef>

#include "energy/formulas.h"
#include "minimize/dual.h"

namespace korvel::minimize {

// Centre ri with bonded atoms r[0..2], positions ri + alphaCentre d and
// r[k] + alpha[k] d. The values are those trigonalAngles forms on Duals
// (every double operation in the same order), and so are the fault cases
// (no plane: the bonded atoms on one line; the centre on the normal
// through a bonded atom, slot set to it) and the straight-angle clamping.
// The derivatives come from the projection written without it: with
// f_k = ri - r_k, n = (r1 - r0) x (r2 - r0), s = n.f_0 (= n.f_k for every
// k) and q = n.n, the centre lies delta = s / sqrt(q) off the plane and
// its projection P = ri - (s / q) n gives
//   (P - r_a).(P - r_b) = f_a.f_b - D,   D = delta^2 = s^2 / q,
// so cos phi_ab = (f_a.f_b - D) / sqrt((|f_a|^2 - D)(|f_b|^2 - D)) and
// tan chi_k = delta / sqrt(|f_k|^2 - D) for the atom k outside the pair.
// Here every piece is at most quadratic in d: with b_a = alpha[1] -
// alpha[0], b_b = alpha[2] - alpha[0], w = b_a (r2 - r0) - b_b (r1 - r0)
// and beta_k = alphaCentre - alpha[k], n moves as n + d x w, so
//   grad s = beta_0 n + w x f_0,  hess s = 0,
//   grad q = 2 w x n,             hess q = 2 (|w|^2 I - w w^T),
//   grad f_a.f_b = beta_b f_a + beta_a f_b,  hess = 2 beta_a beta_b I,
//   grad D = 2t grad s - t^2 grad q,
//   hess D = (2/q) m m^T - t^2 hess q,  t = s/q, m = grad s - t grad q.
TrigonalFault trigonalAnglesClosed(const V3<double>& ri, const V3<double> (&r)[3],
                                   double alphaCentre, const double (&alpha)[3], Dual (&phi)[3],
                                   Dual (&chi)[3], int& slot);

// What trigonalAnglesClosed forms before its last step, shared by the
// centre's three angles: the cosine of each in-plane angle (its value
// pulled back to +-kStraightCosine as the arc cosine takes it) and the
// tangent of each out-of-plane angle, with their gradients and Hessians;
// phi_k = acos(cosine[k]), chi_k = atan(tangent[k]).
struct TrigonalCentre {
  Dual cosine[3];
  Dual tangent[3];
};
TrigonalFault trigonalCentreClosed(const V3<double>& ri, const V3<double> (&r)[3],
                                   double alphaCentre, const double (&alpha)[3],
                                   TrigonalCentre& t, int& slot);

// trigonalCentreClosed in two parts. The first forms the values and
// decides the faults: the sides of the plane ea = r1 - r0, eb = r2 - r0,
// its normal n, f_k = ri - r_k, delta, |P - r_k|, and the cosines and
// tangents as TrigonalCentre holds them, with 1 / |n|, 1 / |P - r_k| and
// the multiples of d.
struct TrigonalGeometry {
  V3<double> ea, eb, n, f[3];
  double delta, lp[3], cosine[3], tangent[3];
  double inverseNorm, inverseLp[3];
  double alphaCentre, alpha[3];
};
TrigonalFault trigonalCentreGeometry(const V3<double>& ri, const V3<double> (&r)[3],
                                     double alphaCentre, const double (&alpha)[3],
                                     TrigonalGeometry& g, int& slot);
// The second forms the derivatives. What the three angles share:
// beta_k, D and delta = s / sqrt(q) as functions of d.
struct TrigonalShared {
  double beta[3];
  Dual dd, sd;
};
TrigonalShared trigonalShared(const TrigonalGeometry& g);
// Then, with inv_k = 1 / |P - r_k| = (|f_k|^2 - D)^(-1/2),
//   cosine[k] = (f_a.f_b - D) inv_a inv_b   (a, b the atoms of pair k),
//   tangent[k] = delta inv_o               (o = 2 - k, the atom outside),
// their values taken from g.
void trigonalCentreDerivatives(const TrigonalGeometry& g, TrigonalCentre& t);

// The two bending terms of pair k apart, in lane `lane` of arrays of four:
// vx, x the out-of-plane term (value; gradient then Hessian as Dual::h),
// vc, c the in-plane one. addTo adds them to e as addTrigonalBends does.
struct TrigonalBendTerms {
  alignas(32) double vx[4], vc[4];
  alignas(32) double x[9][4];
  alignas(32) double c[9][4];
  void addTo(std::size_t lane, Dual& e) const {
    e.v += vx[lane];
    e.v += vc[lane];
    // Added as the two terms were added one after the other.
    for (std::size_t m = 0; m < 3; ++m) e.g[m] = (e.g[m] + x[m][lane]) + c[m][lane];
    for (std::size_t h = 0; h < 6; ++h) e.h[h] = (e.h[h] + x[3 + h][lane]) + c[3 + h][lane];
  }
};

// Adds to e the bending of the out-of-plane angle chi_k, then that of the
// in-plane angle phi_k, each B(q) = bendEnergy(k, q, six) / 2 of its own
// deviation (chi_k itself; phi_k - theta0), without forming the angles'
// own derivatives: with the cosine c (gradient c', Hessian c''),
//   phi' = d1 c',  phi'' = d1 c'' + d2 c' c'^T,
//   d1 = -1 / sin phi,  d2 = -cos phi / sin^3 phi,
// and the tangent x,
//   chi' = a1 x',  chi'' = a1 x'' + a2 x' x'^T,
//   a1 = 1 / (1 + x^2),  a2 = -2 x a1^2,
// each term's gradient is B' d1 c' and its Hessian
//   B' d1 c'' + (B'' d1^2 + B' d2) c' c'^T   (likewise with a1, a2, x).
// The values of phi_k and chi_k are those of trigonalAnglesClosed.
void addTrigonalBends(const TrigonalCentre& t, int k, double theta0, float kb, float kopb,
                      float six, Dual& e);
// The same two terms written to lane `lane` of out instead of added.
void trigonalBendTerms(const TrigonalCentre& t, int k, double theta0, float kb, float kopb,
                       float six, TrigonalBendTerms& out, std::size_t lane);

}  // namespace korvel::minimize
