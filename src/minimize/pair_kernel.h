// Per-pair gradient and Hessian contributions of the nonbonded terms, formed
// for a run of pairs at once.
//
// For a pair with vector d between the two sites and a Jacobian D = beta I
// (neither site an image with a general Jacobian), the radial terms s and
// t (energy/vdw_kernel.h) give, with dd = beta d:
//   g_m      += s dd_m
//   H_mn     += t dd_m dd_n                 (m != n)
//   H_mm     += s beta^2 + t dd_m dd_m
// The values added are formed here in one pass over contiguous arrays, so
// that the compiler can take several pairs per instruction; each lane does
// the same IEEE operations in the same order as the pair-by-pair
// expression, ((t dd_m) dd_n, s (beta beta)), so the bits do not depend on
// how many pairs are taken together. The caller adds them to its
// accumulators pair after pair in partner order.
#pragma once

#include <cstddef>

namespace korvel::minimize {

// For i < n: pair i's gradient contributions in gx, gy, gz and its
// Hessian contributions in hxx ... hzz.
inline void scalarPairContributions(std::size_t n, const double* __restrict beta,
                                    const double* __restrict dx, const double* __restrict dy,
                                    const double* __restrict dz, const double* __restrict s,
                                    const double* __restrict t, double* __restrict gx,
                                    double* __restrict gy, double* __restrict gz,
                                    double* __restrict hxx, double* __restrict hxy,
                                    double* __restrict hxz, double* __restrict hyy,
                                    double* __restrict hyz, double* __restrict hzz) {
  for (std::size_t i = 0; i < n; ++i) {
    const double b = beta[i];
    const double d0 = dx[i] * b, d1 = dy[i] * b, d2 = dz[i] * b;
    const double si = s[i], ti = t[i];
    gx[i] = si * d0;
    gy[i] = si * d1;
    gz[i] = si * d2;
    const double sb = si * (b * b);
    const double t0 = ti * d0, t1 = ti * d1, t2 = ti * d2;
    hxx[i] = sb + t0 * d0;
    hxy[i] = t0 * d1;
    hxz[i] = t0 * d2;
    hyy[i] = sb + t1 * d1;
    hyz[i] = t1 * d2;
    hzz[i] = sb + t2 * d2;
  }
}

}  // namespace korvel::minimize
