// The fast decimal rounding of the F edit descriptor against the exact
// expansion it stands in for: the same digits for every value, including
// exact halves (rounded away from zero) and magnitudes from tiny to huge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "format/decimal.h"

namespace korvel {
namespace {

void expectSame(double mag, int d) {
  const Decimal fast = roundedDecimal(mag, d);
  const Decimal exact = exactDecimal(mag, d);
  EXPECT_EQ(fast.whole, exact.whole) << mag << " d " << d;
  EXPECT_EQ(fast.frac, exact.frac) << mag << " d " << d;
}

TEST(Decimal, HalvesRoundAwayFromZero) {
  struct Case {
    double mag;
    int d;
    const char* whole;
    const char* frac;
  };
  const Case cases[] = {
      {0.5, 0, "1", ""},      {2.5, 0, "3", ""},       {0.125, 2, "0", "13"},
      {0.375, 2, "0", "38"},  {1.0625, 3, "1", "063"}, {99.5, 0, "100", ""},
      {9.96875, 4, "9", "9688"}, {0.0, 4, "0", "0000"}, {123.0, 2, "123", "00"},
  };
  for (const Case& c : cases) {
    const Decimal r = roundedDecimal(c.mag, c.d);
    EXPECT_EQ(r.whole, c.whole) << c.mag;
    EXPECT_EQ(r.frac, c.frac) << c.mag;
    expectSame(c.mag, c.d);
  }
}

TEST(Decimal, FastDigitsEqualTheExactExpansion) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> scale(-12, 12);
  for (int n = 0; n < 20000; ++n) {
    const int d = n % 9;
    // Listing values are mostly floats widened to double.
    const double wide = std::ldexp(unit(rng), scale(rng) * 3);
    expectSame(static_cast<double>(static_cast<float>(wide)), d);
    expectSame(wide, d);
    // Values that sit on or next to a half of the last decimal.
    const double half = (std::floor(unit(rng) * 1e4) + 0.5) / std::pow(10.0, d);
    expectSame(half, d);
    expectSame(std::nextafter(half, 0.0), d);
    expectSame(std::nextafter(half, 1e9), d);
  }
  for (double big : {1e15, 123456789012.5, 1e300, 4.5e18}) expectSame(big, 2);
  for (double tiny : {1e-300, 5e-324, 4.9e-7}) expectSame(tiny, 6);
}

// The edges of the 128-bit range: magnitudes next to 2^52 and 2^53 and
// down to 2^-80, every number of decimals up to 20, and halves there.
TEST(Decimal, EdgesOfTheIntegerRange) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.5, 1.0);
  for (int e : {53, 52, 51, 30, 1, 0, -1, -20, -60, -69, -70, -71, -74, -80}) {
    for (int d = 0; d <= 20; ++d) {
      for (int n = 0; n < 20; ++n) expectSame(std::ldexp(unit(rng), e), d);
      expectSame(std::ldexp(1.0, e), d);
      expectSame(std::nextafter(std::ldexp(1.0, e), 0.0), d);
    }
  }
  for (int d = 0; d <= 19; ++d) expectSame(std::ldexp(1.0, -d - 1) * 3.0, d);
}

}  // namespace
}  // namespace korvel
