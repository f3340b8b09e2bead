// Fuzz target: the readers of the ten parameter databases.
//
// Input: the first byte chooses the database (modulo 10, in the order of
// kFiles below), the rest is its text. The text is written under the
// database's name into a scratch directory that holds the shipped copies
// of the others, and the database's own reader runs on it. Any end of the
// run is acceptable except a crash, a sanitizer report, an exception
// other than the run's own ends, or an end that the program counts as its
// own defect.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "forcefield/databases.h"
#include "forcefield/kbond.h"
#include "forcefield/komega.h"
#include "forcefield/ktheta.h"
#include "model/run_end.h"
#include "model/state.h"

namespace {

using namespace korvel;

const char* const kFiles[] = {kAtomTypeFile, kSpecialPairFile, kStretchFile,  kCorrectionFile,
                              kBendFile,     kBend4File,       kBend3File,    kOutOfPlaneFile,
                              kTorsionFile,  kTorsion4File};

void readDatabase(State& st, int which) {
  int32_t n = 0;
  switch (which) {
    case 0: readAtomTypes(st); break;
    case 1: readSpecialPairs(st); break;
    case 2: readStretchFile(st, n); break;
    case 3: readCorrectionFile(st, n); break;
    case 4:
    case 5:
    case 6: readBendDatabase(st, kFiles[which]); break;
    case 7: readOutOfPlaneDatabase(st); break;
    default: readTorsionDatabase(st, kFiles[which]); break;
  }
}

std::filesystem::path scratchDir;

void removeScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path shm = "/dev/shm";
  const fs::path base = fs::is_directory(shm) ? shm : fs::temp_directory_path();
  const fs::path dir = base / ("korvel_fuzz_databases_" + std::to_string(getpid()));
  fs::create_directories(dir);
  scratchDir = dir;
  std::atexit(removeScratchDir);
  for (const char* name : kFiles) {
    fs::copy_file(fs::path(KORVEL_SOURCE_DIR "/params") / name, dir / name,
                  fs::copy_options::overwrite_existing);
  }
  if (chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int which = data[0] % 10;
  {
    std::ofstream f(kFiles[which], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  // One state for all runs: the readers only fill tables, and a fresh
  // state of this size per run would cost more than the reading.
  static State st;
  zparam(st);
  try {
    readDatabase(st, which);
  } catch (const RunEnd& end) {
    if (end.status() == kStatusInternal) {
      std::fprintf(stderr, "%s\n", end.what());
      std::abort();
    }
  }
  return 0;
}
