#pragma once
// Listing pieces that stage 1 and the final report print alike.
#include "energy/energy.h"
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

// Stops the run (status 4) with a message naming the term, and the atom
// most likely at fault, when an energy term is not a finite number: such
// a total would be printed and minimized as if it were an energy.
void requireFiniteEnergy(State& st, const EnergyTerms& t);

// The steric energy summary (total and every term) under the heading of
// the given format, then the dipole line when bond dipoles count.
void printEnergySummary(State& st, const char* format, const EnergyTerms& t);

}  // namespace korvel
