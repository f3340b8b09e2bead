#pragma once
#include <string>

#include "format/run_files.h"
#include "model/state.h"

namespace korvel {

// Writes the banner, clears the state, connects the run files and stores
// the unit numbers.
void startRun(State& st);

// Connects the run files to memory instead of the current directory: the
// deck read from the given text, the listing, punch, coordinate and error
// files and the console kept in memory (no scratch file), and stores the
// unit numbers as startRun does. For callers that run korvel's stages in
// process (korvel-prep's stage-1 check, the deck fuzzer).
void connectInMemory(State& st, const std::string& deck);

// The job loop: stage 1, then stages 2 and 3 as the stage selector asks,
// until a stage-1 condition ends the run (thrown as RunEnd).
void jobLoop(State& st);

// The whole run: start, job loop, files closed on every end. Returns the
// exit status; messages of a run-ending error go to the console.
int runProgram(State& st);

}  // namespace korvel
