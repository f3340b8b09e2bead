// The AVX-512F site-pair kernel: the pairs taken gathered four at a time
// (gatherRun), then their radial terms and contributions eight at a time
// with SLEEF's vector exponential. Built with -mavx512f and no
// contraction of products and sums, so each pair's arithmetic is the
// scalar kernel's. The sums are held as one vector (g_x, g_y, g_z, H_xx,
// H_xy, H_xz, H_yy, H_yz), H_zz apart: the contributions of eight pairs
// are turned from one vector per quantity into one vector per pair, which
// are added in partner order.
//
// GCC 12's AVX-512 square root intrinsic starts from a deliberately
// undefined register, which its own flow analysis reports as maybe
// uninitialized once inlined here; the report is placed in that header,
// so this comes before the includes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>
#include <sleef.h>

#include "minimize/nonbonded_kernel_simd.h"

namespace korvel::minimize::detail {

namespace {

using Arch = xsimd::avx512f;
using B = xsimd::batch<double, Arch>;
constexpr std::size_t W = 8;

// Rows of the 8 x 8 block c[0..7]: out[l] = (c[0][l], ..., c[7][l]).
void transpose(const B (&c)[9], __m512d (&out)[8]) {
  __m512d t[8], u[8];
  for (int m = 0; m < 4; ++m) {
    t[2 * m] = _mm512_unpacklo_pd(c[2 * m], c[2 * m + 1]);
    t[2 * m + 1] = _mm512_unpackhi_pd(c[2 * m], c[2 * m + 1]);
  }
  // t[0] = (c0[0], c1[0], c0[2], c1[2], c0[4], c1[4], c0[6], c1[6]), t[1]
  // the odd elements; likewise t[2], t[3] of c2, c3 and so on.
  for (int m = 0; m < 2; ++m) {
    u[4 * m + 0] = _mm512_shuffle_f64x2(t[4 * m], t[4 * m + 2], 0x88);
    u[4 * m + 1] = _mm512_shuffle_f64x2(t[4 * m + 1], t[4 * m + 3], 0x88);
    u[4 * m + 2] = _mm512_shuffle_f64x2(t[4 * m], t[4 * m + 2], 0xdd);
    u[4 * m + 3] = _mm512_shuffle_f64x2(t[4 * m + 1], t[4 * m + 3], 0xdd);
  }
  // u[j] (j < 4) = (c0[j], c1[j], c0[j+4], c1[j+4], c2[j], c3[j], c2[j+4],
  // c3[j+4]); u[4 + j] the same of c4 .. c7.
  for (int j = 0; j < 4; ++j) {
    out[j] = _mm512_shuffle_f64x2(u[j], u[4 + j], 0x88);
    out[j + 4] = _mm512_shuffle_f64x2(u[j], u[4 + j], 0xdd);
  }
}

}  // namespace

std::size_t addSitePairsAvx512(const SitePairs& q, double* g, double* h) {
  // In three passes over the run, each of independent vectors: the pairs
  // gathered, their radial terms, their contributions added.
  alignas(64) double r2s[kRunArray], d0s[kRunArray], d1s[kRunArray], d2s[kRunArray],
      betas[kRunArray], rvs[kRunArray], epss[kRunArray], ss[kRunArray], ts[kRunArray],
      zz[kRunArray];
  std::size_t nv = 0;
  const std::size_t met = gatherRun(q, {r2s, d0s, d1s, d2s, betas, rvs, epss}, nv);
  const std::size_t room = (nv + 7) / 8 * 8;
  const auto exp = [](const B& x) { return B(Sleef_expd8_u10avx512f(x)); };
  for (std::size_t i = 0; i < room; i += W) {
    B s, t;
    radialLanes(B::load_aligned(r2s + i), B::load_aligned(rvs + i), B::load_aligned(epss + i), exp,
                s, t);
    s.store_aligned(ss + i);
    t.store_aligned(ts + i);
  }
  __m512d acc = _mm512_setr_pd(g[0], g[1], g[2], h[0], h[1], h[2], h[3], h[4]);
  for (std::size_t i = 0; i < nv; i += W) {
    B c[9];
    contributionLanes(B::load_aligned(d0s + i), B::load_aligned(d1s + i), B::load_aligned(d2s + i),
                      B::load_aligned(betas + i), B::load_aligned(ss + i), B::load_aligned(ts + i),
                      c);
    __m512d rows[W];
    transpose(c, rows);
    c[8].store_aligned(zz + i);
    const std::size_t lanes = nv - i < W ? nv - i : W;
    for (std::size_t l = 0; l < lanes; ++l) acc = _mm512_add_pd(acc, rows[l]);
  }
  double hzz = h[5];
  for (std::size_t i = 0; i < nv; ++i) hzz += zz[i];
  alignas(64) double a[W];
  _mm512_store_pd(a, acc);
  g[0] = a[0], g[1] = a[1], g[2] = a[2];
  h[0] = a[3], h[1] = a[4], h[2] = a[5], h[3] = a[6], h[4] = a[7];
  h[5] = hzz;
  return met;
}

}  // namespace korvel::minimize::detail
