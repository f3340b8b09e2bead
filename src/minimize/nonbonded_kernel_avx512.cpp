// The AVX-512F site-pair kernel: the pairs taken gathered eight at a time
// (gatherRun8, compressing the lanes taken), then their radial terms with
// SLEEF's vector exponential and their contributions, eight at a time.
// Built with -mavx512f and no contraction of products and sums, so each
// pair's arithmetic is the scalar kernel's. The sums are held as one
// vector (g_x, g_y, g_z, H_xx, H_xy, H_xz, H_yy, H_yz), H_zz apart: the
// contributions of eight pairs are turned from one vector per quantity
// into one vector per pair, which are added in partner order.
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

// The lanes of partner entries i .. i + 7 (lanes of them in the run; the
// rest repeat entry i and are neither met nor taken): each partner's row
// of site4 (x, y, z, site number) read by index (row loads: gather
// instructions are slow on some processors), turned into one vector per
// quantity, and d = p - site, r2 = |d|^2 as the scalar kernel forms them.
inline void partnerLanes(const SitePairs& q, std::size_t i, std::size_t lanes, __m512d px,
                         __m512d py, __m512d pz, __m512d& d0, __m512d& d1, __m512d& d2,
                         __m512d& kos, __m512d& r2) {
  const double* row[W];
  for (std::size_t l = 0; l < W; ++l) {
    row[l] = q.site4 + 4 * static_cast<std::size_t>(q.partner[l < lanes ? i + l : i]);
  }
  // z[l] = (row l, row l + 4), then a 4 x 4 transposition in each half:
  // unpacklo(z0, z1) = (x0 x1 z0 z1 | x4 x5 z4 z5), unpackhi the y and
  // site numbers; likewise of z2, z3 with partners 2, 3, 6, 7. The index
  // vectors take the (0, 1) or the (2, 3) lanes of each half of a, then
  // of b.
  const __m512i evenHalves = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i oddHalves = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  __m512d z[4];
  for (std::size_t l = 0; l < 4; ++l) {
    z[l] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(row[l])),
                              _mm256_loadu_pd(row[l + 4]), 1);
  }
  const __m512d t0 = _mm512_unpacklo_pd(z[0], z[1]), t1 = _mm512_unpackhi_pd(z[0], z[1]);
  const __m512d t2 = _mm512_unpacklo_pd(z[2], z[3]), t3 = _mm512_unpackhi_pd(z[2], z[3]);
  d0 = _mm512_sub_pd(px, _mm512_permutex2var_pd(t0, evenHalves, t2));
  d1 = _mm512_sub_pd(py, _mm512_permutex2var_pd(t1, evenHalves, t3));
  d2 = _mm512_sub_pd(pz, _mm512_permutex2var_pd(t0, oddHalves, t2));
  kos = _mm512_permutex2var_pd(t1, oddHalves, t3);
  r2 = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d0, d0), _mm512_mul_pd(d1, d1)),
                     _mm512_mul_pd(d2, d2));
}

// The partners of the lanes in valid that are moving sites (site number
// kos != 0): one that comes earlier (numbered 1 .. site) is not met (its
// bit cleared in meets), the others take beta = alpha - salpha[number].
inline void movingPartners(const SitePairs& q, __m512d kos, unsigned valid, unsigned& meets,
                           __m512d& beta) {
  unsigned moving = _mm512_cmp_pd_mask(kos, _mm512_setzero_pd(), _CMP_NEQ_OQ) & valid;
  if (moving == 0) return;
  alignas(64) double ko[W];
  _mm512_store_pd(ko, kos);
  for (; moving != 0; moving &= moving - 1) {
    const auto l = static_cast<unsigned>(__builtin_ctz(moving));
    const auto n = static_cast<int32_t>(ko[l]);
    if (static_cast<uint32_t>(n - 1) < static_cast<uint32_t>(q.site)) meets &= ~(1u << l);
    beta = _mm512_mask_mov_pd(beta, static_cast<__mmask8>(1u << l),
                              _mm512_set1_pd(q.alpha - q.salpha[static_cast<std::size_t>(n)]));
  }
}

