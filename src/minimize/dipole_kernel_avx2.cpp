// The AVX2 dipole-pair kernel: four partners at a time. Built with -mavx2
// and no contraction of products and sums, so each pair's arithmetic is
// that of dipolePairClosed.
#include "minimize/dipole_kernel_simd.h"

namespace korvel::minimize::detail {

void dipolePairsClosedAvx2(const FollowingDipole& j, const DipoleRun& run) {
  dipolePairsSimd<xsimd::avx2>(j, run);
}

}  // namespace korvel::minimize::detail
