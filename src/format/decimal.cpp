#include "format/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace korvel {

namespace {

// Adds one unit of the last digit to a string of decimal digits; true when
// the carry runs out of the front (every digit was 9 and is now 0).
bool addOne(std::string& digits) {
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// "123.456" into its digits before and after the point (none after when
// there is no point).
Decimal split(const std::string& digits) {
  const std::size_t point = digits.find('.');
  if (point == std::string::npos) return {digits, std::string()};
  return {digits.substr(0, point), digits.substr(point + 1)};
}

}  // namespace

Decimal exactDecimal(double mag, int d) {
  int exp2 = 0;
  std::frexp(mag, &exp2);
  int exact = mag == 0.0 ? 0 : std::max(0, 53 - exp2);
  exact = std::max(exact, d + 1);
  // At most 309 digits before the point and 1126 after it.
  char buf[1600];
  std::snprintf(buf, sizeof buf, "%.*f", exact, mag);
  Decimal r = split(buf);
  std::string& whole = r.whole;
  std::string& frac = r.frac;
  const bool roundUp = frac[static_cast<std::size_t>(d)] >= '5';
  frac.resize(static_cast<std::size_t>(d));
  if (roundUp && addOne(frac) && addOne(whole)) whole.insert(whole.begin(), '1');
  return r;
}

Decimal roundedDecimal(double mag, int d) {
  // An exact half: mag * 10^d = n + 1/2, i.e. mag = odd / 2^(d+1) (mag is
  // a binary fraction, so the factor 5^d must cancel into the odd
  // numerator). The scaling by a power of two is exact.
  const double t = std::ldexp(mag, d + 1);
  if (t == std::floor(t) && std::fmod(t, 2.0) == 1.0) return exactDecimal(mag, d);
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::fixed, d);
  if (res.ec != std::errc()) return exactDecimal(mag, d);
  return split(std::string(buf, res.ptr));
}

}  // namespace korvel
