// The AVX-512F angle-term kernel: eight angles at a time. Built with
// -mavx512f and no contraction of products and sums, so each angle's
// arithmetic is that of angleTermsClosed.
//
// GCC 12's AVX-512 square root intrinsic starts from a deliberately
// undefined register, which its own flow analysis reports as maybe
// uninitialized once inlined here; the report is placed in that header,
// so this comes before the includes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "minimize/angle_kernel.h"
#include "minimize/angle_kernel_simd.h"

namespace korvel::minimize::detail {

void angleTermsAvx512(const AngleBatch& batch, AngleTerms& out) {
  angleTermsSimd<xsimd::avx512f>(batch, out);
}

}  // namespace korvel::minimize::detail
