// The scalar van der Waals kernel and the choice of kernel.
#include "energy/vdw_kernel.h"

#include "energy/formulas.h"

namespace korvel {

namespace {

void vdwPairTermsScalar(std::size_t n, const double* r2, const double* rv, const double* eps,
                        double* s, double* t) {
  for (std::size_t i = 0; i < n; ++i) {
    double f, f2;
    vdwRadial(rv[i] * rv[i] / r2[i], f, f2);
    s[i] = eps[i] * f / r2[i];
    t[i] = eps[i] * f2 / (r2[i] * r2[i]);
  }
}

using Kernel = void (*)(std::size_t, const double*, const double*, const double*, double*,
                        double*);


Kernel kernelOf(VdwKernel k) {
  switch (k) {
    case VdwKernel::avx2:
      return detail::vdwPairTermsAvx2;
    case VdwKernel::avx512:
      return detail::vdwPairTermsAvx512;
    case VdwKernel::scalar:
      break;
  }
  return vdwPairTermsScalar;
}

using Choice = KernelChoice<Kernel, kernelOf>;

}  // namespace

VdwKernel bestVdwKernel() { return bestIsa(); }

VdwKernel vdwKernel() { return Choice::kind(); }

VdwKernel useVdwKernel(VdwKernel k) { return Choice::use(k); }

const char* vdwKernelName(VdwKernel k) { return isaName(k); }

void vdwPairTerms(std::size_t n, const double* r2, const double* rv, const double* eps,
                  double* s, double* t) {
  Choice::kernels()(n, r2, rv, eps, s, t);
}

}  // namespace korvel
