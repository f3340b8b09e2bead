#pragma once
// Orientation of the molecule: a chosen atom (or midpoint) to the origin,
// a second on a coordinate axis, a third in a coordinate plane, turns of
// the whole molecule or of a group of atoms about that axis, and a final
// translation. The dihedral driver uses the same routine in a mode of its
// own to turn the group beyond a driven bond.
#include <cstdint>

#include "model/state.h"
#include "structure/rotate.h"

namespace korvel {

// Stage 1's orientation (mode = ncalc: 2 or 3 list, 4 also punch) with its
// orientation card and angle cards, or the driver's turn of the group
// irot(1..nrot) by `turn` degrees about the bond idh(2)-idh(3) (mode -1,
// no cards).
void orient(State& st, int32_t inp, int32_t iout, int32_t ipun, int32_t mode);

}  // namespace korvel
