#pragma once
// The group of atoms that turns with atom d when the dihedral a-b-c-d is
// turned about its b-c bond: the atoms reached from c through the bond
// table without going back over the b-c bond.
#include <cstdint>

#include "model/state.h"

namespace korvel {

inline constexpr int kMaxGroup = 32;

// Walks the bond table from c = idh(3), away from b = idh(2), as deep as
// the group reaches, and stores the atoms met in walk order in
// irot(1..nrot).
// A group of more than 32 atoms writes its message on unit iout and stops
// the run.
void group(State& st, int32_t iout);

// True when atoms b and c are bonded and the bond lies in a ring: c can be
// reached from b through the bond table without the b-c bond itself. No
// group of atoms can then be turned rigidly about it, since the walk from
// c comes back round the ring to b's side.
bool bondInRing(const State& st, int32_t b, int32_t c);

}  // namespace korvel
