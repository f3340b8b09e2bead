// The van der Waals kernels: every kernel the processor runs against the
// scalar closed form on random pair sets of every length around the
// vector widths, across both branches and at the switch point; and the
// choice of kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "energy/formulas.h"
#include "energy/vdw_kernel.h"

namespace korvel::testing {
namespace {

// Puts back the kernel in use when the test ends.
struct KernelGuard {
  VdwKernel was = vdwKernel();
  ~KernelGuard() { useVdwKernel(was); }
};

struct Pairs {
  std::vector<double> r2, rv, eps;
};

// n pairs with P^2 from 0.05 (far) to 20 (deep in the wall), the first
// ones exactly at the switch point and one ulp either side of it.
Pairs randomPairs(std::size_t n, unsigned seed) {
  unsigned s = seed;
  const auto next = [&] {
    s = s * 1103515245u + 12345u;
    return static_cast<double>((s >> 8) & 0xffff) / 65535.0;
  };
  Pairs p;
  for (std::size_t i = 0; i < n; ++i) {
    const double rv = 2.4 + 1.6 * next();
    double p2 = 0.05 + 19.95 * next() * next();
    if (i < 3) p2 = std::nextafter(kVdwNearLimit, i == 0 ? 0.0 : i == 1 ? kVdwNearLimit : 99.0);
    p.rv.push_back(rv);
    p.r2.push_back(rv * rv / p2);
    p.eps.push_back(0.02 + 0.3 * next());
  }
  return p;
}

TEST(VdwKernel, EveryKernelMatchesTheScalarClosedForm) {
  KernelGuard guard;
  const VdwKernel kernels[] = {VdwKernel::scalar, VdwKernel::avx2, VdwKernel::avx512};
  int ran = 0;
  for (VdwKernel k : kernels) {
    if (useVdwKernel(k) != k) continue;  // not on this processor
    ++ran;
    for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 300u}) {
      const Pairs p = randomPairs(n, 3u + static_cast<unsigned>(n));
      // One entry beyond n must stay as it was.
      std::vector<double> s(n + 1, -7.0), t(n + 1, -7.0);
      vdwPairTerms(n, p.r2.data(), p.rv.data(), p.eps.data(), s.data(), t.data());
      for (std::size_t i = 0; i < n; ++i) {
        const double p2 = p.rv[i] * p.rv[i] / p.r2[i];
        double f, f2;
        vdwRadial(p2, f, f2);
        const double se = p.eps[i] * f / p.r2[i];
        const double te = p.eps[i] * f2 / (p.r2[i] * p.r2[i]);
        // The arithmetic is the scalar one; only the exponential may
        // differ, by an ulp or so, in the repulsion, which the attraction
        // can nearly cancel: the tolerance is on the size of the parts.
        const double u = -12.5 / std::sqrt(p2);
        const double parts = 290000.0 * std::fabs(u) * std::exp(u) * (1.0 - u) +
                             13.5 * 8.0 * p2 * p2 * p2 + std::fabs(f) + std::fabs(f2);
        const double tol = 1e-15 * parts * p.eps[i] / p.r2[i];
        EXPECT_NEAR(s[i], se, tol) << vdwKernelName(k) << " n " << n << " pair " << i;
        EXPECT_NEAR(t[i], te, tol / p.r2[i]) << vdwKernelName(k) << " n " << n << " pair " << i;
      }
      EXPECT_EQ(s[n], -7.0) << vdwKernelName(k) << " n " << n;
      EXPECT_EQ(t[n], -7.0) << vdwKernelName(k) << " n " << n;
    }
  }
  EXPECT_GE(ran, 1);
}

TEST(VdwKernel, ChoiceFallsBackToWhatTheProcessorRuns) {
  KernelGuard guard;
  EXPECT_EQ(useVdwKernel(VdwKernel::scalar), VdwKernel::scalar);
  EXPECT_EQ(vdwKernel(), VdwKernel::scalar);
  EXPECT_STREQ(vdwKernelName(vdwKernel()), "scalar");
  // The widest asked for gives the best one the processor has.
  EXPECT_EQ(useVdwKernel(VdwKernel::avx512), bestVdwKernel());
  EXPECT_EQ(vdwKernel(), bestVdwKernel());
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    EXPECT_EQ(useVdwKernel(VdwKernel::avx2), VdwKernel::avx2);
  }
}

}  // namespace
}  // namespace korvel::testing
