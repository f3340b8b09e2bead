#pragma once
// One pair of a centre's bonded atoms as the angle terms of an atom step
// read it: the angle the pair forms, its unpacked code and its constants
// in internal units, looked up once per minimization (angle_centres.h)
// instead of at every step.
#include <cstdint>

namespace korvel::minimize {

struct AnglePairTerm {
  // The angle's number in the angle list (0: the list holds none for the
  // pair; -1: a number past the list's end, refused when it is met).
  int32_t n = 0;
  // The angle's code: stretch-bend flag, out-of-plane entry, the two
  // bonds whose deviations the stretch-bend term sums.
  int32_t nsb = 0, nopb = 0, b1 = 0, b2 = 0;
  // The slots of the two bonded atoms among the centre's (anglePair).
  int32_t a = 0, b = 0;
  float kb = 0.0f, ksb = 0.0f;  // bending and stretch-bend
  float kopb = 0.0f;            // out-of-plane bending of entry nopb
  double tzero = 0.0;           // natural angle, radians
};

}  // namespace korvel::minimize
