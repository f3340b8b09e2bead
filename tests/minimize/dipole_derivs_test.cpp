// Closed-form derivatives of a bond-dipole pair against the
// forward-differentiated pair energy, for every way the first dipole's
// atoms can follow the moving atom (either end alone, both), over random
// and degenerate geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "minimize/dipole_derivs.h"

namespace korvel::minimize {
namespace {

V3<Dual> still(const V3<double>& v) { return {Dual(v.x), Dual(v.y), Dual(v.z)}; }

// Relative to the largest entry of the gradient, and of the Hessian.
void expectSame(const Dual& closed, const Dual& dual) {
  double gs = 0.0, hs = 0.0;
  for (double g : dual.g) gs = std::max(gs, std::fabs(g));
  for (double h : dual.h) hs = std::max(hs, std::fabs(h));
  EXPECT_NEAR(closed.v, dual.v, 1e-12 * std::max(1.0, std::fabs(dual.v)));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(closed.g[k], dual.g[k], 1e-10 * gs) << "g" << k;
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(closed.h[k], dual.h[k], 1e-10 * hs) << "h" << k;
}

struct Pair {
  V3<double> a1, a2, b1, b2;
};

std::vector<Pair> geometries() {
  std::vector<Pair> g = {
      // Side by side, parallel: cos chi = 1, both alpha angles 90 degrees.
      {{0, 0, 0}, {1.2, 0, 0}, {0, 5, 0}, {1.2, 5, 0}},
      // End to end on one line.
      {{0, 0, 0}, {1.1, 0, 0}, {3, 0, 0}, {4.4, 0, 0}},
      // Antiparallel and crossed at right angles.
      {{0, 0, 0}, {1.0, 0, 0}, {1.4, 3, 0}, {0.3, 3, 0}},
      {{0, 0, 0}, {0, 0, 1.5}, {0.5, 2.5, 0}, {0.5, 3.5, 0}},
      // Midpoints close together (a short r), and far apart.
      {{0, 0, 0}, {1.4, 0.1, 0}, {0.6, 0.2, -0.7}, {0.8, 0.0, 0.6}},
      {{0, 0, 0}, {1.0, 0.2, 0.3}, {20, 15, -9}, {21, 15.5, -9.2}},
  };
  std::mt19937 rng(24);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int t = 0; t < 24; ++t) {
    g.push_back({{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)},
                 {u(rng), u(rng), u(rng)}});
  }
  return g;
}

// Which of the first dipole's atoms follow the moving atom: its second
// atom (the moving atom at the head), its first, or both (a carried
// terminal atom: the dipole translates).
const std::pair<double, double> kFollow[] = {{0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0}};

TEST(DipoleDerivatives, ClosedFormMatchesForwardDifferentiation) {
  const double mu1 = 1.7, mu2 = -0.6;
  const auto all = geometries();
  for (std::size_t t = 0; t < all.size(); ++t) {
    const Pair& g = all[t];
    const V3<double> A = g.a2 - g.a1, B = g.b2 - g.b1;
    const V3<double> M = scaled(0.5, (g.a1 + g.a2) - g.b1 - g.b2);
    for (const auto& [f1, f2] : kFollow) {
      SCOPED_TRACE(::testing::Message() << "geometry " << t << " follow " << f1 << f2);
      const Dual dual = dipolePair(followingPoint(g.a1, f1), followingPoint(g.a2, f2), still(g.b1),
                                   still(g.b2), mu1, mu2);
      const FollowingDipole j = followingDipole(A, f2 - f1, 0.5 * (f1 + f2));
      expectSame(dipolePairClosed(j, B, norm(B), M, mu1 * mu2), dual);
    }
  }
}

// A dipole that stays gives nothing, and a rigidly translated dipole has
// the derivatives of r alone: along M the energy falls off as r^-3 with
// the angles fixed.
TEST(DipoleDerivatives, StillAndTranslatedDipoles) {
  const V3<double> A{1.2, 0, 0}, B{1.2, 0, 0}, M{0, 5, 0};
  const Dual none = dipolePairClosed(followingDipole(A, 0.0, 0.0), B, 1.2, M, 1.0);
  for (double g : none.g) EXPECT_EQ(g, 0.0);
  for (double h : none.h) EXPECT_EQ(h, 0.0);
  // Side by side: E = 1 / r^3, dE/dy = -3 / r^4, d2E/dy2 = 12 / r^5.
  const Dual moved = dipolePairClosed(followingDipole(A, 0.0, 1.0), B, 1.2, M, 1.0);
  EXPECT_NEAR(moved.v, 1.0 / 125.0, 1e-15);
  EXPECT_NEAR(moved.g[1], -3.0 / 625.0, 1e-15);
  EXPECT_NEAR(moved.h[3], 12.0 / 3125.0, 1e-15);
}

}  // namespace
}  // namespace korvel::minimize
