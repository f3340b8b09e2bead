// The closed-form angles of a trigonal centre, and the bending of them
// added in closed form, against the forward-differentiated formula, for
// every pattern of atoms that follow the moving atom, at general, planar,
// near-planar and straight-angle geometries, and its fault cases.
#include <gtest/gtest.h>

#include <cmath>

#include "minimize/trigonal_derivs.h"
#include "minimize/trigonal_centres.h"

namespace korvel::minimize {
namespace {

void expectSame(const Dual& closed, const Dual& dual) {
  // The values are formed by the same double operations.
  EXPECT_EQ(closed.v, dual.v);
  const auto tol = [](double x) { return 1e-10 * std::fmax(1.0, std::fabs(x)); };
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(closed.g[k], dual.g[k], tol(dual.g[k])) << "g" << k;
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(closed.h[k], dual.h[k], tol(dual.h[k])) << "h" << k;
}

struct Outcome {
  TrigonalFault fault;
  int slot = -1;
  Dual phi[3], chi[3];
};

Outcome closedAngles(const V3<double>& ri, const V3<double> (&r)[3], double ac,
                     const double (&al)[3]) {
  Outcome o;
  o.fault = trigonalAnglesClosed(ri, r, ac, al, o.phi, o.chi, o.slot);
  return o;
}

Outcome dualAngles(const V3<double>& ri, const V3<double> (&r)[3], double ac,
                   const double (&al)[3]) {
  Outcome o;
  const V3<Dual> rd[3] = {followingPoint(r[0], al[0]), followingPoint(r[1], al[1]),
                          followingPoint(r[2], al[2])};
  o.fault = trigonalAngles(followingPoint(ri, ac), rd, o.phi, o.chi, o.slot);
  return o;
}

void expectClose(const Dual& closed, const Dual& dual) {
  double scale = 1e-3;
  for (double x : dual.g) scale = std::fmax(scale, std::fabs(x));
  for (double x : dual.h) scale = std::fmax(scale, std::fabs(x));
  EXPECT_NEAR(closed.v, dual.v, 1e-12 * std::fmax(1.0, std::fabs(dual.v)));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(closed.g[k], dual.g[k], 1e-10 * scale) << "g" << k;
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(closed.h[k], dual.h[k], 1e-10 * scale) << "h" << k;
}

// The bending of each angle pair k as the step adds it (a stretch-bend
// term first, then chi_k's and phi_k's bending), in closed form against
// the Duals of the forward-differentiated angles, for two sets of
// constants (one with a large sextic factor).
void checkBends(const V3<double>& ri, const V3<double> (&r)[3], double ac, const double (&al)[3],
                const Outcome& d) {
  TrigonalCentre t;
  int slot = -1;
  ASSERT_EQ(trigonalCentreClosed(ri, r, ac, al, t, slot), TrigonalFault::none);
  struct Constants {
    double theta0;
    float kb, kopb, six;
  };
  const Constants sets[] = {{2.0944, 70.0f, 8.6f, 0.754f}, {1.9, 120.0f, 30.0f, 7.0e4f}};
  Dual start(0.25);
  start.g = {0.5, -1.5, 2.0};
  start.h = {3.0, -0.5, 0.25, 1.0, 0.75, -2.0};
  for (const Constants& cs : sets) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(::testing::Message() << "pair " << k << " kb " << cs.kb);
      const auto bend = [&](const Dual& q, float kk) {
        const Jet j = 0.5 * bendEnergy(kk, Jet::variable(q.v), cs.six);
        return chain(q, j.v, j.d, j.dd);
      };
      Dual q = d.phi[k];
      q.v -= cs.theta0;
      const Dual want = start + bend(d.chi[k], cs.kopb) + bend(q, cs.kb);
      Dual got = start;
      addTrigonalBends(t, k, cs.theta0, cs.kb, cs.kopb, cs.six, got);
      expectClose(got, want);
    }
  }
}

