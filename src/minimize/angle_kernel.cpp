// The scalar angle-term kernel (angleTermsClosed itself) and the choice
// of kernel.
#include "minimize/angle_kernel.h"

namespace korvel::minimize {

namespace {

void scalarTerms(const AngleBatch& t, AngleTerms& out) {
  for (std::size_t i = 0; i < t.n; ++i) {
    Dual sb;
    const bool withSb = t.hasSb[i] != 0.0;
    if (withSb) {
      sb.v = t.sbv[i];
      for (std::size_t m = 0; m < 3; ++m) sb.g[m] = t.sbg[m][i];
      for (std::size_t m = 0; m < 6; ++m) sb.h[m] = t.sbh[m][i];
    }
    const Dual r = angleTermsClosed(angleSide({t.ax[i], t.ay[i], t.az[i]}, t.alpha[i]),
                                    angleSide({t.bx[i], t.by[i], t.bz[i]}, t.beta[i]), t.theta0[i],
                                    t.bend[i] != 0.0, static_cast<float>(t.kb[i]),
                                    static_cast<float>(t.six[i]), static_cast<float>(t.ksb[i]),
                                    withSb ? &sb : nullptr);
    out.v[i] = r.v;
    for (std::size_t m = 0; m < 3; ++m) out.d[m][i] = r.g[m];
    for (std::size_t m = 0; m < 6; ++m) out.d[3 + m][i] = r.h[m];
  }
}

using Kernel = void (*)(const AngleBatch&, AngleTerms&);

// Where eight lanes are run, a centre's few terms (at most four) go
// through four: the wide divisions and square roots cost more than the
// lanes they would leave empty.
void narrowOrWide(const AngleBatch& t, AngleTerms& out) {
  if (t.n <= 4) {
    detail::angleTermsAvx2(t, out);
  } else {
    detail::angleTermsAvx512(t, out);
  }
}

Kernel kernelOf(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::avx2:
      return detail::angleTermsAvx2;
    case VectorIsa::avx512:
      return runsIsa(VectorIsa::avx2) ? narrowOrWide : detail::angleTermsAvx512;
    case VectorIsa::scalar:
      break;
  }
  return scalarTerms;
}

using Choice = KernelChoice<Kernel, kernelOf>;

}  // namespace

void angleTermsLanes(const AngleBatch& batch, AngleTerms& out) {
  // A lone term is formed faster without the lanes; the result is the
  // same.
  if (batch.n == 1) {
    scalarTerms(batch, out);
    return;
  }
  Choice::kernels()(batch, out);
}

VectorIsa angleKernel() { return Choice::kind(); }

VectorIsa useAngleKernel(VectorIsa isa) { return Choice::use(isa); }

}  // namespace korvel::minimize
