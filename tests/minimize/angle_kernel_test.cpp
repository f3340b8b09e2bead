// The vector angle-term kernels against angleTermsClosed, bit for bit:
// each lane must do the scalar function's operations in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "minimize/angle_kernel.h"

namespace korvel::minimize {
namespace {

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

void expectIdentical(const Dual& lanes, const Dual& scalar, std::size_t i) {
  EXPECT_TRUE(sameBits(lanes.v, scalar.v)) << "term " << i << " value";
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(sameBits(lanes.g[k], scalar.g[k])) << "term " << i << " g" << k;
  }
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_TRUE(sameBits(lanes.h[k], scalar.h[k])) << "term " << i << " h" << k;
  }
}

// Random terms: random, straight (cosine rounded beyond +-1) and nearly
// parallel sides; every follow combination of the two sides; with and
// without a stretch-bend, bending on and off.
struct Case {
  V3<double> a, b;
  double alpha, beta, theta0;
  bool bend;
  float kb, ksb;
  bool withSb;
  Dual sb;
};

std::vector<Case> randomCases(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  const double follow[3] = {-1.0, 0.0, 1.0};
  std::vector<Case> cases;
  for (std::size_t i = 0; i < n; ++i) {
    Case c{};
    c.a = {u(rng), u(rng), u(rng)};
    switch (i % 5) {
      case 1: c.b = scaled(1.3, c.a); break;    // straight, cosine at or past 1
      case 2: c.b = scaled(-0.7, c.a); break;   // straight, cosine at or past -1
      case 3: c.b = scaled(0.9, c.a) + V3<double>{1e-7, -2e-7, 0.0}; break;  // nearly parallel
      default: c.b = {u(rng), u(rng), u(rng)}; break;
    }
    c.alpha = follow[i % 3];
    c.beta = follow[(i / 3) % 3];
    c.theta0 = 1.9 + 0.05 * u(rng);
    c.withSb = (i / 2) % 2 == 0;
    c.bend = i % 7 != 3 || !c.withSb;
    c.kb = static_cast<float>(0.5 + 0.1 * u(rng));
    c.ksb = static_cast<float>(0.12 * u(rng));
    c.sb = Dual(0.1 * u(rng));
    for (auto& g : c.sb.g) g = u(rng);
    for (auto& h : c.sb.h) h = u(rng);
    cases.push_back(c);
  }
  return cases;
}

constexpr float kSix = 7.0e-8f;

Dual scalarOf(const Case& c) {
  return angleTermsClosed(angleSide(c.a, c.alpha), angleSide(c.b, c.beta), c.theta0, c.bend, c.kb,
                          kSix, c.ksb, c.withSb ? &c.sb : nullptr);
}

// Runs the cases through kernel in batches of the given sizes, one batch
// reused as the step reuses it (lanes past the end hold earlier terms).
template <class Kernel>
void expectKernelMatches(Kernel kernel, std::size_t batchSize, unsigned seed) {
  const std::vector<Case> cases = randomCases(40, seed);
  AngleBatch batch{};
  for (std::size_t i0 = 0; i0 < cases.size(); i0 += batchSize) {
    batch.n = 0;
    const std::size_t n = std::min(batchSize, cases.size() - i0);
    for (std::size_t i = i0; i < i0 + n; ++i) {
      const Case& c = cases[i];
      batch.add(c.a, c.alpha, c.b, c.beta, c.theta0, c.bend, c.kb, kSix, c.ksb,
                c.withSb ? &c.sb : nullptr);
    }
    AngleTerms out;
    kernel(batch, out);
    for (std::size_t i = 0; i < n; ++i) {
      expectIdentical(out.term(i), scalarOf(cases[i0 + i]), i0 + i);
    }
  }
}

TEST(AngleKernel, EveryKernelMatchesAngleTermsClosedBitForBit) {
  using Kernel = void (*)(const AngleBatch&, AngleTerms&);
  const struct {
    VectorIsa isa;
    Kernel kernel;
  } kernels[] = {{VectorIsa::avx2, detail::angleTermsAvx2},
                 {VectorIsa::avx512, detail::angleTermsAvx512}};
  bool any = false;
  for (const auto& k : kernels) {
    if (!runsIsa(k.isa)) continue;
    any = true;
    SCOPED_TRACE(isaName(k.isa));
    // A single term, partial last vectors of both widths, full vectors.
    for (std::size_t size : {1u, 2u, 3u, 5u, 6u, 8u}) {
      SCOPED_TRACE(::testing::Message() << size << " terms a batch");
      expectKernelMatches(k.kernel, size, 17 + static_cast<unsigned>(size));
    }
  }
  if (!any) GTEST_SKIP() << "this processor runs no vector angle kernel";
}

TEST(AngleKernel, ChosenKernelServesTheStep) {
  // Whatever kernel is chosen, angleTermsLanes gives angleTermsClosed.
  const VectorIsa before = angleKernel();
  for (VectorIsa isa : {VectorIsa::scalar, VectorIsa::avx2, VectorIsa::avx512}) {
    SCOPED_TRACE(isaName(useAngleKernel(isa)));
    for (std::size_t size : {1u, 3u, 6u}) {
      expectKernelMatches(angleTermsLanes, size, 5 + static_cast<unsigned>(size));
    }
  }
  useAngleKernel(before);
}

}  // namespace
}  // namespace korvel::minimize
