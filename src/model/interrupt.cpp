#include "model/interrupt.h"

#include <csignal>
#include <string>

#include "model/run_end.h"

namespace korvel {

namespace {

volatile std::sig_atomic_t pending = 0;

extern "C" void onSignal(int signal) { pending = signal; }

const char* signalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace

void catchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted system calls resume, so no write is cut short by the
  // signal; the handler gives way to the default action after one use.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

void stopIfInterrupted() {
  const int s = pending;
  if (s == 0) return;
  throw RunEnd(128 + s, std::string("korvel: run interrupted by ") + signalName(s) +
                            "; the run files end with the last complete line");
}

}  // namespace korvel
