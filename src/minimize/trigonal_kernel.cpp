// The scalar trigonal-centre kernel (trigonalCentreDerivatives and
// trigonalBendTerms themselves) and the choice of kernel.
#include "minimize/trigonal_kernel.h"

namespace korvel::minimize {

namespace {

void scalarBends(const TrigonalGeometry& g, const TrigonalBendConstants& k,
                 TrigonalBendTerms& out) {
  TrigonalCentre t;
  trigonalCentreDerivatives(g, t);
  for (int p = 0; p < 3; ++p) {
    const auto up = static_cast<std::size_t>(p);
    if (!k.wanted[up]) continue;
    trigonalBendTerms(t, p, k.theta0[up], k.kb[up], k.kopb[up], k.six, out, up);
  }
}

using Kernel = void (*)(const TrigonalGeometry&, const TrigonalBendConstants&,
                        TrigonalBendTerms&);

// Three lanes fill a vector of four; the AVX-512 processors run the AVX2
// kernel.
Kernel kernelOf(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::avx2:
    case VectorIsa::avx512:
      return runsIsa(VectorIsa::avx2) ? detail::trigonalBendsAvx2 : scalarBends;
    case VectorIsa::scalar:
      break;
  }
  return scalarBends;
}

using Choice = KernelChoice<Kernel, kernelOf>;

}  // namespace

void trigonalBendsLanes(const TrigonalGeometry& g, const TrigonalBendConstants& k,
                        TrigonalBendTerms& out) {
  Choice::kernels()(g, k, out);
}

VectorIsa trigonalKernel() { return Choice::kind(); }

VectorIsa useTrigonalKernel(VectorIsa isa) { return Choice::use(isa); }

}  // namespace korvel::minimize
