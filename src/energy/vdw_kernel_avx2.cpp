// The AVX2 (with FMA) van der Waals kernel: four pairs at a time with
// SLEEF's vector exponential. Built with -mavx2 -mfma and no contraction
// of products and sums, so each pair's arithmetic is that of vdwRadial.
#include <sleef.h>

#include "energy/vdw_kernel.h"
#include "energy/vdw_kernel_simd.h"

namespace korvel::detail {

void vdwPairTermsAvx2(std::size_t n, const double* r2, const double* rv, const double* eps,
                      double* s, double* t) {
  using B = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
  vdwPairTermsSimd<xsimd::fma3<xsimd::avx2>>(
      n, r2, rv, eps, s, t, [](const B& x) { return B(Sleef_expd4_u10avx2(x)); });
}

}  // namespace korvel::detail
