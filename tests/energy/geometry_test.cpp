// Distance, angle and arc cosine primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "energy/geometry.h"

namespace korvel {
namespace {

TEST(Geometry, Distance) {
  EXPECT_EQ(dist(1.5f, -2.0f, 3.25f, 1.5f, -2.0f, 3.25f), 0.0f);
  EXPECT_EQ(dist(0.0f, 0.0f, 0.0f, 3.0f, 4.0f, 12.0f), 13.0f);
}

TEST(Geometry, AngleOfPerpendicularParallelAndAntiparallelVectors) {
  EXPECT_FLOAT_EQ(angs(1, 0, 0, 0, 1, 0, 1, 1), std::numbers::pi_v<float> / 2);
  // sqrt(3) rounded to a float squares to just below 3, so the cosine of
  // these parallel vectors comes out just above 1: it must give 0, not NaN.
  const float r = std::sqrt(3.0f);
  ASSERT_GT(3.0 / (static_cast<double>(r) * r), 1.0);
  EXPECT_EQ(angs(1, 1, 1, 1, 1, 1, r, r), 0.0f);
  EXPECT_EQ(angs(1, 1, 1, -1, -1, -1, r, r), static_cast<float>(std::numbers::pi));
}

TEST(Geometry, ArcCosine) {
  EXPECT_EQ(arcos(1.0f), 0.0f);
  EXPECT_EQ(arcos(-1.0f), static_cast<float>(std::numbers::pi));
  EXPECT_FLOAT_EQ(arcos(0.5f), static_cast<float>(std::numbers::pi / 3));
}

}  // namespace
}  // namespace korvel
