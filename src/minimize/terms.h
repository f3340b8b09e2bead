#pragma once
// Geometry of the energy terms, written once for any scalar: double (the
// whole-molecule energy in double precision, used to check the
// derivatives) and Dual (the derivatives of the moving atom). The float
// energy of xtotal follows the single-precision evaluation of the
// stage-1 report and has its own code.
#include <cmath>
#include <type_traits>

#include "minimize/dual.h"

namespace korvel::minimize {

template <class T>
struct V3 {
  T x{}, y{}, z{};
};

template <class T>
V3<T> operator-(const V3<T>& a, const V3<T>& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T>
V3<T> operator+(const V3<T>& a, const V3<T>& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class T, class S>
V3<T> scaled(const S& s, const V3<T>& a) {
  return {s * a.x, s * a.y, s * a.z};
}
template <class T>
T dot(const V3<T>& a, const V3<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
V3<T> cross(const V3<T>& a, const V3<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class T>
T norm(const V3<T>& a) {
  using std::sqrt;
  return sqrt(dot(a, a));
}

// Cosines at or beyond +-1 (a straight angle, or rounding) are taken at
// +-0.99999 when derivatives are formed, where the arc cosine still has a
// finite slope.
inline constexpr double kStraightCosine = 0.99999;

// Angle (radians) between a and b.
template <class T>
T angleBetween(const V3<T>& a, const V3<T>& b) {
  using std::acos;
  T c = dot(a, b) / (norm(a) * norm(b));
  if constexpr (std::is_same_v<T, Dual>) {
    if (std::fabs(c.v) >= 1.0) c.v = c.v > 0.0 ? kStraightCosine : -kStraightCosine;
  } else {
    if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
  }
  return acos(c);
}

// A trigonal centre i with bonded atoms a, b, c: the in-plane angles phi
// at the projection P of i onto the plane of a, b, c (phi[0] a-P-b,
// phi[1] a-P-c, phi[2] b-P-c) and the out-of-plane angles chi seen from
// each bonded atom (chi[0] from c, chi[1] from b, chi[2] from a: chi[k]
// belongs to the neighbour outside angle k). Since i - P lies along the
// plane normal and P - r_k lies in the plane, the angle at r_k between
// i and P has tan(chi) = delta / |P - r_k| with delta the signed distance
// of i from the plane. This form is smooth through the planar geometry,
// where the arc cosine of the angle has an infinite slope; only chi^2
// enters the energy, so the sign of delta does not matter. False when
// a, b, c span no plane or P falls on one of them.
template <class T>
bool trigonal(const V3<T>& ri, const V3<T>& ra, const V3<T>& rb, const V3<T>& rc, T phi[3],
              T chi[3]) {
  const V3<T> n = cross(rb - ra, rc - ra);
  const T nl = norm(n);
  if (value(nl) == 0.0) return false;
  const V3<T> u = scaled(1.0 / nl, n);
  const T delta = dot(u, ri - ra);
  const V3<T> p = ri - scaled(delta, u);
  const V3<T> pa = ra - p, pb = rb - p, pc = rc - p;
  const T la = norm(pa), lb = norm(pb), lc = norm(pc);
  if (value(la) == 0.0 || value(lb) == 0.0 || value(lc) == 0.0) return false;
  phi[0] = angleBetween(pa, pb);
  phi[1] = angleBetween(pa, pc);
  phi[2] = angleBetween(pb, pc);
  using std::atan;
  chi[0] = atan(delta / lc);
  chi[1] = atan(delta / lb);
  chi[2] = atan(delta / la);
  return true;
}

// Cosine of the dihedral a-b-c-d: the angle between the normals of the
// planes a-b-c and b-c-d. False when a normal has zero length (three
// atoms on one line): such a torsion contributes nothing.
template <class T>
bool torsionCosine(const V3<T>& ra, const V3<T>& rb, const V3<T>& rc, const V3<T>& rd, T& c) {
  const V3<T> u = ra - rb, w = rc - rb, t = rd - rb;
  const V3<T> g = cross(u, w), h = cross(t, w);
  const T lg = norm(g), lh = norm(h);
  if (value(lg) == 0.0 || value(lh) == 0.0) return false;
  c = dot(g, h) / (lg * lh);
  return true;
}

// Interaction of two bond dipoles from atoms a1 -> a2 and b1 -> b2 with
// moments mu1 and mu2, without the factor 14.388/dielc:
//   mu1 mu2 (cos chi - 3 cos alpha cos beta) / rho^3
// with rho the distance of the two bond midpoints.
template <class T>
T dipolePair(const V3<T>& a1, const V3<T>& a2, const V3<T>& b1, const V3<T>& b2, double mu1,
             double mu2) {
  const V3<T> A = a2 - a1, B = b2 - b1;
  const V3<T> M = scaled(0.5, (a1 + a2) - b1 - b2);
  const T la = norm(A), lb = norm(B), rho = norm(M);
  const T cchi = dot(A, B) / (la * lb);
  const T ca = dot(A, M) / (la * rho);
  const T cb = dot(B, M) / (lb * rho);
  return (cchi - 3.0 * ca * cb) * (mu1 * mu2) / (rho * rho * rho);
}

// Bending energy of a deviation q (radians) in internal units: half of
// k q^2 (1 + sixfac q^4); the out-of-plane term has the same form.
template <class T>
T bendTerm(const T& q, double k, double sixfac) {
  const T q2 = q * q;
  return 0.5 * k * q2 * (1.0 + sixfac * q2 * q2);
}

}  // namespace korvel::minimize
