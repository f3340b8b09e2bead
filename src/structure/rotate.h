#pragma once
// Turns of the whole molecule or of a masked set of atoms about a
// coordinate axis, and the permutation of the coordinate axes those turns
// are built on. Used by the coordinate options and by the orientation and
// dihedral driver.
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

}  // namespace korvel