// Every way the centre and its three bonded atoms follow (1) or stay (0),
// and two general multiples.
void checkAllFollowers(const V3<double>& ri, const V3<double> (&r)[3]) {
  double sets[18][4];
  for (int mask = 0; mask < 16; ++mask) {
    for (int k = 0; k < 4; ++k) sets[mask][k] = (mask >> k) & 1;
  }
  const double general[2][4] = {{1.0, -1.0, 0.5, 0.0}, {0.0, 0.3, 1.0, -0.7}};
  for (int g = 0; g < 2; ++g) {
    for (int k = 0; k < 4; ++k) sets[16 + g][k] = general[g][k];
  }
  for (const auto& set : sets) {
    const double al[3] = {set[1], set[2], set[3]};
    SCOPED_TRACE(::testing::Message() << "centre " << set[0] << " bonded " << al[0] << " "
                                      << al[1] << " " << al[2]);
    const Outcome c = closedAngles(ri, r, set[0], al), d = dualAngles(ri, r, set[0], al);
    ASSERT_EQ(c.fault, TrigonalFault::none);
    ASSERT_EQ(d.fault, TrigonalFault::none);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(::testing::Message() << "pair " << k);
      expectSame(c.phi[k], d.phi[k]);
      expectSame(c.chi[k], d.chi[k]);
    }
    checkBends(ri, r, set[0], al, d);
  }
}

TEST(TrigonalDerivatives, ClosedFormMatchesForwardDifferentiation) {
  // A trigonal centre with bonded atoms about 1.4 A away near 120 degrees,
  // the centre lifted from their plane by 0 (planar), 1e-6 A, 0.05 A,
  // 0.4 A, and randomly distorted and turned.
  int n = 0;
  for (const testing::TrigonalSample& c :
       testing::randomTrigonalCentres(5, {0.0, 1e-6, 0.05, 0.4, -0.25}, 4)) {
    SCOPED_TRACE(::testing::Message() << "centre " << n++);
    checkAllFollowers(c.ri, c.r);
  }
}

TEST(TrigonalDerivatives, StraightInPlaneAngleIsTakenAtTheClampedCosine) {
  // The centre projects onto the middle of r0-r1: phi[0] is straight and
  // its cosine -1 is taken at -0.99999, as the Dual evaluation does.
  const V3<double> r[3] = {{-1.3, 0.0, 0.0}, {1.3, 0.0, 0.0}, {0.0, 1.4, 0.0}};
  const V3<double> ri{0.0, 0.0, 0.2};
  checkAllFollowers(ri, r);
  const double al[3] = {0.0, 0.0, 0.0};
  const Outcome o = closedAngles(ri, r, 1.0, al);
  EXPECT_EQ(o.phi[0].v, std::acos(-kStraightCosine));
}

TEST(TrigonalDerivatives, FaultsAreThoseOfTheFormula) {
  const double al[3] = {0.0, 1.0, 0.0};
  struct Case {
    const char* what;
    V3<double> ri;
    V3<double> r[3];
    TrigonalFault fault;
    int slot;
  };
  const Case cases[] = {
      {"bonded atoms on one line", {0.0, 0.5, 0.3}, {{-1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
       TrigonalFault::noPlane, -1},
      {"two bonded atoms at one place", {0.0, 0.5, 0.3}, {{-1, 0, 0}, {-1, 0, 0}, {1, 1, 0}},
       TrigonalFault::noPlane, -1},
      {"centre on the normal through r1", {1.0, 0.0, 0.4}, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       TrigonalFault::onNormal, 1},
      {"centre on the normal through r2", {0.0, 1.0, -0.4}, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       TrigonalFault::onNormal, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = closedAngles(c.ri, c.r, 1.0, al), d = dualAngles(c.ri, c.r, 1.0, al);
    EXPECT_EQ(o.fault, c.fault);
    EXPECT_EQ(d.fault, c.fault);
    if (c.fault == TrigonalFault::onNormal) {
      EXPECT_EQ(o.slot, c.slot);
      EXPECT_EQ(d.slot, c.slot);
    }
  }
}

}  // namespace
}  // namespace korvel::minimize
