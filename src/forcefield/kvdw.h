#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Completes the van der Waals constants of a job: applies the nv van der
// Waals cards of the deck, copies radius and epsilon by type into the
// working tables and checks that every atom has a radius. Errors raise
// init to 1.
void kvdw(State& st, int32_t nv, int32_t inp, int32_t iout, int32_t& init);

}  // namespace korvel
