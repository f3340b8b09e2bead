// One following dipole against partners in lanes: the arithmetic of
// dipolePairClosed (minimize/dipole_derivs.cpp) written once for a scalar
// double or a vector of doubles T, operation for operation in the same
// order (the factors fixed per following dipole formed in double first,
// as the scalar expressions group them). Included by the scalar kernel
// and by the vector kernels' files, each compiled for its instruction set.
#pragma once

#include <cmath>

#include "minimize/dipole_derivs.h"

namespace korvel::minimize {
namespace {

// out[e] = scale times the gradient (e = 0..2) and the Hessian (e = 3..8)
// of the pair with partner B (bond vector b, length lb), midpoint vector
// m and moment product c.
template <class T>
void dipoleLanes(const FollowingDipole& j, const T (&b)[3], const T& lb, const T (&m)[3],
                 const T& c, double scale, T (&out)[9]) {
  using std::sqrt;
  const double alpha = j.alpha, beta = j.beta;
  const T a[3] = {T(j.A.x), T(j.A.y), T(j.A.z)};
  const T s1 = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const T s2 = a[0] * m[0] + a[1] * m[1] + a[2] * m[2];
  const T s3 = b[0] * m[0] + b[1] * m[1] + b[2] * m[2];
  const T q = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];

  const double u = j.u, ip = u * u;
  const T ir = T(1.0) / sqrt(q), w = ir * ir;
  const T q3 = ir * w, q5 = q3 * w, q7 = q5 * w, q9 = q7 * w;
  const T t = s2 * s3;

  const T F = s1 * q3 - T(3.0) * t * q5;
  const T Fq = T(-1.5) * s1 * q5 + T(7.5) * t * q7;
  const T Fqq = T(3.75) * s1 * q7 - T(26.25) * t * q9;
  const T f = T(u) * F;
  const T f1 = T(u) * q3, f2 = T(-3.0 * u) * s3 * q5, f3 = T(-3.0 * u) * s2 * q5;
  const T fp = T(-0.5 * ip) * f, fq = T(u) * Fq;
  const T f1p = T(-0.5 * ip) * f1, f2p = T(-0.5 * ip) * f2, f3p = T(-0.5 * ip) * f3;
  const T f1q = T(-1.5 * u) * q5, f23 = T(-3.0 * u) * q5;
  const T f2q = T(7.5 * u) * s3 * q7, f3q = T(7.5 * u) * s2 * q7;
  const T fpp = T(0.75 * ip * ip) * f, fpq = T(-0.5 * ip) * fq, fqq = T(u) * Fqq;

  const double aa = alpha * alpha, ab = alpha * beta, bb = beta * beta;
  const T gA = T(beta) * f2 + T(2.0 * alpha) * fp;
  const T gB = T(alpha) * f1 + T(beta) * f3;
  const T gM = T(alpha) * f2 + T(2.0 * beta) * fq;
  const T hI = T(2.0 * ab) * f2 + T(2.0 * aa) * fp + T(2.0 * bb) * fq;
  const T kAA = T(4.0 * ab) * f2p + T(4.0 * aa) * fpp;
  const T kAB = T(2.0 * aa) * f1p + T(bb) * f23 + T(2.0 * ab) * f3p;
  const T kAM = T(2.0 * aa) * f2p + T(2.0 * bb) * f2q + T(4.0 * ab) * fpq;
  const T kBM = T(2.0 * ab) * f1q + T(ab) * f23 + T(2.0 * bb) * f3q;
  const T kMM = T(4.0 * ab) * f2q + T(4.0 * bb) * fqq;

  const T s = c / lb;
  T wa[3], wb[3], wm[3];
  for (int l = 0; l < 3; ++l) {
    wa[l] = kAA * a[l] + kAB * b[l] + kAM * m[l];
    wb[l] = kAB * a[l] + kBM * m[l];
    wm[l] = kAM * a[l] + kBM * b[l] + kMM * m[l];
  }
  const T sc(scale);
  for (int l = 0; l < 3; ++l) out[l] = sc * (s * (gA * a[l] + gB * b[l] + gM * m[l]));
  int e = 3;
  for (int l = 0; l < 3; ++l) {
    for (int n = l; n < 3; ++n) {
      const T h = (l == n ? hI : T(0.0)) + a[l] * wa[n] + b[l] * wb[n] + m[l] * wm[n];
      out[e++] = sc * (s * h);
    }
  }
}

}  // namespace
}  // namespace korvel::minimize
