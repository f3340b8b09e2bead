// The scalar kernel of one moving site's van der Waals pairs and the
// choice of kernel.
#include "minimize/nonbonded_kernel.h"

#include "energy/formulas.h"
#include "energy/vdw_kernel.h"

namespace korvel::minimize {

namespace detail {

// Adds the van der Waals terms of one site's partners, every pair Jacobian being b I, to g and h,
// and returns how many partners no earlier site took; the caller drops the cut-off when that count
// exceeds 1.
std::size_t addSitePairsScalar(const SitePairs& q, double* g, double* h) {
  double g0 = g[0], g1 = g[1], g2 = g[2];
  double h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5];
  std::size_t met = 0;
  for (std::size_t i = 0; i < q.n; ++i) {
    const auto uk = static_cast<std::size_t>(q.partner[i]);
    const int32_t ko = q.siteOf[uk];
    const double d0 = q.p[0] - q.sx[uk], d1 = q.p[1] - q.sy[uk], d2 = q.p[2] - q.sz[uk];
    const double r2 = d0 * d0 + d1 * d1 + d2 * d2;
    // The unsigned compare turns ko 0 into a huge value, so a partner that is not a moving site is
    // never earlier.
    const bool earlier = static_cast<uint32_t>(ko - 1) < static_cast<uint32_t>(q.site);
    // Tested before met counts this partner, so the first partner met is never cut.
    const bool far = q.cut && met > 0 && r2 > 12.0;
    met += earlier ? 0 : 1;
    if (earlier || r2 == 0.0 || far) continue;
    // salpha[0] is 0, so a partner that stays gives b = alpha.
    const double b = q.alpha - q.salpha[static_cast<std::size_t>(ko)];
    double f, ff;
    vdwRadial(q.rv[i] * q.rv[i] / r2, f, ff);
    const double si = q.eps[i] * f / r2;
    const double ti = q.eps[i] * ff / (r2 * r2);
    const double e0 = d0 * b, e1 = d1 * b, e2 = d2 * b;
    g0 += si * e0;
    g1 += si * e1;
    g2 += si * e2;
    // With D = b I, D^T D is b^2 I (the diagonal s term) and D^T d is b d.
    const double sb = si * (b * b);
    const double t0 = ti * e0, t1 = ti * e1, t2 = ti * e2;
    h0 += sb + t0 * e0;
    h1 += t0 * e1;
    h2 += t0 * e2;
    h3 += sb + t1 * e1;
    h4 += t1 * e2;
    h5 += sb + t2 * e2;
  }
  g[0] = g0, g[1] = g1, g[2] = g2;
  h[0] = h0, h[1] = h1, h[2] = h2, h[3] = h3, h[4] = h4, h[5] = h5;
  return met;
}

}  // namespace detail

std::size_t addSitePairs(const SitePairs& q, double* g, double* h) {
  switch (vdwKernel()) {
    case VdwKernel::avx2:
      return detail::addSitePairsAvx2(q, g, h);
    case VdwKernel::avx512:
      return detail::addSitePairsAvx512(q, g, h);
    case VdwKernel::scalar:
      break;
  }
  // Reached for the scalar kernel after the switch breaks.
  return detail::addSitePairsScalar(q, g, h);
}

}  // namespace korvel::minimize
