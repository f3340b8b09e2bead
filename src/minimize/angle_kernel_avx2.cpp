// The AVX2 angle-term kernel: four angles at a time. Built with -mavx2 and
// no contraction of products and sums, so each angle's arithmetic is that
// of angleTermsClosed.
#include "minimize/angle_kernel.h"
#include "minimize/angle_kernel_simd.h"

namespace korvel::minimize::detail {

void angleTermsAvx2(const AngleBatch& batch, AngleTerms& out) {
  angleTermsSimd<xsimd::avx2>(batch, out);
}

}  // namespace korvel::minimize::detail
