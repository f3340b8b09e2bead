#pragma once
#include <string>

#include "model/state.h"

namespace korvel {

// Names of the run files in the current directory.
inline constexpr const char* kDeckFile = "input_temp.kl";
inline constexpr const char* kListingFile = "output.kl";
inline constexpr const char* kPunchFile = "outxyz.kl";
inline constexpr const char* kCoordFile = "xyz_temp.kl";
inline constexpr const char* kErrorFile = "errout.kl";
inline constexpr const char* kScratchFile = "unit12.kl";

// Unit numbers of the run files that routines address directly.
inline constexpr int kConsole = 6;
inline constexpr int kCoordUnit = 8;
inline constexpr int kErrorUnit = 9;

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
