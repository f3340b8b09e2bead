// The arithmetic of the vector site-pair kernels (nonbonded_kernel.h) for
// one instruction set, included only by the files compiled for that set
// (nonbonded_kernel_avx2.cpp, nonbonded_kernel_avx512.cpp). Everything
// here is in an unnamed namespace, so no function built for the wider set
// can stand in for a baseline one at link time.
#pragma once

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

#include <cstddef>
#include <cstdint>

#include "energy/formulas.h"
#include "energy/vdw_kernel_simd.h"
#include "minimize/nonbonded_kernel.h"

namespace korvel::minimize {
namespace {

// The nine contributions of a vector of pairs, c[0..2] the gradient and
// c[3..8] the Hessian (xx, xy, xz, yy, yz, zz), each lane formed by the
// operations of addScalarPairs; a lane not taken has d = 0 and beta = 0
// and gives zeros.
template <class B>
inline void contributionLanes(const B& d0, const B& d1, const B& d2, const B& b, const B& s,
                              const B& t, B (&c)[9]) {
  const B e0 = d0 * b, e1 = d1 * b, e2 = d2 * b;
  c[0] = s * e0;
  c[1] = s * e1;
  c[2] = s * e2;
  const B sb = s * (b * b);
  const B t0 = t * e0, t1 = t * e1, t2 = t * e2;
  c[3] = sb + t0 * e0;
  c[4] = t0 * e1;
  c[5] = t0 * e2;
  c[6] = sb + t1 * e1;
  c[7] = t1 * e2;
  c[8] = sb + t2 * e2;
}

// The room of a run's arrays: the most partner entries rounded up to
// whole vectors of up to eight.
constexpr std::size_t kRunRoom = (kMaxSitePairs + 7) / 8 * 8;
constexpr std::size_t kRunArray = kRunRoom + 8;  // room for a whole vector written at the end

// Bit l set for every lane after the lowest set lane of bits (none when
// bits is 0): the lanes that meet a pair before them within the vector.
inline unsigned lanesAfterFirst(unsigned bits) {
  const unsigned low = bits & (0u - bits);
  return low == 0 ? 0u : ~((low << 1) - 1u);
}

// The arrays the passes of a run share, kRunRoom + 8 entries each.
struct RunArrays {
  double *r2, *d0, *d1, *d2, *beta, *rv, *eps;
};

// For each set of four lanes (bit l for lane l), the 32-bit element
// indices that move the set lanes of a vector of four doubles to its
// front, in order.
struct PackTable {
  alignas(32) int32_t idx[16][8];
  constexpr PackTable() : idx{} {
    for (unsigned bits = 0; bits < 16; ++bits) {
      int n = 0;
      for (int l = 0; l < 4; ++l) {
        if ((bits >> l) & 1u) {
          idx[bits][2 * n] = 2 * l;
          idx[bits][2 * n + 1] = 2 * l + 1;
          ++n;
        }
      }
      for (int e = 2 * n; e < 8; ++e) idx[bits][e] = e;
    }
  }
};
inline constexpr PackTable kPack{};

// The taken lanes of v moved to the front (the rest left undefined).
inline __m256d packed(__m256d v, __m256i perm) {
  return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), perm));
}

