// The AVX-512F van der Waals kernel: eight pairs at a time with SLEEF's
// vector exponential. Built with -mavx512f and no contraction of products
// and sums, so each pair's arithmetic is that of vdwRadial.
//
// GCC 12's AVX-512 square root intrinsic starts from a deliberately
// undefined register, which its own flow analysis reports as maybe
// uninitialized once inlined here; the report is placed
// in that header, so this comes before the includes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <sleef.h>

#include "energy/vdw_kernel.h"
#include "energy/vdw_kernel_simd.h"

namespace korvel::detail {

void vdwPairTermsAvx512(std::size_t n, const double* r2, const double* rv, const double* eps,
                        double* s, double* t) {
  using B = xsimd::batch<double, xsimd::avx512f>;
  vdwPairTermsSimd<xsimd::avx512f>(n, r2, rv, eps, s, t,
                                   [](const B& x) { return B(Sleef_expd8_u10avx512f(x)); });
}

}  // namespace korvel::detail
