#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Stage 2: minimizes the steric energy, punches a title card and the
// minimized coordinates on the punch file and the coordinate file, and
// sets link to 3 (the final report follows), or to 1 when the dihedral
// driver has ended the job.
//
// The coordinate file is connected once for the whole run and is only
// flushed here, never closed: every pass through this stage (each job,
// each driven conformation) adds its coordinates after those of the
// passes before, in order.
void ce2(State& st, int32_t& link);

// The coordinate cards of the molecule, two atoms to a card pair, the
// last odd atom on a card of its own marked "LAST"; written to the
// coordinate file and to the punch file.
void punchCoordinates(State& st);

}  // namespace korvel
