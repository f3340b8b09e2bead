#include "main/run.h"

#include <cstdio>
#include <fstream>

#include "format/record.h"
#include "model/interrupt.h"
#include "model/run_end.h"
#include "stages/ce2.h"
#include "stages/ce3.h"
#include "stages/stages.h"

namespace korvel {

namespace {

// The deck is created empty when it is missing, so that a run without
// one ends normally at its first header read.
InputFile openDeck() {
  {
    std::ifstream probe(kDeckFile);
    if (!probe) std::ofstream create(kDeckFile);
  }
  return InputFile::open(kDeckFile);
}

}  // namespace

void startRun(State& st) {
  auto console = OutputFile::console();
  // Free-format output of a text: one blank, then the text.
  console->put(" ***** korvel *****");
  st.units.connectOutput(kConsole, std::move(console));

  clcom(st);

  st.units.connectInput(5, openDeck());
  st.units.connectOutput(16, OutputFile::create(kListingFile));
  st.units.connectOutput(7, OutputFile::create(kPunchFile));
  st.units.connectOutput(kCoordUnit, OutputFile::create(kCoordFile));
  st.units.connectOutput(kErrorUnit, OutputFile::create(kErrorFile));
  st.units.connectScratch(12, ScratchFile::create(kScratchFile));

  st.blank.inp = 5;
  st.blank.iout = 16;
  st.blank.ipun = 7;
  st.ddrive.iscr = 12;
}

void connectInMemory(State& st, const std::string& deck) {
  st.units.connectOutput(kConsole, OutputFile::memory("console"));
  st.units.connectInput(5, InputFile::fromText(kDeckFile, deck));
  st.units.connectOutput(16, OutputFile::memory(kListingFile));
  st.units.connectOutput(7, OutputFile::memory(kPunchFile));
  st.units.connectOutput(kCoordUnit, OutputFile::memory(kCoordFile));
  st.units.connectOutput(kErrorUnit, OutputFile::memory(kErrorFile));
  st.blank.inp = 5;
  st.blank.iout = 16;
  st.blank.ipun = 7;
  st.ddrive.iscr = 12;
}

void jobLoop(State& st) {
  for (;;) {
    int32_t link = 1;
    stopIfInterrupted();
    ce1(st, link);
    while (link == 2 || link == 3) {
      stopIfInterrupted();
      if (link == 2) {
        ce2(st, link);
      } else {
        ce3(st, link);
      }
    }
  }
}

int runProgram(State& st) {
  int status = kStatusNormal;
  try {
    startRun(st);
    jobLoop(st);
  } catch (const RunEnd& end) {
    status = end.status();
    if (end.what()[0] != '\0') {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", end.what());
    }
  } catch (const std::exception& e) {
    // Anything else is a defect of the program; the files written so far
    // are still closed cleanly.
    status = kStatusInternal;
    std::fflush(stdout);
    std::fprintf(stderr, "korvel: internal error: %s\n", e.what());
  }
  // A file that cannot be closed has lost lines: the run cannot count as
  // a success, and the message names the file.
  for (const std::string& failure : st.units.closeAll()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", failure.c_str());
    if (status == kStatusNormal) status = kStatusReadError;
  }
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && status == kStatusNormal) {
    std::fprintf(stderr, "korvel: cannot write to the console (standard output)\n");
    status = kStatusReadError;
  }
  return status;
}

}  // namespace korvel
