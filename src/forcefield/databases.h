#pragma once
// The parameter databases: plain-text files in the current directory, read
// afresh whenever a job needs them and closed again at once.
#include <span>
#include <string>

#include "format/files.h"
#include "format/record.h"
#include "model/state.h"

namespace korvel {

inline constexpr const char* kAtomTypeFile = "db-atm.klv";
inline constexpr const char* kSpecialPairFile = "db-vdw.klv";
inline constexpr const char* kStretchFile = "db-str.klv";
inline constexpr const char* kCorrectionFile = "db-cor.klv";
inline constexpr const char* kBendFile = "db-ben.klv";
inline constexpr const char* kBend4File = "db-ben4.klv";
inline constexpr const char* kBend3File = "d-ben3.klv";
inline constexpr const char* kOutOfPlaneFile = "db-out.klv";
inline constexpr const char* kTorsionFile = "db-tor.klv";
inline constexpr const char* kTorsion4File = "db-tor4.zp4";

// Reads "db-atm.klv" into the atom-type table, the van der Waals constants
// by type and the linear and trigonal class lists.
void readAtomTypes(State& st);

// Reads "db-vdw.klv" into the special van der Waals pairs.
void readSpecialPairs(State& st);

// A counted database file: record 1 holds the number of parameter records
// (and, for some files, further values in free format), record 2 is a
// heading, then come the records. Opening reads the count and skips the
// heading; a count above the capacity of the table the records go to is
// refused with a message naming the file, and so is a count below zero.
// A last record cut short by the end of the file is refused when read.
class CountedFile {
 public:
  // extra: further values on the count record.
  CountedFile(const std::string& path, int capacity, std::span<const Ref> extra = {});
  // Number of parameter records to read.
  int count() const { return count_; }
  InputFile& in() { return in_; }

 private:
  InputFile in_;
  int count_ = 0;
};

// Empties the parameter work area.
void zparam(State& st);

}  // namespace korvel
