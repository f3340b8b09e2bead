// The AVX2 torsion-cosine kernels: four torsions at a time. Built with
// -mavx2 and no contraction of products and sums, so each torsion's
// arithmetic is that of the scalar closed forms.
#include "minimize/torsion_kernel.h"
#include "minimize/torsion_kernel_simd.h"

namespace korvel::minimize::detail {

void torsionCosinesClosedAvx2(const TorsionRun& run) {
  torsionCosinesSimd<xsimd::avx2, false>(run);
}

void torsionCosinesEndAvx2(const TorsionRun& run) { torsionCosinesSimd<xsimd::avx2, true>(run); }

void torsionCosinesBothAvx2(const TorsionRun& end, const TorsionRun& closed) {
  torsionCosinesBothSimd<xsimd::avx2>(end, closed);
}

}  // namespace korvel::minimize::detail
