#include "minimize/dipole_derivs.h"

#include <cmath>

namespace korvel::minimize {

FollowingDipole followingDipole(const V3<double>& A, double alpha, double beta) {
  return {A, alpha, beta, 1.0 / std::sqrt(dot(A, A))};
}

Dual dipolePairClosed(const FollowingDipole& j, const V3<double>& B, double lb, const V3<double>& M,
                      double c) {
  const V3<double>& A = j.A;
  const double alpha = j.alpha, beta = j.beta;
  const double s1 = dot(A, B), s2 = dot(A, M), s3 = dot(B, M);
  const double q = dot(M, M);

  // Powers of 1/a and 1/r.
  const double u = j.u, ip = u * u;
  const double ir = 1.0 / std::sqrt(q), w = ir * ir;
  const double q3 = ir * w, q5 = q3 * w, q7 = q5 * w, q9 = q7 * w;
  const double t = s2 * s3;

  // E / (C / b) = u F(s1, s2, s3, q) with F = s1 q^-3/2 - 3 s2 s3 q^-5/2;
  // its partial derivatives in the five scalars. Every one carries the
  // factor u = p^-1/2, so a derivative in p is -1/(2p) times the same
  // derivative without it.
  const double F = s1 * q3 - 3.0 * t * q5;
  const double Fq = -1.5 * s1 * q5 + 7.5 * t * q7;
  const double Fqq = 3.75 * s1 * q7 - 26.25 * t * q9;
  const double f = u * F;
  const double f1 = u * q3, f2 = -3.0 * u * s3 * q5, f3 = -3.0 * u * s2 * q5;
  const double fp = -0.5 * ip * f, fq = u * Fq;
  const double f1p = -0.5 * ip * f1, f2p = -0.5 * ip * f2, f3p = -0.5 * ip * f3;
  const double f1q = -1.5 * u * q5, f23 = -3.0 * u * q5;
  const double f2q = 7.5 * u * s3 * q7, f3q = 7.5 * u * s2 * q7;
  const double fpp = 0.75 * ip * ip * f, fpq = -0.5 * ip * fq, fqq = u * Fqq;

  const double aa = alpha * alpha, ab = alpha * beta, bb = beta * beta;
  // Gradient: gA A + gB B + gM M.
  const double gA = beta * f2 + 2.0 * alpha * fp;
  const double gB = alpha * f1 + beta * f3;
  const double gM = alpha * f2 + 2.0 * beta * fq;
  // Hessian: hI I + sum over X, Y in {A, B, M} of K_XY X Y^T (K symmetric,
  // K_BB = 0).
  const double hI = 2.0 * ab * f2 + 2.0 * aa * fp + 2.0 * bb * fq;
  const double kAA = 4.0 * ab * f2p + 4.0 * aa * fpp;
  const double kAB = 2.0 * aa * f1p + bb * f23 + 2.0 * ab * f3p;
  const double kAM = 2.0 * aa * f2p + 2.0 * bb * f2q + 4.0 * ab * fpq;
  const double kBM = 2.0 * ab * f1q + ab * f23 + 2.0 * bb * f3q;
  const double kMM = 4.0 * ab * f2q + 4.0 * bb * fqq;

  const double s = c / lb;
  const double a[3] = {A.x, A.y, A.z}, b[3] = {B.x, B.y, B.z}, m[3] = {M.x, M.y, M.z};
  // Rows of K applied to the basis: H = hI I + A WA^T + B WB^T + M WM^T.
  double wa[3], wb[3], wm[3];
  for (int l = 0; l < 3; ++l) {
    wa[l] = kAA * a[l] + kAB * b[l] + kAM * m[l];
    wb[l] = kAB * a[l] + kBM * m[l];
    wm[l] = kAM * a[l] + kBM * b[l] + kMM * m[l];
  }
  Dual e(s * f);
  for (int l = 0; l < 3; ++l) {
    e.g[static_cast<std::size_t>(l)] = s * (gA * a[l] + gB * b[l] + gM * m[l]);
    for (int n = l; n < 3; ++n) {
      const double h = (l == n ? hI : 0.0) + a[l] * wa[n] + b[l] * wb[n] + m[l] * wm[n];
      e.h[static_cast<std::size_t>(kSym[l][n])] = s * h;
    }
  }
  return e;
}

}  // namespace korvel::minimize
