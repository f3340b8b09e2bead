// Closed-form derivatives of bond lengths and bond angles against the
// forward-differentiated formulas, for every way the two vectors can
// follow the moving atom (with it, against it, not at all).
#include <gtest/gtest.h>

#include <random>

#include "minimize/angle_derivs.h"

namespace korvel::minimize {
namespace {

void expectSame(const Dual& closed, const Dual& dual) {
  EXPECT_NEAR(closed.v, dual.v, 1e-13);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(closed.g[k], dual.g[k], 1e-10) << "g" << k;
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(closed.h[k], dual.h[k], 1e-9) << "h" << k;
}

TEST(AngleDerivatives, ClosedFormsMatchForwardDifferentiation) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  for (int trial = 0; trial < 20; ++trial) {
    const V3<double> a{u(rng), u(rng), u(rng)};
    // From nearly parallel to nearly antiparallel.
    const V3<double> b = trial < 2    ? scaled(trial == 0 ? 0.7 : -0.7, a) + V3<double>{1e-3, 0, 0}
                                      : V3<double>{u(rng), u(rng), u(rng)};
    for (double alpha : {-1.0, 0.0, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " alpha " << alpha);
      expectSame(lengthClosed(a, alpha), norm(followingPoint(a, alpha)));
      for (double beta : {-1.0, 0.0, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "beta " << beta);
        expectSame(angleClosed(a, b, alpha, beta),
                   angleBetween(followingPoint(a, alpha), followingPoint(b, beta)));
      }
    }
  }
}

}  // namespace
}  // namespace korvel::minimize
