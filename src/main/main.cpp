// korvel: batch molecular mechanics. Reads the deck "input_temp.kl" in the
// current directory and writes the listing, punch and coordinate files
// beside it. No arguments, no environment.
#include <memory>

#include "main/run.h"
#include "model/interrupt.h"

int main() {
  korvel::catchInterrupts();
  auto st = std::make_unique<korvel::State>();
  return korvel::runProgram(*st);
}