// The first pass, eight partners at a time: the pairs of gatherRun, the
// same tests on the same doubles, the taken lanes moved to the front by
// compression in registers (compression straight to memory is slow on
// some processors) and each vector stored whole. The lanes after the
// pairs taken hold the harmless pair (r2 = 1, d = 0, beta = 0, rv = 1,
// eps = 0) up to the next multiple of eight, since every store writes
// eight lanes and the last one ends at or beyond it.
std::size_t gatherRun8(const SitePairs& q, const RunArrays& out, std::size_t& nv) {
  const __m512d px = _mm512_set1_pd(q.p[0]), py = _mm512_set1_pd(q.p[1]),
                pz = _mm512_set1_pd(q.p[2]);
  const __m512d alpha = _mm512_set1_pd(q.alpha);
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0),
                cutR2 = _mm512_set1_pd(12.0);
  std::size_t met = 0, w = 0;
  for (std::size_t i = 0; i < q.n; i += W) {
    const std::size_t lanes = q.n - i < W ? q.n - i : W;
    __m512d d0, d1, d2, kos, r2;
    partnerLanes(q, i, lanes, px, py, pz, d0, d1, d2, kos, r2);
    const unsigned valid = (1u << lanes) - 1u;
    unsigned meets = valid;
    __m512d beta = alpha;  // alpha - salpha[0], salpha[0] = 0
    movingPartners(q, kos, valid, meets, beta);
    unsigned takes = meets & ~static_cast<unsigned>(_mm512_cmp_pd_mask(r2, zero, _CMP_EQ_OQ));
    if (q.cut) {
      const unsigned far = _mm512_cmp_pd_mask(r2, cutR2, _CMP_GT_OQ);
      const unsigned after = met > 0 ? 0xffu : lanesAfterFirst(meets);
      takes &= ~(far & after);
    }
    met += static_cast<std::size_t>(__builtin_popcount(meets));
    __m512d rv, eps;
    if (lanes == W) {
      rv = _mm512_loadu_pd(q.rv + i);
      eps = _mm512_loadu_pd(q.eps + i);
    } else {
      // Only the lanes of the run read (a masked load reads nothing else).
      const auto in = static_cast<__mmask8>(valid);
      rv = _mm512_mask_loadu_pd(one, in, q.rv + i);
      eps = _mm512_maskz_loadu_pd(in, q.eps + i);
    }
    const auto k = static_cast<__mmask8>(takes);
    _mm512_storeu_pd(out.r2 + w, _mm512_mask_compress_pd(one, k, r2));
    _mm512_storeu_pd(out.d0 + w, _mm512_maskz_compress_pd(k, d0));
    _mm512_storeu_pd(out.d1 + w, _mm512_maskz_compress_pd(k, d1));
    _mm512_storeu_pd(out.d2 + w, _mm512_maskz_compress_pd(k, d2));
    _mm512_storeu_pd(out.beta + w, _mm512_maskz_compress_pd(k, beta));
    _mm512_storeu_pd(out.rv + w, _mm512_mask_compress_pd(one, k, rv));
    _mm512_storeu_pd(out.eps + w, _mm512_maskz_compress_pd(k, eps));
    w += static_cast<std::size_t>(__builtin_popcount(takes));
  }
  nv = w;
  return met;
}

}  // namespace

std::size_t addSitePairsAvx512(const SitePairs& q, double* g, double* h) {
  // In three passes over the run: the pairs taken gathered, their radial
  // terms, their contributions added.
  alignas(64) double r2s[kRunArray], d0s[kRunArray], d1s[kRunArray], d2s[kRunArray],
      betas[kRunArray], rvs[kRunArray], epss[kRunArray], ss[kRunArray], ts[kRunArray],
      zz[kRunArray];
  std::size_t nv = 0;
  const std::size_t met = gatherRun8(q, {r2s, d0s, d1s, d2s, betas, rvs, epss}, nv);
  const auto exp = [](const B& x) { return B(Sleef_expd8_u10avx512f(x)); };
  for (std::size_t i = 0; i < nv; i += W) {
    B s, t;
    radialLanes(B::load_aligned(r2s + i), B::load_aligned(rvs + i), B::load_aligned(epss + i), exp,
                s, t);
    s.store_aligned(ss + i);
    t.store_aligned(ts + i);
  }
  __m512d acc = _mm512_setr_pd(g[0], g[1], g[2], h[0], h[1], h[2], h[3], h[4]);
  double hzz = h[5];
  for (std::size_t i = 0; i < nv; i += W) {
    B c[9];
    contributionLanes(B::load_aligned(d0s + i), B::load_aligned(d1s + i), B::load_aligned(d2s + i),
                      B::load_aligned(betas + i), B::load_aligned(ss + i), B::load_aligned(ts + i),
                      c);
    __m512d rows[W];
    transpose(c, rows);
    c[8].store_aligned(zz + i);
    // H_zz's sum in step with the others, so the two chains of additions
    // overlap.
    const std::size_t lanes = nv - i < W ? nv - i : W;
    for (std::size_t l = 0; l < lanes; ++l) {
      acc = _mm512_add_pd(acc, rows[l]);
      hzz += zz[i + l];
    }
  }
  alignas(64) double a[W];
  _mm512_store_pd(a, acc);
  g[0] = a[0], g[1] = a[1], g[2] = a[2];
  h[0] = a[3], h[1] = a[4], h[2] = a[5], h[3] = a[6], h[4] = a[7];
  h[5] = hzz;
  return met;
}

}  // namespace korvel::minimize::detail
