#pragma once
// The parameter databases: plain-text files in the current directory, read
// afresh whenever a job needs them and closed again at once.
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/files.h"
#include "format/record.h"
#include "format/run_files.h"
#include "model/state.h"

namespace korvel {

// Reads "db-atm.klv" into the atom-type table, the van der Waals constants
// by type and the linear and trigonal class lists.
void readAtomTypes(State& st);

// Reads "db-vdw.klv" into the special van der Waals pairs.
void readSpecialPairs(State& st);

// One database file, read record by record. Normally the file is opened
// and read here, afresh for every job, and closed at once.
//
// A process that runs many jobs on databases that do not change (the
// deck fuzzing harness) may keep the readings instead: the first reading
// of each file records the bytes that every read stores, and each later
// reading stores the same bytes again without opening the file, so the
// tables come out exactly as a reading of the file leaves them. A reading
// that ends the run is not kept.
//
// Checked readings (korvel itself) still open and read every file for
// every job, but replay the kept reading when the file's text is the one
// it was made from: the formatted reads, not the file, are what a job's
// databases cost, and the same text read through the same formats stores
// the same bytes. A file whose text has changed is read through the
// formatter again and its new reading kept.
class DatabaseFile {
 public:
  explicit DatabaseFile(const std::string& path);
  ~DatabaseFile();
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  // A formatted record (or records), as read() of format/record.h.
  void read(std::string_view format, std::span<const Ref> items);
  void read(std::string_view format, std::initializer_list<Ref> items) {
    read(format, std::span<const Ref>(items.begin(), items.size()));
  }
  // Values in free format, as readFree() of format/record.h.
  void readFree(std::span<const Ref> items);
  // Where the record last read is, for messages.
  std::string place() const;

 private:
  template <class Read>
  void take(std::span<const Ref> items, Read readFromFile);

  std::string path_;
  std::unique_ptr<InputFile> in_;                      // null when replaying
  const std::vector<std::string>* replay_ = nullptr;   // the kept reading
  std::size_t next_ = 0;                               // reads taken so far
  std::vector<std::string> recording_;
};

// Keeps every database reading from now on for replay (true), or reads
// the files afresh again and forgets the kept readings (false).
void keepDatabaseReadings(bool keep);

// Keeps every database reading from now on and replays it while the
// file's text stays the one it was made from (checked readings, above);
// keepDatabaseReadings(false) ends it.
void keepCheckedDatabaseReadings();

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
  // The next parameter record.
  void read(std::string_view format, std::initializer_list<Ref> items) { file_.read(format, items); }

 private:
  DatabaseFile file_;
  int count_ = 0;
};

// Empties the parameter work area.
void zparam(State& st);

}  // namespace korvel
