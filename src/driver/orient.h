#pragma once
// Orientation of the molecule: a chosen atom (or midpoint) to the origin,
// a second on a coordinate axis, a third in a coordinate plane, turns of
// the whole molecule or of a group of atoms about that axis, and a final
// translation. The dihedral driver uses the same routine in a mode of its
// own to turn the group beyond a driven bond.
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Rotation mask: one flag per atom, 1 = the atom turns.
using RotationMask = Table<int16_t, kMaxAtoms>;

// Permutes the coordinate axes of every atom: the old x, y and z go to
// positions p, q and r of the new (x, y, z). (p, q, r) is a permutation of
// (1, 2, 3).
void assign(State& st, int p, int q, int r);

// Turns every masked atom by `angle` degrees about coordinate axis `axis`
// (1, 2, 3 for x, y, z). About z: (x, y) -> (x cos + y sin, y cos - x sin);
// x and y are done by permuting the axes so that the turn is about z.
void rotate(State& st, int axis, float angle, const RotationMask& mask);

// Stage 1's orientation (mode = ncalc: 2 or 3 list, 4 also punch) with its
// orientation card and angle cards, or the driver's turn of the group
// irot(1..nrot) by `turn` degrees about the bond idh(2)-idh(3) (mode -1,
// no cards).
void orient(State& st, int32_t inp, int32_t iout, int32_t ipun, int32_t mode);

}  // namespace korvel
