#include "format/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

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
  // mag = m 2^e with m a 53-bit integer, so mag 10^d = m 10^d 2^e exactly:
  // with P = m 10^d in 128 bits and e = -k, the rounded value is
  // floor(P / 2^k + 1/2) = (P + 2^(k-1)) >> k, halves up. Magnitudes whose
  // product does not fit (beyond about 2^53 or below 2^-70) take the
  // exact expansion.
  using u128 = unsigned __int128;
  if (d < 0 || d > 19) return exactDecimal(mag, d);
  int exp2 = 0;
  const double f = std::frexp(mag, &exp2);
  const int k = 53 - exp2;
  if (k < 1 || k > 126) return exactDecimal(mag, d);
  const auto m = static_cast<uint64_t>(std::ldexp(f, 53));
  uint64_t ten = 1;
  for (int i = 0; i < d; ++i) ten *= 10;
  const u128 p = static_cast<u128>(m) * ten;  // below 2^117
  const u128 n = (p + (static_cast<u128>(1) << (k - 1))) >> k;
  // n / 10^d below 2^53 / 1 < 2^64 since mag < 2^53.
  const auto whole = static_cast<uint64_t>(n / ten);
  const auto frac = static_cast<uint64_t>(n % ten);
  Decimal r;
  r.whole = std::to_string(whole);
  r.frac.assign(static_cast<std::size_t>(d), '0');
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, frac);
  const auto len = static_cast<std::size_t>(res.ptr - buf);
  if (len > 0 && frac != 0) r.frac.replace(static_cast<std::size_t>(d) - len, len, buf, len);
  return r;
}

}  // namespace korvel
