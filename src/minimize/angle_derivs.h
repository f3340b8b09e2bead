#pragma once
// Bond lengths and bond angles with their gradient and Hessian with
// respect to the moving atom's displacement, in closed form, for vectors
// that follow it as a multiple of the displacement (atoms that move with
// it or stay put).
#include "energy/formulas.h"
#include "minimize/dual.h"

namespace korvel::minimize {

// |v| for v = v0 + gamma d: grad = gamma v^, hess = gamma^2 (I - v^ v^T) / |v|.
Dual lengthClosed(const V3<double>& v, double gamma);

// cos of the angle between a = a0 + alpha d and b = b0 + beta d: with
// u = a^, w = b^ and c = u.w,
//   grad = alpha (w - c u) / |a| + beta (u - c w) / |b|,
//   hess = alpha^2 (3c u u^T - u w^T - w u^T - c I) / |a|^2
//        + alpha beta (2 I - 2 u u^T - 2 w w^T + c (u w^T + w u^T)) / (|a| |b|)
//        + beta^2 (3c w w^T - u w^T - w u^T - c I) / |b|^2.
Dual cosineClosed(const V3<double>& a, const V3<double>& b, double alpha, double beta);

// The angle of that cosine, a cosine at or beyond +-1 taken at
// +-kStraightCosine as angleBetween does.
Dual angleClosed(const V3<double>& a, const V3<double>& b, double alpha, double beta);

// Half a bending term in internal units, B(q) = bendEnergy(k, q, six) / 2
// = k q^2 (1 + six q^4) / 2, with its derivatives written out instead of
// carried through the products of Jets:
//   B' = k q (1 + 3 six q^4),  B'' = k (1 + 15 six q^4).
inline Jet halfBend(float k, double q, float six) {
  const double kd = static_cast<double>(k);
  const double q2 = q * q;
  const double sq4 = static_cast<double>(six) * (q2 * q2);
  return {0.5 * kd * q2 * (1.0 + sq4), kd * q * (1.0 + 3.0 * sq4), kd * (1.0 + 15.0 * sq4)};
}

// Half a stretching term in internal units, S(r) = stretchEnergy(k, r, cs)
// / 2 = k r^2 (1 + cs r) / 2 of the bond's deviation r, likewise:
//   S' = k r (1 + 1.5 cs r),  S'' = k (1 + 3 cs r).
inline Jet halfStretch(float k, double r, float cs) {
  const double kd = static_cast<double>(k), c = static_cast<double>(cs);
  return {0.5 * kd * r * r * (1.0 + c * r), kd * r * (1.0 + 1.5 * c * r), kd * (1.0 + 3.0 * c * r)};
}

// One side a = a0 + alpha d of an angle with its length and unit vector,
// formed once for all the angles that share it (the bonds of a centre).
// Filled by angleSide only (no initial values: a centre keeps four of
// them, most never formed).
struct AngleSide {
  V3<double> v;
  double len;
  double u[3];
  double alpha;
  double k;   // alpha / len
  double kk;  // alpha^2 / len^2
};
AngleSide angleSide(const V3<double>& v, double alpha);
void formAngleSide(AngleSide& s, const V3<double>& v, double alpha);  // the same, in place

// cosineClosed and angleClosed of two such sides: the same operations,
// the same results.
Dual cosineClosed(const AngleSide& a, const AngleSide& b);
Dual angleClosed(const AngleSide& a, const AngleSide& b);

// The bending and stretch-bend terms of one angle theta between sides a
// and b, summed as the step adds them, without forming theta's own
// gradient and Hessian: with dt = theta - theta0 (theta from the cosine
// as angleClosed takes it), s the summed deviations of the angle's
// flagged bonds and B(dt) = bendEnergy(kb, dt, six) / 2,
//   E = ksb dt s + B(dt)   (either term may be absent: sb null, bend false).
// With the cosine c (gradient c', Hessian c''), d1 = -1/sin theta and
// d2 = -cos theta / sin^3 theta (theta' = d1 c', theta'' = d1 c'' + d2 c' c'^T),
// E_t = B' + ksb s and E_tt = B'':
//   grad E = E_t d1 c' + ksb dt s',
//   hess E = E_t d1 c'' + (E_t d2 + E_tt d1^2) c' c'^T
//          + ksb d1 (c' s'^T + s' c'^T) + ksb dt s'',
// where c'' (cosineClosed) is collected on u u^T, w w^T, u w^T + w u^T
// and I.
Dual angleTermsClosed(const AngleSide& a, const AngleSide& b, double theta0, bool bend, float kb,
                      float six, float ksb, const Dual* sb);

}  // namespace korvel::minimize
