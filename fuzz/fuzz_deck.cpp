// Fuzz target: the input deck read through stage 1 (cards, structure,
// parameter assignment, initial energy and its report), with the shipped
// parameter databases.
//
// The input is the deck. The run files are kept in memory, and the
// databases are read once and replayed for every later input (the same
// bytes stored in the same tables, without reading the files through the
// formatter again, which otherwise takes most of each execution); the
// database readers themselves are the subject of fuzz_databases. Any end of
// the run is acceptable (a refused deck, a stop, the end of the deck)
// except a crash, a sanitizer report, an exception other than the run's
// own ends, or an end that the program counts as its own defect.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "forcefield/databases.h"
#include "format/files.h"
#include "main/run.h"
#include "model/run_end.h"
#include "model/state.h"
#include "stages/stages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The databases are read from the current directory.
  if (chdir(KORVEL_SOURCE_DIR "/params") != 0) {
    std::perror("korvel fuzz_deck: " KORVEL_SOURCE_DIR "/params");
    std::abort();
  }
  korvel::keepDatabaseReadings(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  // One state for all runs, cleared as at the start of a run.
  static auto* const st = new State;
  clcom(*st);
  st->units = Units{};
  const std::string deck(reinterpret_cast<const char*>(data), size);
  connectInMemory(*st, deck);
  try {
    // Stage 1 of every job up to the first that goes on to stage 2, at
    // most a few jobs.
    for (int job = 0; job < 4; ++job) {
      int32_t link = 1;
      ce1(*st, link);
      if (link != 1) break;
    }
  } catch (const RunEnd& end) {
    if (end.status() == kStatusInternal) {
      std::fprintf(stderr, "%s\n", end.what());
      std::abort();
    }
  }
  return 0;
}
