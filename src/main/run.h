#pragma once
#include <string>

#include "format/run_files.h"
#include "model/state.h"

namespace korvel {

// Writes the banner, clears the state, connects the run files and stores
// the unit numbers.
void startRun(State& st);

// The job loop: stage 1, then stages 2 and 3 as the stage selector asks,
// until a stage-1 condition ends the run (thrown as RunEnd).
void jobLoop(State& st);

// The whole run: start, job loop, files closed on every end. Returns the
// exit status; messages of a run-ending error go to the console.
int runProgram(State& st);

}  // namespace korvel
