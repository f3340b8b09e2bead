// The van der Waals pairs of one moving site in the common case of the
// atom step (no charges, every Jacobian a multiple of I), formed and added
// in one call: the partners' sites are read from the site tables, the
// radial terms formed (as energy/vdw_kernel.h forms them) and each pair's
// nine contributions (as minimize/pair_kernel.h forms them) added to the
// sums in partner order.
//
// For partner entry i, atom k = partner[i], d = p - site_k, r2 = |d|^2;
// the pair is not taken when k's site is a moving site numbered 1 .. site
// (taken from that earlier site), when r2 = 0 (coincident sites: the
// energy stops the run) or, with cut, when r2 > 12 A^2 and a pair was met
// before it (met: not taken from an earlier site). A taken pair with
// beta = alpha - salpha[siteOf[k]] adds, with s, t of the radial terms and
// dd = beta d,
//   g_m += s dd_m,  H_mn += t dd_m dd_n (m != n),  H_mm += s beta^2 + t dd_m dd_m,
// each value formed as addScalarPairs forms it.
//
// Kernels: a scalar loop, and vector loops for AVX2 and AVX-512F that take
// several partners at a time. Every lane does the IEEE operations of the
// scalar form, the pairs not taken are left out (or are lanes of zeros,
// which leave every sum as it was: the sums start at +0 and never become
// -0), and the sums take the pairs one after another in partner order,
// several sums per vector addition; so the result is the scalar loop's, whatever the
// width, except for the exponential (SLEEF's in the vector kernels, within
// 1 ulp), as for vdwPairTerms. The kernel follows the choice of
// vdwKernel().
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel::minimize {

// The most partner entries of a run (a site's partners are other atoms).
constexpr std::size_t kMaxSitePairs = 300;

struct SitePairs {
  std::size_t n = 0;               // partner entries, at most kMaxSitePairs
  const int32_t* partner;          // atom of each entry
  const double* rv;                // combined radius of each entry
  const double* eps;               // combined energy of each entry
  const int32_t* siteOf;           // by atom: its number among the moving sites, 0 none
  const double* salpha;            // by site number: its multiple of I (salpha[0] = 0)
  const double *sx, *sy, *sz;      // by atom: its van der Waals site
  const double* site4;             // by atom k, 4k ..: its site and siteOf[k] as doubles
  double p[3];                     // this site
  double alpha;                    // this site's multiple of I
  int32_t site;                    // this site's number less one
  bool cut;                        // skip far pairs as above
};

// Adds the taken pairs to g (3) and h (upper triangle, 6); returns the
// number of pairs met.
std::size_t addSitePairs(const SitePairs& q, double* g, double* h);

namespace detail {
std::size_t addSitePairsScalar(const SitePairs& q, double* g, double* h);
// The vector kernels (nonbonded_kernel_avx2.cpp, nonbonded_kernel_avx512.cpp).
std::size_t addSitePairsAvx2(const SitePairs& q, double* g, double* h);
std::size_t addSitePairsAvx512(const SitePairs& q, double* g, double* h);
}  // namespace detail

}  // namespace korvel::minimize
