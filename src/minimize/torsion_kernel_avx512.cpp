// The AVX-512F torsion-cosine kernels: eight torsions at a time. Built
// with -mavx512f and no contraction of products and sums, so each
// torsion's arithmetic is that of the scalar closed forms.
//
// GCC 12's AVX-512 square root intrinsic starts from a deliberately
// undefined register, which its own flow analysis reports as maybe
// uninitialized once inlined here; the report is placed in that header,
// so this comes before the includes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "minimize/torsion_kernel.h"
#include "minimize/torsion_kernel_simd.h"

namespace korvel::minimize::detail {

void torsionCosinesClosedAvx512(const TorsionRun& run) {
  torsionCosinesSimd<xsimd::avx512f, false>(run);
}

void torsionCosinesEndAvx512(const TorsionRun& run) {
  torsionCosinesSimd<xsimd::avx512f, true>(run);
}

void torsionCosinesBothAvx512(const TorsionRun& end, const TorsionRun& closed) {
  torsionCosinesBothSimd<xsimd::avx512f>(end, closed);
}

}  // namespace korvel::minimize::detail
