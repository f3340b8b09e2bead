#pragma once
// The end of stage 1: every energy term of the initial geometry with its
// table, the re-punched leading cards of the job and the initial steric
// energy summary.
#include <cstdint>

#include "model/state.h"
#include "stages/stages.h"

namespace korvel {

// Print level of the energy tables from the job's print option and its
// initial-energy flag: 0 none, 1 short, 2 and above full. A job whose
// constants are incomplete (init raised) prints its tables in full unless
// its print option is 1.
int32_t energyPrintLevel(int32_t iprint, int32_t init);

// Punches the header, option, connected-atom and attached-atom cards of
// the job on the punch unit, so that they read back as the same job (with
// the initial-energy flag as it stands after the constants were assigned).
void punchLeadingCards(State& st, const JobCards& job);

// Computes the energy terms, re-punches the leading cards, stores the
// total in blank.energy, prints the summary and sets link: 2 to go on to
// the minimization, 1 when the job asks only for the initial energy.
void initialEnergy(State& st, const JobCards& job, int32_t& link);

}  // namespace korvel
