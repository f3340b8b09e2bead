// The vector trigonal-centre kernel against trigonalCentreDerivatives and
// trigonalBendTerms, bit for bit: each lane must do the scalar functions'
// operations for its pair in the same order.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "minimize/trigonal_kernel.h"
#include "minimize/trigonal_centres.h"

namespace korvel::minimize {
namespace {

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

using Centre = testing::TrigonalSample;

// Bonded atoms about 1.4 A from the centre near 120 degrees, the centre
// in their plane, just off it and well off it, randomly turned; and a
// centre projecting onto the middle of r0-r1, whose in-plane cosine -1 is
// taken at -kStraightCosine.
std::vector<Centre> centres() {
  std::vector<Centre> out = testing::randomTrigonalCentres(11, {0.0, 1e-6, 0.05, 0.4, -0.25}, 3);
  out.push_back({{0.0, 0.0, 0.2}, {{-1.3, 0.0, 0.0}, {1.3, 0.0, 0.0}, {0.0, 1.4, 0.0}}});
  return out;
}

using Kernel = void (*)(const TrigonalGeometry&, const TrigonalBendConstants&,
                        TrigonalBendTerms&);

// Every way the centre and its bonded atoms follow (1) or stay (0) and a
// general multiple, every set of bent pairs, two sets of constants (one
// with a large sextic factor): the kernel's wanted lanes against the
// scalar functions.
void expectKernelMatches(Kernel kernel) {
  const TrigonalBendConstants sets[] = {
      {{2.0944, 2.0, 2.2}, {70.0f, 55.0f, 80.0f}, {8.6f, 5.0f, 12.0f}, 0.754f, {}},
      {{1.9, 2.1, 2.0}, {120.0f, 90.0f, 100.0f}, {30.0f, 20.0f, 25.0f}, 7.0e4f, {}}};
  std::vector<std::array<double, 4>> follows;
  for (int mask = 0; mask < 16; ++mask) {
    follows.push_back({double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                       double((mask >> 3) & 1)});
  }
  follows.push_back({0.0, 0.3, 1.0, -0.7});
  int compared = 0;
  for (const Centre& ce : centres()) {
    for (const auto& fo : follows) {
      const double al[3] = {fo[1], fo[2], fo[3]};
      TrigonalGeometry g;
      int slot = -1;
      ASSERT_EQ(trigonalCentreGeometry(ce.ri, ce.r, fo[0], al, g, slot), TrigonalFault::none);
      TrigonalCentre t;
      trigonalCentreDerivatives(g, t);
      for (TrigonalBendConstants k : sets) {
        for (int bent = 1; bent < 8; ++bent) {
          for (int p = 0; p < 3; ++p) k.wanted[p] = (bent >> p) & 1;
          TrigonalBendTerms lanes, scalar;
          kernel(g, k, lanes);
          for (int p = 0; p < 3; ++p) {
            if (!k.wanted[p]) continue;
            const auto up = static_cast<std::size_t>(p);
            trigonalBendTerms(t, p, k.theta0[up], k.kb[up], k.kopb[up], k.six, scalar, up);
            SCOPED_TRACE(::testing::Message() << "centre " << fo[0] << " bonded " << al[0] << " "
                                              << al[1] << " " << al[2] << " pair " << p
                                              << " six " << k.six);
            EXPECT_TRUE(sameBits(lanes.vx[up], scalar.vx[up]));
            EXPECT_TRUE(sameBits(lanes.vc[up], scalar.vc[up]));
            for (std::size_t m = 0; m < 9; ++m) {
              EXPECT_TRUE(sameBits(lanes.x[m][up], scalar.x[m][up])) << "x" << m;
              EXPECT_TRUE(sameBits(lanes.c[m][up], scalar.c[m][up])) << "c" << m;
            }
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(TrigonalKernel, AvxKernelMatchesTheScalarFunctionsBitForBit) {
  if (!runsIsa(VectorIsa::avx2)) GTEST_SKIP() << "this processor runs no AVX2";
  expectKernelMatches(detail::trigonalBendsAvx2);
}

TEST(TrigonalKernel, ChosenKernelServesTheStep) {
  // Whatever kernel is chosen, trigonalBendsLanes gives the scalar terms.
  const VectorIsa before = trigonalKernel();
  for (VectorIsa isa : {VectorIsa::scalar, VectorIsa::avx2, VectorIsa::avx512}) {
    SCOPED_TRACE(isaName(useTrigonalKernel(isa)));
    expectKernelMatches(trigonalBendsLanes);
  }
  useTrigonalKernel(before);
}

}  // namespace
}  // namespace korvel::minimize
