#pragma once
// The run files: sequential input files of card images, output files of
// lines, and the driver's scratch file of unformatted records.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// A sequential input file read record by record. The whole file is taken
// into memory when it is opened; records are numbered from 1 for messages.
class InputFile {
 public:
  // Opens a file for reading; a file that cannot be opened ends the run
  // with a message naming it (RunEnd, non-zero status). So does a file
  // whose lines end with carriage returns alone, or one that begins with
  // a UTF-8 byte-order mark: either would be misread card by card.
  static InputFile open(const std::string& path);
  // An input file held in memory (tests, built decks).
  static InputFile fromText(const std::string& name, const std::string& text);

  // Next record, without its line end; false at the end of the file.
  bool next(std::string& record);
  bool atEnd() const { return pos_ >= lines_.size(); }
  const std::string& name() const { return name_; }
  // Number of the record last read (0 before the first).
  long record() const { return static_cast<long>(pos_); }

  // True when the record last read is the last one of the file and no
  // line end follows it: a file cut short may have lost the rest of it.
  bool recordUnended() const { return !endsWithLineEnd_ && pos_ == lines_.size() && pos_ > 0; }
  // Database files are written whole by their makers; on them a field
  // that runs past the end of an unended last record is refused instead
  // of being read as blanks.
  void refuseCutLastRecord() { refuseCut_ = true; }
  bool refusesCutLastRecord() const { return refuseCut_; }
  // True when the two hold the same text (the same records, and a line
  // end after the last one or not in both).
  bool sameText(const InputFile& other) const {
    return endsWithLineEnd_ == other.endsWithLineEnd_ && lines_ == other.lines_;
  }

 private:
  std::string name_;
  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
  bool endsWithLineEnd_ = true;
  bool refuseCut_ = false;
};

// Where a card is, for messages: "input_temp.kl", record 12
std::string cardPlace(const InputFile& in, long record);

// A sequential output file of lines. Lines are written as they come and
// flushed when the file is closed, so a run that ends keeps every line.
// Every write and the close are checked: a file that cannot take its
// lines (a full disk, a device error) ends the run with a message naming
// it. A pending interrupt stops the run before a line is written, so the
// file ends with a complete line.
class OutputFile {
 public:
  OutputFile() = default;
  // Creates (or replaces) the file.
  static std::unique_ptr<OutputFile> create(const std::string& path);
  // The console.
  static std::unique_ptr<OutputFile> console();
  // Collects lines in memory (tests).
  static std::unique_ptr<OutputFile> memory(const std::string& name);
  // Drops every line, and write() skips formatting them: for a reading of
  // the cards whose listing nobody reads (korvel-run cutting a deck into
  // its jobs), where formatting the numbers would be most of the cost.
  static std::unique_ptr<OutputFile> discard(const std::string& name);
  bool discards() const { return discard_; }
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void put(const std::string& line);
  void flush();
  // Flushes and closes; a failure ends the run (RunEnd) naming the file.
  // A second close does nothing.
  void close();
  const std::string& name() const { return name_; }
  // Lines written so far (memory files only).
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  [[noreturn]] void fail(int err);

  std::string name_;
  std::FILE* fp_ = nullptr;
  bool owned_ = false;
  bool inMemory_ = false;
  bool discard_ = false;
  bool closed_ = false;
  std::vector<std::string> lines_;
};

// The driver's scratch file: records of machine values that only the
// program itself writes and reads back. Each record is stored as its byte
// length followed by its bytes.
class ScratchFile {
 public:
  ScratchFile() = default;
  static std::unique_ptr<ScratchFile> create(const std::string& path);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void writeRecord(const std::vector<std::uint8_t>& bytes);
  // Reads the next record; the end of the file ends the run (RunEnd).
  std::vector<std::uint8_t> readRecord();
  void rewind();
  // A failure to write out what is buffered ends the run (RunEnd).
  void close();

 private:
  [[noreturn]] void fail(int err);

  std::string name_;
  std::FILE* fp_ = nullptr;
  long record_ = 0;  // records read since the last rewind
  long end_ = 0;     // byte offset of the end of the last record written
};

// The connected units of the run, by unit number.
class Units {
 public:
  void connectInput(int unit, InputFile file);
  void connectOutput(int unit, std::unique_ptr<OutputFile> file);
  void connectScratch(int unit, std::unique_ptr<ScratchFile> file);

  InputFile& in(int unit);
  OutputFile& out(int unit);
  ScratchFile& scratch(int unit);
  bool hasOutput(int unit) const { return outputs_.count(unit) != 0; }
  // Closes an output unit (its lines are kept); a later write to it is an
  // error of the program.
  void closeOutput(int unit);
  // Flushes and closes every output and scratch file. The units stay
  // connected (the lines of memory files stay readable); a later write to
  // one of them is an error of the program. Every file is closed even when
  // one fails; the messages of the failures are returned, first failure
  // first (empty when all went well).
  std::vector<std::string> closeAll();

 private:
  std::map<int, InputFile> inputs_;
  std::map<int, std::unique_ptr<OutputFile>> outputs_;
  std::map<int, std::unique_ptr<ScratchFile>> scratch_;
};

}  // namespace korvel
