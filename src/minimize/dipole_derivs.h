#pragma once
// The interaction of two bond dipoles with its gradient and Hessian with
// respect to the moving atom's displacement d, in closed form, when the
// first dipole follows the moving atom through scalar multiples of d and
// the second stays put.
#include "energy/formulas.h"
#include "minimize/dual.h"

namespace korvel::minimize {

// Pair energy of a dipole along A with midpoint m_A and a dipole along B
// with midpoint m_B, with M = m_A - m_B, a = |A|, b = |B|, r = |M|:
//   E = C (cos chi - 3 cos alpha_A cos alpha_B) / r^3
//     = (C / b) (s1 p^-1/2 q^-3/2 - 3 s2 s3 p^-1/2 q^-5/2)
// in the five scalars s1 = A.B, s2 = A.M, s3 = B.M, p = A.A, q = M.M.
// The first dipole follows the moving atom by A = A0 + alpha d and
// M = M0 + beta d (alpha = f2 - f1 and beta = (f1 + f2) / 2 for atoms
// that follow with f = 1 or stay with f = 0); B stays. Then every scalar
// has its gradient in the span of A, B and M and a Hessian that is a
// multiple of I:
//   grad s1 = alpha B,             hess s1 = 0,
//   grad s2 = beta A + alpha M,    hess s2 = 2 alpha beta I,
//   grad s3 = beta B,              hess s3 = 0,
//   grad p  = 2 alpha A,           hess p  = 2 alpha^2 I,
//   grad q  = 2 beta M,            hess q  = 2 beta^2 I,
// and with the partial derivatives E_i, E_ij of E in the scalars
//   grad E = sum_i E_i grad s_i,
//   hess E = sum_i E_i hess s_i + sum_ij E_ij grad s_i grad s_j^T,
// a multiple of I plus symmetric products of A, B and M.
// The following dipole's part, fixed over its partners: A, alpha, beta
// and u = 1 / |A|.
struct FollowingDipole {
  V3<double> A;
  double alpha = 0.0, beta = 0.0, u = 0.0;
};
FollowingDipole followingDipole(const V3<double>& A, double alpha, double beta);

// E with its gradient and Hessian for the partner B (lb = |B| as the
// caller formed it, norm(B)) at M = m_A - m_B; C = mu1 mu2. M must not be
// zero (the caller skips coincident midpoints).
Dual dipolePairClosed(const FollowingDipole& j, const V3<double>& B, double lb, const V3<double>& M,
                      double c);

}  // namespace korvel::minimize
