#pragma once
// Listing pieces that stage 1 and the final report print alike.
#include "model/state.h"

namespace korvel {

// The job title on a new page, with the formula words under it.
void printTitle(State& st);
// The connected-atom lists and, when there are any, the attached pairs.
void printConnectivity(State& st);
// One heading line, then the three coefficient lines of symmetry pair j.
void printSymmetryHeading(State& st);
void printSymmetryPair(State& st, int j);
// The restricted atoms with their flags.
void printRestrictions(State& st);

}  // namespace korvel