// The first pass: the pairs of the run four at a time, each partner's row
// of site4 read by index (row loads: gather instructions are slow on some
// processors), and the pairs taken written to the front of the arrays in
// partner order with their constants; the entries after them, up to the
// next multiple of eight, hold a harmless pair (r2 = 1, d = 0, beta = 0,
// rv = 1, eps = 0). Returns the number of pairs met; nv is set to the
// number taken.
inline std::size_t gatherRun(const SitePairs& q, const RunArrays& out, std::size_t& nv) {
  const __m256d px = _mm256_set1_pd(q.p[0]), py = _mm256_set1_pd(q.p[1]),
                pz = _mm256_set1_pd(q.p[2]);
  const __m256d alpha = _mm256_set1_pd(q.alpha);
  const __m256d zero = _mm256_setzero_pd(), cutR2 = _mm256_set1_pd(12.0);
  const double* s4 = q.site4;
  std::size_t met = 0, w = 0;
  for (std::size_t i = 0; i < q.n; i += 4) {
    const std::size_t lanes = q.n - i < 4 ? q.n - i : 4;
    // Each partner's row (x, y, z, site number), turned into one vector
    // per quantity. Beyond the run: the first partner, neither met nor
    // taken.
    __m256d row[4];
    for (std::size_t l = 0; l < 4; ++l) {
      const auto k = static_cast<std::size_t>(q.partner[l < lanes ? i + l : 0]);
      row[l] = _mm256_loadu_pd(s4 + 4 * k);
    }
    const __m256d t0 = _mm256_unpacklo_pd(row[0], row[1]), t1 = _mm256_unpackhi_pd(row[0], row[1]);
    const __m256d t2 = _mm256_unpacklo_pd(row[2], row[3]), t3 = _mm256_unpackhi_pd(row[2], row[3]);
    const __m256d d0 = _mm256_sub_pd(px, _mm256_permute2f128_pd(t0, t2, 0x20));
    const __m256d d1 = _mm256_sub_pd(py, _mm256_permute2f128_pd(t1, t3, 0x20));
    const __m256d d2 = _mm256_sub_pd(pz, _mm256_permute2f128_pd(t0, t2, 0x31));
    const __m256d kos = _mm256_permute2f128_pd(t1, t3, 0x31);
    const __m256d r2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d0, d0), _mm256_mul_pd(d1, d1)),
                                     _mm256_mul_pd(d2, d2));
    const unsigned valid = (1u << lanes) - 1u;
    unsigned meets = valid;
    __m256d beta = alpha;  // alpha - salpha[0], salpha[0] = 0
    if (_mm256_movemask_pd(_mm256_cmp_pd(kos, zero, _CMP_NEQ_OQ)) != 0) {
      // Some partner is a moving site: taken from it when it comes
      // earlier, else the difference of the multiples.
      alignas(32) double ko[4], b[4];
      _mm256_store_pd(ko, kos);
      for (std::size_t l = 0; l < 4; ++l) {
        const auto n = static_cast<int32_t>(ko[l]);
        const bool earlier = static_cast<uint32_t>(n - 1) < static_cast<uint32_t>(q.site);
        if (earlier) meets &= ~(1u << l);
        b[l] = q.alpha - q.salpha[static_cast<std::size_t>(n)];
      }
      beta = _mm256_load_pd(b);
    }
    unsigned takes =
        meets & ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(r2, zero, _CMP_EQ_OQ)));
    if (q.cut) {
      const unsigned far =
          static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(r2, cutR2, _CMP_GT_OQ)));
      const unsigned after = met > 0 ? 0xfu : lanesAfterFirst(meets);
      takes &= ~(far & after);
    }
    met += static_cast<std::size_t>(__builtin_popcount(meets));
    // Written whatever is taken (no branch on the distances, which the
    // cut-off makes unpredictable): only the pairs taken are counted.
    __m256d rv, eps;
    if (lanes == 4) {
      rv = _mm256_loadu_pd(q.rv + i);
      eps = _mm256_loadu_pd(q.eps + i);
    } else {
      alignas(32) double trv[4], teps[4];
      for (std::size_t l = 0; l < 4; ++l) {
        trv[l] = l < lanes ? q.rv[i + l] : 1.0;
        teps[l] = l < lanes ? q.eps[i + l] : 0.0;
      }
      rv = _mm256_load_pd(trv);
      eps = _mm256_load_pd(teps);
    }
    const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPack.idx[takes]));
    _mm256_storeu_pd(out.r2 + w, packed(r2, perm));
    _mm256_storeu_pd(out.d0 + w, packed(d0, perm));
    _mm256_storeu_pd(out.d1 + w, packed(d1, perm));
    _mm256_storeu_pd(out.d2 + w, packed(d2, perm));
    _mm256_storeu_pd(out.beta + w, packed(beta, perm));
    _mm256_storeu_pd(out.rv + w, packed(rv, perm));
    _mm256_storeu_pd(out.eps + w, packed(eps, perm));
    w += static_cast<std::size_t>(__builtin_popcount(takes));
  }
  nv = w;
  for (; w % 8 != 0; ++w) {
    out.r2[w] = 1.0, out.d0[w] = 0.0, out.d1[w] = 0.0, out.d2[w] = 0.0;
    out.beta[w] = 0.0, out.rv[w] = 1.0, out.eps[w] = 0.0;
  }
  return met;
}

}  // namespace
}  // namespace korvel::minimize
