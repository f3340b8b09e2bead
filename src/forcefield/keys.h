#pragma once
// Integer type keys under which constants are stored and looked up.
#include <cstdint>

namespace korvel {

// Angle key: centre type in the middle.
inline int32_t kang(int32_t a, int32_t b, int32_t c) { return 10000 * a + 100 * b + c; }

// Torsion key a-b-c-d.
inline int32_t four(int32_t a, int32_t b, int32_t c, int32_t d) {
  return 1000000 * a + 10000 * b + 100 * c + d;
}

// Pair key of two types as given.
inline int32_t pairKey(int32_t t1, int32_t t2) { return 100 * t1 + t2; }

}  // namespace korvel
