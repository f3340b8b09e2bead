#pragma once
// Punched coordinate cards must read back as the molecule they came from:
// a coordinate that does not fit its F10.5 field would be punched as
// asterisks and lost.
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Stops the run (status 4) with a message naming the first atom whose
// coordinates cannot be punched in F10.5 fields, on the listing unit iout
// and the console. `what` names the cards about to be punched.
void requirePunchable(State& st, int32_t iout, const char* what);

}  // namespace korvel
