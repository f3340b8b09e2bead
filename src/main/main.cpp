// korvel: batch molecular mechanics. Reads the deck "input_temp.kl" in the
// current directory and writes the listing, punch and coordinate files
// beside it. No arguments, no environment.
#include <memory>

#include "forcefield/databases.h"
#include "main/run.h"
#include "model/interrupt.h"

int main() {
  korvel::catchInterrupts();
  // Every job reads the databases afresh; where a file's text is the one
  // an earlier job read, its formatted reading is replayed.
  korvel::keepCheckedDatabaseReadings();
  auto st = std::make_unique<korvel::State>();
  return korvel::runProgram(*st);
}
