#pragma once
// Stopping the run on SIGTERM, SIGINT or SIGHUP. The handler only notes
// the signal; the run stops at the next record boundary (before a line is
// written or a card is read, and between the stages of a job), so every
// run file ends with complete lines. The run then ends with status
// 128 + the signal number and a console message.
namespace korvel {

// Installs the handlers. Only the program's entry does this: a second
// signal of the same kind, arriving while the run is still on its way to
// a record boundary, ends the process at once.
void catchInterrupts();

// Ends the run (RunEnd with status 128 + signal) when a signal is pending.
void stopIfInterrupted();

}  // namespace korvel
