// CPU time of korvel's minimization alone, job by job, for a deck of many
// jobs (bench/nci_vs_rdkit.py). Each job's cards are read by stage 1 as
// korvel reads them (initial geometry, constants, initial energy); only
// the minimizer (davejr) is timed, by the thread's CPU clock; the final
// report follows untimed, so that the next job starts as in a run. The
// run files stay in memory; the databases are read once from the given
// directory.
//
//   korvel_minimize_times DECK PARAMS_DIR
//
// Prints one line per job: job number, atoms, minimizer passes, CPU
// seconds of the minimization, final steric energy.
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "forcefield/databases.h"
#include "format/files.h"
#include "format/run_files.h"
#include "main/run.h"
#include "minimize/minimize.h"
#include "model/run_end.h"
#include "model/state.h"
#include "stages/ce3.h"
#include "stages/stages.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvel_minimize_times DECK PARAMS_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "korvel_minimize_times: cannot read the deck '%s'\n", argv[1]);
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::filesystem::current_path(argv[2]);
  korvel::keepDatabaseReadings(true);

  auto st = std::make_unique<korvel::State>();
  korvel::connectInMemory(*st, text.str());
  int job = 0;
  try {
    for (;;) {
      int32_t link = 1;
      korvel::ce1(*st, link);
      ++job;
      if (link != 2 || st->ddrive.idrive != 0) {
        std::fprintf(stderr, "korvel_minimize_times: job %d is not a plain minimization; skipped\n", job);
        continue;
      }
      int32_t iters = 0;
      const double t0 = cpuSeconds();
      korvel::davejr(*st, iters);
      const double t1 = cpuSeconds();
      std::printf("%d %d %d %.6f %.4f\n", job, st->atoms.natoms, iters, t1 - t0,
                  static_cast<double>(st->blank.energy));
      link = 3;
      korvel::ce3(*st, link);
      // Fresh listing and punch files for every job, so that a long deck
      // does not pile up its listings in memory.
      using korvel::OutputFile;
      st->units.connectOutput(korvel::kConsole, OutputFile::memory("console"));
      st->units.connectOutput(16, OutputFile::memory(korvel::kListingFile));
      st->units.connectOutput(7, OutputFile::memory(korvel::kPunchFile));
      st->units.connectOutput(korvel::kCoordUnit, OutputFile::memory(korvel::kCoordFile));
      st->units.connectOutput(korvel::kErrorUnit, OutputFile::memory(korvel::kErrorFile));
    }
  } catch (const korvel::RunEnd& end) {
    if (end.status() != korvel::kStatusNormal) {
      std::fprintf(stderr, "korvel_minimize_times: job %d: %s\n", job + 1, end.what());
      return 1;
    }
  }
  return 0;
}
