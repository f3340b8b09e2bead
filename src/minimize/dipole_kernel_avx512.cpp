// The AVX-512F dipole-pair kernel: eight partners at a time. Built with
// -mavx512f and no contraction of products and sums, so each pair's
// arithmetic is that of dipolePairClosed.
//
// GCC 12's AVX-512 square root intrinsic starts from a deliberately
// undefined register, which its own flow analysis reports as maybe
// uninitialized once inlined here; the report is placed in that header,
// so this comes before the includes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "minimize/dipole_kernel_simd.h"

namespace korvel::minimize::detail {

void dipolePairsClosedAvx512(const FollowingDipole& j, const DipoleRun& run) {
  dipolePairsSimd<xsimd::avx512f>(j, run);
}

}  // namespace korvel::minimize::detail
