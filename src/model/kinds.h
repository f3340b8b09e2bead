#pragma once
// The named values of two small codes the energy terms branch on: the
// class of an atom pair in the pair table (bnd.ipair) and the kind of a
// torsion's constant set (omeg.icon and the set's V1).
#include <cstdint>

namespace korvel {

// ---------------------------------------------------------------------
// Pair classes. ipair holds, for every pair i < k, how the two atoms are
// related through the bonds, plus 10 m when their two types form special
// van der Waals pair m (hbvdw, read from db-vdw.klv):
//   1 bonded, 3 the 1,3 pair (both bonded to one atom), 4 the 1,4 pair,
//   5 any other pair; 10 m + 4 and 10 m + 5 the special ones.
// The van der Waals and charge terms take the pairs of class 4 and more,
// the stretching term the bonded ones.
namespace pair_class {

inline constexpr int16_t kBonded = 1;
inline constexpr int16_t kOneThree = 3;
inline constexpr int16_t kOneFour = 4;
inline constexpr int16_t kFarther = 5;
// The step between special pairs in a stored class.
inline constexpr int16_t kSpecialStep = 10;

// The relation of the two atoms through the bonds (1, 3, 4 or 5).
constexpr int relation(int code) { return code % kSpecialStep; }
// The special van der Waals pair of the two atoms' types, 0 for none.
constexpr int specialPair(int code) { return code / kSpecialStep; }
// The class stored for a pair of the given relation and special pair m.
constexpr int16_t withSpecialPair(int relation, int m) {
  return static_cast<int16_t>(kSpecialStep * m + relation);
}

constexpr bool isBonded(int code) { return code == kBonded; }
// Whether the pair has van der Waals (and charge) energy: a 1,4 pair or
// one farther apart, special or not.
constexpr bool interacts(int code) { return code >= kOneFour; }
// Whether an interacting pair counts in the 1,4 part of the van der
// Waals energy.
constexpr bool isOneFour(int code) { return relation(code) == kOneFour; }

}  // namespace pair_class

// ---------------------------------------------------------------------
// Torsion kinds. omeg.icon(t) is the constant set of torsion t, 0 when it
// has none (it is listed as linear and costs nothing). A set whose V1 is
// 100 or more is not a Fourier series but the restraint that holds a
// driven dihedral at its target: the driver stores V1 = 300 for the
// first driven dihedral and 400 for the second. The test holds for the
// minimizer's halved constants too (150 and 200).
namespace torsion_kind {

inline constexpr int32_t kNoConstants = 0;
inline constexpr float kRestraintFrom = 100.0f;
inline constexpr float kRestraint1 = 300.0f;
inline constexpr float kRestraint2 = 400.0f;

constexpr bool hasConstants(int32_t set) { return set != kNoConstants; }
// Whether a set with this V1 (stored or halved) is a restraint.
constexpr bool isRestraint(float v1) { return !(v1 < kRestraintFrom); }
// Whether a restraint set with this stored V1 holds the first driven
// dihedral (else the second).
constexpr bool isFirstRestraint(float storedV1) { return storedV1 <= kRestraint1; }

}  // namespace torsion_kind

}  // namespace korvel
