// The AVX2 site-pair kernel: the pairs taken gathered four at a time
// (gatherRun), then their radial terms and contributions four at a time
// with SLEEF's vector exponential. Built with -mavx2 -mfma and no
// contraction of products and sums, so each pair's arithmetic is the
// scalar kernel's. The sums are held as (g_x, g_y, g_z, H_xx) and
// (H_xy, H_xz, H_yy, H_yz), H_zz apart: the contributions of four pairs
// are turned from one vector per quantity into one vector per pair, which
// are added in partner order.
#include <immintrin.h>
#include <sleef.h>

#include "minimize/nonbonded_kernel_simd.h"

namespace korvel::minimize::detail {

namespace {

using Arch = xsimd::fma3<xsimd::avx2>;
using B = xsimd::batch<double, Arch>;
constexpr std::size_t W = 4;

// Rows of the 4 x 4 block a..d: out[l] = (a[l], b[l], c[l], d[l]).
void transpose(__m256d a, __m256d b, __m256d c, __m256d d, __m256d (&out)[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
  const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
  out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

}  // namespace

std::size_t addSitePairsAvx2(const SitePairs& q, double* g, double* h) {
  // In three passes over the run, each of independent vectors: the pairs
  // gathered, their radial terms, their contributions added.
  alignas(64) double r2s[kRunArray], d0s[kRunArray], d1s[kRunArray], d2s[kRunArray],
      betas[kRunArray], rvs[kRunArray], epss[kRunArray], ss[kRunArray], ts[kRunArray],
      zz[kRunArray];
  std::size_t nv = 0;
  const std::size_t met = gatherRun(q, {r2s, d0s, d1s, d2s, betas, rvs, epss}, nv);
  const auto exp = [](const B& x) { return B(Sleef_expd4_u10avx2(x)); };
  for (std::size_t i = 0; i < nv; i += W) {  // the pairs taken only
    B s, t;
    radialLanes(B::load_aligned(r2s + i), B::load_aligned(rvs + i), B::load_aligned(epss + i), exp,
                s, t);
    s.store_aligned(ss + i);
    t.store_aligned(ts + i);
  }
  __m256d accA = _mm256_setr_pd(g[0], g[1], g[2], h[0]);
  __m256d accB = _mm256_setr_pd(h[1], h[2], h[3], h[4]);
  double hzz = h[5];
  for (std::size_t i = 0; i < nv; i += W) {
    B c[9];
    contributionLanes(B::load_aligned(d0s + i), B::load_aligned(d1s + i), B::load_aligned(d2s + i),
                      B::load_aligned(betas + i), B::load_aligned(ss + i), B::load_aligned(ts + i),
                      c);
    __m256d rowA[4], rowB[4];
    transpose(c[0], c[1], c[2], c[3], rowA);
    transpose(c[4], c[5], c[6], c[7], rowB);
    c[8].store_aligned(zz + i);
    // H_zz's sum in step with the others, so the chains of additions
    // overlap.
    const std::size_t lanes = nv - i < W ? nv - i : W;
    for (std::size_t l = 0; l < lanes; ++l) {
      accA = _mm256_add_pd(accA, rowA[l]);
      accB = _mm256_add_pd(accB, rowB[l]);
      hzz += zz[i + l];
    }
  }
  alignas(32) double a[W], b[W];
  _mm256_store_pd(a, accA);
  _mm256_store_pd(b, accB);
  g[0] = a[0], g[1] = a[1], g[2] = a[2], h[0] = a[3];
  h[1] = b[0], h[2] = b[1], h[3] = b[2], h[4] = b[3];
  h[5] = hzz;
  return met;
}

}  // namespace korvel::minimize::detail
