#pragma once
// Decimal digits of a non-negative double rounded to d decimals, halves
// away from zero (the rounding of the listing's F edit descriptor).
#include <string>

namespace korvel {

// The digits before the point ("0" for values below 1) and exactly d
// digits after it. mag must be finite and not negative.
struct Decimal {
  std::string whole;
  std::string frac;
};

// From the exact decimal expansion of mag: a double m * 2^-k has exactly k
// decimals, so printing it with k decimals is exact (glibc prints the
// exact expansion) and the rounding is decided on the digits alone. Slow
// for small magnitudes (about 50 digits are produced).
Decimal exactDecimal(double mag, int d);

// The same digits, fast: mag * 10^d formed exactly in 128-bit integers
// and rounded there; magnitudes beyond that range (2^52 and above, below
// about 2^-73, subnormals) and d above 19 are left to exactDecimal.
Decimal roundedDecimal(double mag, int d);

}  // namespace korvel
