// The term formulas on a Jet give the first and second derivative of the
// same formula evaluated in double: checked against central differences
// for every term, on both sides of the van der Waals switch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "energy/formulas.h"

namespace korvel {
namespace {

struct TermCase {
  const char* name;
  std::function<double(double)> plain;
  std::function<Jet(Jet)> jet;
  double at;
};

TEST(Formulas, JetDerivativesMatchCentralDifferences) {
  const float k = 1.7f, cs = -2.0f, six = 0.07f;
  const TermCase cases[] = {
      {"stretch", [&](double x) { return stretchEnergy(static_cast<double>(k), x, -2.0); },
       [&](Jet x) { return stretchEnergy(k, x, cs); }, 0.04},
      {"bend", [&](double x) { return bendEnergy(static_cast<double>(k), x, 0.07); },
       [&](Jet x) { return bendEnergy(k, x, six); }, -0.3},
      {"stretch-bend", [&](double x) { return stretchBendEnergy(0.5, x, 0.02); },
       [&](Jet x) { return stretchBendEnergy(0.5, x, Jet(0.02)); }, 0.2},
      {"torsion", [&](double c) { return torsionOfCosine(0.1, -0.3, 0.25, c); },
       [&](Jet c) { return torsionOfCosine(0.1f, -0.3f, 0.25f, c); }, 0.37},
      {"restraint", [&](double c) { return restraintOfCosine(150.0, c, 0.5, 0.8660254); },
       [&](Jet c) { return restraintOfCosine(150.0f, c, 0.5, 0.8660254); }, -0.2},
      {"vdw", [&](double p) { return vdwEnergy(0.044, p); },
       [&](Jet p) { return vdwEnergy(0.044, p); }, 1.1},
      {"vdw wall", [&](double p) { return vdwEnergy(0.044, p); },
       [&](Jet p) { return vdwEnergy(0.044, p); }, 3.5},
      {"charge", [&](double r) { return chargeEnergy(-0.3, r); },
       [&](Jet r) { return chargeEnergy(-0.3, r); }, 2.5},
  };
  for (const TermCase& t : cases) {
    SCOPED_TRACE(t.name);
    const Jet e = t.jet(Jet::variable(t.at));
    const double h = 1e-4;
    EXPECT_NEAR(e.v, t.plain(t.at), 1e-6 * (1 + std::fabs(e.v)));
    const double d1 = (t.plain(t.at + h) - t.plain(t.at - h)) / (2 * h);
    const double d2 = (t.plain(t.at + h) - 2 * t.plain(t.at) + t.plain(t.at - h)) / (h * h);
    EXPECT_NEAR(e.d, d1, 1e-5 * (1 + std::fabs(d1)));
    EXPECT_NEAR(e.dd, d2, 1e-3 * (1 + std::fabs(d2)));
  }
}

// The report and the minimizer evaluate a torsion from the cosines of w,
// 2w and 3w; the derivatives from the cosine of w alone: the same energy.
TEST(Formulas, TorsionFromMultipleAnglesEqualsTorsionOfTheCosine) {
  for (double w : {0.0, 0.4, 1.2, 2.0, 3.14159}) {
    double e = 0.0;
    addTorsionEnergy(e, 0.2, -0.4, 0.3, std::cos(w), std::cos(2 * w), std::cos(3 * w));
    EXPECT_NEAR(e, torsionOfCosine(0.2, -0.4, 0.3, std::cos(w)), 1e-12) << w;
  }
}

// The report's float order of the bending and van der Waals formulas is
// the same function as the minimizer's: the two agree to float rounding
// over deviations, sextic factors, and short, long and wall distances.
TEST(Formulas, ReportOrderAgreesWithTheMinimizersOrder) {
  for (float q : {-25.0f, -3.5f, 0.0f, 0.7f, 12.0f, 40.0f}) {
    for (float sf : {0.0f, 0.007f, 7.0f}) {
      const float k = 0.02191418f * 0.45f;
      const float report = bendEnergy<Order::Report>(k, q, sf);
      const float minimizer = bendEnergy(k, q, sf * 0.00001f);
      EXPECT_NEAR(report, minimizer, 4e-7f * (1.0f + std::fabs(minimizer))) << q << " " << sf;
    }
  }
  for (float p : {0.25f, 0.3f, 0.9f, 1.1f, 3.3f, 3.4f}) {
    for (bool longRange : {false, true}) {
      const float report = vdwEnergy<Order::Report>(0.046f, p, longRange);
      const double exact = vdwEnergy(0.046, static_cast<double>(p));
      EXPECT_NEAR(report, exact, 4e-7 * (1.0 + std::fabs(exact)) + 1e-30) << p << " " << longRange;
    }
  }
}

}  // namespace
}  // namespace korvel
