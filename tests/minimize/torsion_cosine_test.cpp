// The closed-form derivatives of a torsion's cosine against the
// forward-differentiated formula and against central differences, for
// every pattern of atoms that follow the moving atom, at general,
// near-eclipsed and near-anti geometries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "minimize/torsion_cosine.h"

namespace korvel::minimize {
namespace {

// cos w with the following atoms displaced by d.
double cosineAt(const V3<double> (&r)[4], const bool (&f)[4], const double d[3]) {
  V3<double> s[4];
  for (int k = 0; k < 4; ++k) {
    s[k] = r[k];
    if (f[k]) s[k] = s[k] + V3<double>{d[0], d[1], d[2]};
  }
  double c = 0.0;
  EXPECT_TRUE(torsionCosine(s[0], s[1], s[2], s[3], c));
  return c;
}

TEST(TorsionCosine, ClosedFormMatchesForwardDifferentiationAndCentralDifferences) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  // b-c along x; a and d placed at dihedrals from near-eclipsed to near-anti.
  for (double w : {0.001, 0.7, 1.5707963, 2.4, 3.1405}) {
    for (int trial = 0; trial < 3; ++trial) {
      const V3<double> r[4] = {
          {-0.5 + jitter(rng), 1.0 + jitter(rng), jitter(rng) * 0.1},
          {jitter(rng) * 0.1, jitter(rng) * 0.1, jitter(rng) * 0.1},
          {1.5 + jitter(rng) * 0.1, jitter(rng) * 0.1, jitter(rng) * 0.1},
          {2.0 + jitter(rng), std::cos(w), std::sin(w)}};
      for (int mask = 1; mask < 16; ++mask) {
        const bool f[4] = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
        SCOPED_TRACE(::testing::Message() << "w " << w << " mask " << mask);
        Dual closed, dual;
        ASSERT_TRUE(torsionCosineClosed(r, f, closed));
        V3<Dual> rd[4];
        for (int k = 0; k < 4; ++k) rd[k] = followingPoint(r[k], f[k] ? 1.0 : 0.0);
        ASSERT_TRUE(torsionCosineDual(rd, dual));
        EXPECT_NEAR(closed.v, dual.v, 1e-14);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(closed.g[k], dual.g[k], 1e-10) << k;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(closed.h[k], dual.h[k], 1e-9) << k;

        // Central differences of the cosine itself.
        const double hstep = 1e-5;
        for (int m = 0; m < 3; ++m) {
          double dp[3] = {0, 0, 0}, dm[3] = {0, 0, 0};
          dp[m] = hstep;
          dm[m] = -hstep;
          const double gm = (cosineAt(r, f, dp) - cosineAt(r, f, dm)) / (2 * hstep);
          EXPECT_NEAR(closed.g[m], gm, 1e-7) << "gradient " << m;
          for (int n = m; n < 3; ++n) {
            double pp[3] = {0, 0, 0}, pm[3] = {0, 0, 0}, mp[3] = {0, 0, 0}, mm[3] = {0, 0, 0};
            pp[m] += hstep, pp[n] += hstep;
            pm[m] += hstep, pm[n] -= hstep;
            mp[m] -= hstep, mp[n] += hstep;
            mm[m] -= hstep, mm[n] -= hstep;
            const double hmn = (cosineAt(r, f, pp) - cosineAt(r, f, pm) - cosineAt(r, f, mp) +
                                cosineAt(r, f, mm)) /
                               (4 * hstep * hstep);
            EXPECT_NEAR(closed.h[kSym[m][n]], hmn, 2e-4) << "hessian " << m << n;
          }
        }
      }
    }
  }
}

// The end-atom form drops only terms that are zero in the general one,
// so it must give the very same numbers, not merely close ones.
TEST(TorsionCosine, EndAtomFormEqualsTheGeneralFormExactly) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-2.0, 2.0);
  const bool f[4] = {true, false, false, false};
  for (int trial = 0; trial < 200; ++trial) {
    V3<double> r[4];
    for (auto& p : r) p = {coord(rng), coord(rng), coord(rng)};
    Dual general, end;
    ASSERT_TRUE(torsionCosineClosed(r, f, general));
    ASSERT_TRUE(torsionCosineEnd(r, end));
    EXPECT_EQ(end.v, general.v);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(end.g[k], general.g[k]) << trial << " g" << k;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(end.h[k], general.h[k]) << trial << " h" << k;
  }
}

TEST(TorsionCosine, ThreeAtomsOnALineHaveNoCosine) {
  const V3<double> r[4] = {{-1, 0, 0}, {0, 0, 0}, {1.5, 0, 0}, {2, 1, 0}};
  const bool f[4] = {true, false, false, false};
  Dual c;
  EXPECT_FALSE(torsionCosineClosed(r, f, c));
  EXPECT_FALSE(torsionCosineEnd(r, c));
}

}  // namespace
}  // namespace korvel::minimize
