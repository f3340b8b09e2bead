#pragma once
// Crystal coordinates: the atom positions of a deck given as fractions of
// the cell edges are converted in place to Cartesian coordinates in A.
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Reads the cell card from unit inp, converts every atom's coordinates,
// lists them on unit iout and, when the card asks, punches them on unit
// ipun. The frame has b along +y, a in the xy plane at the angle gamma
// from b (on the side of positive x) and c above the xy plane.
//
// A cell that no three edges can form (an angle of 0 or 180 degrees, or
// three angles that do not close) is refused with a message naming the
// card, before anything is converted.
void crystl(State& st, int32_t inp, int32_t iout, int32_t ipun);

}  // namespace korvel
