#include "format/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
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
  // mag = m 2^-k with m a 53-bit integer (from the bits of a normal
  // double), so mag 10^d = m 10^d 2^-k exactly: with P = m 10^d in 128
  // bits, the rounded value is floor(P / 2^k + 1/2) = (P + 2^(k-1)) >> k,
  // halves up. Magnitudes whose product does not fit (2^52 and above, below
  // about 2^-73, subnormals) take the exact expansion.
  using u128 = unsigned __int128;
  static constexpr auto kTen = [] {
    std::array<uint64_t, 20> t{};
    uint64_t v = 1;
    for (uint64_t& x : t) {
      x = v;
      v *= 10;  // wraps after the last one, unused
    }
    return t;
  }();
  if (d < 0 || d > 19) return exactDecimal(mag, d);
  const auto bits = std::bit_cast<uint64_t>(mag);
  const auto biased = static_cast<int>(bits >> 52);  // mag is not negative
  const uint64_t fraction = bits & ((1ULL << 52) - 1);
  const uint64_t ten = kTen[static_cast<std::size_t>(d)];
  uint64_t whole = 0, frac = 0;
  if (biased != 0 || fraction != 0) {
    // mag = (2^52 + fraction) 2^(biased - 1075).
    const int k = 1075 - biased;
    if (biased == 0 || k < 1 || k > 126) return exactDecimal(mag, d);
    const u128 p = static_cast<u128>(fraction | (1ULL << 52)) * ten;  // below 2^117
    const u128 n = (p + (static_cast<u128>(1) << (k - 1))) >> k;
    if ((n >> 64) == 0) {
      whole = static_cast<uint64_t>(n) / ten;
      frac = static_cast<uint64_t>(n) % ten;
    } else {
      // mag below 2^52, so the whole part fits 64 bits.
      whole = static_cast<uint64_t>(n / ten);
      frac = static_cast<uint64_t>(n % ten);
    }
  }
  char buf[24];
  Decimal r;
  r.whole.assign(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
  r.frac.assign(static_cast<std::size_t>(d), '0');
  if (frac != 0) {
    const auto len = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, frac).ptr - buf);
    r.frac.replace(static_cast<std::size_t>(d) - len, len, buf, len);
  }
  return r;
}

}  // namespace korvel
