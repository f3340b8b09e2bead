#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Stage 3: the final geometry (connectivity, coordinates with the bonded
// atoms, centre of mass and moments, symmetry and restrictions), every
// energy term recomputed at the final geometry, the final steric energy
// summary and the closing line of the job. Sets link to 1 (next job), or
// to 2 while the dihedral driver has further points.
void ce3(State& st, int32_t& link);

}  // namespace korvel
