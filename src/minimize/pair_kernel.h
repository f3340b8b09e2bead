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

// The same contributions, each added to g (3) and h (upper triangle, 6) as
// soon as it is formed, pair after pair in order: the sums are those of
// scalarPairContributions followed by adding its arrays in order, without
// the nine arrays between. A pair with beta = 0 and d = 0 adds zeros (of
// either sign), which leave every sum as it was, so a run may hold such
// placeholders for pairs that are not taken.
inline void addScalarPairs(std::size_t n, const double* __restrict beta,
                           const double* __restrict dx, const double* __restrict dy,
                           const double* __restrict dz, const double* __restrict s,
                           const double* __restrict t, double* __restrict g,
                           double* __restrict h) {
  double g0 = g[0], g1 = g[1], g2 = g[2];
  double h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5];
  for (std::size_t i = 0; i < n; ++i) {
    const double b = beta[i];
    const double d0 = dx[i] * b, d1 = dy[i] * b, d2 = dz[i] * b;
    const double si = s[i], ti = t[i];
    g0 += si * d0;
    g1 += si * d1;
    g2 += si * d2;
    const double sb = si * (b * b);
    const double t0 = ti * d0, t1 = ti * d1, t2 = ti * d2;
    h0 += sb + t0 * d0;
    h1 += t0 * d1;
    h2 += t0 * d2;
    h3 += sb + t1 * d1;
    h4 += t1 * d2;
    h5 += sb + t2 * d2;
  }
  g[0] = g0, g[1] = g1, g[2] = g2;
  h[0] = h0, h[1] = h1, h[2] = h2, h[3] = h3, h[4] = h4, h[5] = h5;
}

}  // namespace korvel::minimize
