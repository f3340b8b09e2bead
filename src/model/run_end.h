#pragma once
// A condition that ends the whole run: the normal ends of the job loop
// (status 0, usually no message) and the errors that stop the program
// (a read error, a missing database, a deck that breaks a capacity).
// Thrown wherever it is detected and caught once in main, which closes
// the run files cleanly and returns the status.
#include <stdexcept>
#include <string>

namespace korvel {

class RunEnd : public std::runtime_error {
 public:
  RunEnd(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Exit statuses of the run.
inline constexpr int kStatusNormal = 0;
inline constexpr int kStatusReadError = 2;   // bad field, end of file, missing file
inline constexpr int kStatusCapacity = 3;    // a deck or database breaks a table
inline constexpr int kStatusStop = 4;        // a stop message of a routine
inline constexpr int kStatusInternal = 5;    // a defect of the program itself

// A deck or database that would overflow a table: refused before anything
// is stored, with a message naming the file and the record.
[[noreturn]] void refuseCapacity(const std::string& where, const std::string& what);

}  // namespace korvel
