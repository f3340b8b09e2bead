#pragma once
// The dihedral driver: steps one or two dihedral angles through a series
// of values and has the molecule minimized at each, with the driven
// dihedrals held near their values by restraint terms of their own.
#include <cstdint>

#include "model/state.h"

namespace korvel {

// icode below -1: set-up and first point of option 2 (rigid turns);
// 0: set-up and first point of option 1; 1 or more: the next point;
// -1: put back the driven torsions' own constant sets.
// On return from a set-up or next point, link is 2 when a point is ready
// to be minimized and 1 when the series is over or was stopped.
void driver(State& st, int32_t& icode, int32_t& link);

// The dihedral a-b-c-d in degrees, (-180, 180], as the driver measures it.
float measureDihedral(const State& st, int32_t a, int32_t b, int32_t c, int32_t d);

}  // namespace korvel
