#include "format/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace korvel {

Decimal exactDecimal(double mag, int d) {
  int exp2 = 0;
  std::frexp(mag, &exp2);
  int exact = mag == 0.0 ? 0 : std::max(0, 53 - exp2);
  exact = std::max(exact, d + 1);
  // At most 309 digits before the point and 1126 after it.
  char buf[1600];
  std::snprintf(buf, sizeof buf, "%.*f", exact, mag);
  const std::string digits(buf);

  const std::size_t point = digits.find('.');
  Decimal r{digits.substr(0, point), digits.substr(point + 1)};
  std::string& whole = r.whole;
  std::string& frac = r.frac;
  const bool roundUp = frac[static_cast<std::size_t>(d)] >= '5';
  frac.resize(static_cast<std::size_t>(d));
  if (roundUp) {
    int i = d - 1;
    for (; i >= 0; --i) {
      if (frac[static_cast<std::size_t>(i)] == '9') {
        frac[static_cast<std::size_t>(i)] = '0';
      } else {
        ++frac[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) {
      int j = static_cast<int>(whole.size()) - 1;
      for (; j >= 0; --j) {
        if (whole[static_cast<std::size_t>(j)] == '9') {
          whole[static_cast<std::size_t>(j)] = '0';
        } else {
          ++whole[static_cast<std::size_t>(j)];
          break;
        }
      }
      if (j < 0) whole.insert(whole.begin(), '1');
    }
  }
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
  const std::string digits(buf, res.ptr);
  const std::size_t point = digits.find('.');
  if (point == std::string::npos) return {digits, std::string()};
  return {digits.substr(0, point), digits.substr(point + 1)};
}

}  // namespace korvel
