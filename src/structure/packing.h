#pragma once
// Packed atom-tuple codes and the pair slot of the triangular pair table.
//
// An angle or a torsion is stored as one 32-bit integer that holds four
// atom numbers of 0..210 in base 211, so whole angles and torsions can be
// compared, searched and sorted as single integers.
#include <cstdint>

namespace korvel {

inline constexpr int32_t kCodeBase = 211;
inline constexpr int32_t kCodeBase2 = 44521;     // 211^2
inline constexpr int32_t kCodeBase3 = 9393931;   // 211^3

// 9393931*a + 44521*b + 211*c + d. Every atom number must be 0..210; a
// molecule that would need a larger one is refused (RunEnd, capacity
// status) with a message naming the tuple, since such a code would
// silently stand for a different tuple.
int32_t ipack(int32_t a, int32_t b, int32_t c, int32_t d);

// The four atom numbers of a code made by ipack.
void unpack(int32_t code, int32_t& a, int32_t& b, int32_t& c, int32_t& d);

// 1-based slot of atom pair (i, k), i < k, in the pair class table: the
// pairs are stored row by row, all partners of atom 1 in increasing
// order, then those of atom 2, and so on. Every reader of ipair uses this
// with the smaller atom first.
inline constexpr int32_t pairSlot(int32_t i, int32_t k, int32_t natoms) {
  return (i - 1) * (natoms - 1) - i * (i - 1) / 2 + k - 1;
}

}  // namespace korvel
