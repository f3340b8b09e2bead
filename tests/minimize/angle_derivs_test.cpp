// Closed-form derivatives of bond lengths and bond angles against the
// forward-differentiated formulas, for every way the two vectors can
// follow the moving atom (with it, against it, not at all).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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

namespace korvel::minimize {
namespace {

// Each element of x within tol of y's largest element (at least 1): an
// element that is zero is the difference of terms as large as the rest.
template <std::size_t N>
void expectClose(const std::array<double, N>& x, const std::array<double, N>& y, double tol,
                 const char* what) {
  double scale = 1.0;
  for (double v : y) scale = std::max(scale, std::fabs(v));
  for (std::size_t k = 0; k < N; ++k) {
    EXPECT_LE(std::fabs(x[k] - y[k]), tol * scale) << what << k << ": " << x[k] << " vs " << y[k];
  }
}

// Half a bending or stretching term with its derivatives written out,
// against the same term carried through Jets, from the natural angle or
// length to far from it, with a sextic or cubic factor from none to a
// large one.
TEST(AngleDerivatives, HalfBendAndStretchMatchJetProducts) {
  const auto expectClose = [](const Jet& got, const Jet& want) {
    const auto tol = [](double x) { return 1e-14 * std::fmax(1e-3, std::fabs(x)); };
    EXPECT_NEAR(got.v, want.v, tol(want.v));
    EXPECT_NEAR(got.d, want.d, tol(want.d));
    EXPECT_NEAR(got.dd, want.dd, tol(want.dd));
  };
  for (double r : {0.0, 1e-5, -0.3, 0.2, 1.1}) {
    for (float cs : {0.0f, -2.0f * 1.5f}) {
      SCOPED_TRACE(::testing::Message() << "r " << r << " cs " << cs);
      const float k = 4.4f * 143.88f;
      expectClose(halfStretch(k, r, cs), 0.5 * stretchEnergy(k, Jet::variable(r), cs));
    }
  }
  for (double q : {0.0, 1e-5, -0.3, 0.8, -2.5}) {
    for (float six : {0.0f, 0.7f, 323.3f}) {
      SCOPED_TRACE(::testing::Message() << "q " << q << " six " << six);
      const float k = 0.7f * 143.88f;
      expectClose(halfBend(k, q, six), 0.5 * bendEnergy(k, Jet::variable(q), six));
    }
  }
}

// Bending and stretch-bend of one angle in one closed form against the
// same terms summed on Duals, as the step formed them before: the angle
// with angleBetween, the bonds' deviations as lengths of the sides, over
// geometries from nearly parallel (where 1 / sin^3 of a small angle
// magnifies the rounding of either form) through exactly straight (the
// cosine clamped) and every way the sides follow the moving atom.
TEST(AngleDerivatives, AngleTermsClosedMatchDualTerms) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  const float kb = 0.7f * 143.88f, ksb = 0.12f * 143.88f, six = 0.7f;
  for (int trial = 0; trial < 24; ++trial) {
    V3<double> a{u(rng), u(rng), u(rng)};
    V3<double> b{u(rng), u(rng), u(rng)};
    if (trial == 0) b = scaled(0.7, a) + V3<double>{1e-3, 0, 0};   // nearly parallel
    if (trial == 1) b = scaled(-0.7, a) + V3<double>{1e-3, 0, 0};  // nearly antiparallel
    // On an axis the cosine is exactly -1 or 1: clamped.
    if (trial == 2) a = {1.2, 0, 0}, b = {-0.9, 0, 0};
    if (trial == 3) a = {0, 1.2, 0}, b = {0, 2.4, 0};
    const double tol = trial < 2 ? 1e-7 : 1e-10;
    // Near the natural angle (the bending small) and far from it.
    const double theta0 = trial % 2 == 0 ? angleBetween(a, b) + 1e-4 : 1.9;
    for (double alpha : {-1.0, 0.0, 1.0}) {
      for (double beta : {-1.0, 0.0, 1.0}) {
        const V3<Dual> da = followingPoint(a, alpha), db = followingPoint(b, beta);
        // The angle in closed form: at a straight angle the cosine's
        // rounding decides the clamping, and both forms take it the same.
        Dual dt = angleClosed(a, b, alpha, beta);
        dt.v -= theta0;
        const Dual s = (norm(da) - 1.09) + (norm(db) - 1.53);
        for (int form = 0; form < 3; ++form) {
          const bool bend = form != 1, sb = form != 2;
          SCOPED_TRACE(::testing::Message() << "trial " << trial << " alpha " << alpha << " beta "
                                            << beta << " bend " << bend << " sb " << sb);
          Dual e;
          if (sb) e = e + stretchBendEnergy(ksb, dt, s);
          if (bend) {
            const Jet j = 0.5 * bendEnergy(kb, Jet::variable(dt.v), six);
            e = e + chain(dt, j.v, j.d, j.dd);
          }
          const Dual c = angleTermsClosed(angleSide(a, alpha), angleSide(b, beta), theta0, bend,
                                          kb, six, ksb, sb ? &s : nullptr);
          expectClose(std::array<double, 1>{c.v}, std::array<double, 1>{e.v}, tol, "v");
          expectClose(c.g, e.g, tol, "g");
          expectClose(c.h, e.h, tol, "h");
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvel::minimize
