// The run files: input files of card images, output files of lines, the
// driver's scratch file, and the table of connected units.
#include "format/files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "model/interrupt.h"
#include "model/run_end.h"

namespace korvel {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Splits a text into lines: a line ends at '\n', a '\r' before it is
// dropped, and a last line without a line end still counts.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The reason the C library gives for the last failure, when it gives one.
std::string reason(int err) {
  return err != 0 ? std::string(": ") + std::strerror(err) : std::string();
}

[[noreturn]] void cannotWrite(const std::string& name, int err) {
  throw RunEnd(kStatusReadError, "korvel: cannot write to " + quoted(name) + reason(err));
}

// A text that is read as lines of cards must have line feeds for line
// ends (a carriage return before one is dropped) and no byte-order mark:
// a file whose lines end with carriage returns alone would be one long
// card, and a mark would shift the first card by three columns.
void checkLineEnds(const std::string& name, const std::string& text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    throw RunEnd(kStatusReadError,
                 "korvel: " + quoted(name) +
                     " begins with a UTF-8 byte-order mark; save it as plain text without one");
  }
  if (text.find('\r') != std::string::npos && text.find('\n') == std::string::npos) {
    throw RunEnd(kStatusReadError,
                 "korvel: " + quoted(name) +
                     " has lines that end with a carriage return alone; line ends must be line feeds (with or without a carriage return before them)");
  }
}

[[noreturn]] void notConnected(int unit, const char* how) {
  throw RunEnd(kStatusStop,
               "korvel: unit " + std::to_string(unit) + " is not connected for " + how);
}

}  // namespace

// ---- InputFile -------------------------------------------------------------

InputFile InputFile::open(const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  std::string text;
  bool ok = fp != nullptr;
  if (ok) {
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
    ok = std::ferror(fp) == 0;  // a directory opens but cannot be read
    std::fclose(fp);
  }
  if (!ok) {
    throw RunEnd(kStatusReadError, "korvel: cannot open " + quoted(path) + " for reading");
  }
  checkLineEnds(path, text);
  return fromText(path, text);
}

InputFile InputFile::fromText(const std::string& name, const std::string& text) {
  InputFile f;
  f.name_ = name;
  f.lines_ = splitLines(text);
  f.endsWithLineEnd_ = text.empty() || text.back() == '\n';
  return f;
}

bool InputFile::next(std::string& record) {
  stopIfInterrupted();
  if (pos_ >= lines_.size()) return false;
  record = lines_[pos_++];
  return true;
}

// ---- OutputFile ------------------------------------------------------------

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr) {
    throw RunEnd(kStatusReadError, "korvel: cannot open " + quoted(path) + " for writing");
  }
  auto f = std::make_unique<OutputFile>();
  f->name_ = path;
  f->fp_ = fp;
  f->owned_ = true;
  return f;
}

std::unique_ptr<OutputFile> OutputFile::console() {
  auto f = std::make_unique<OutputFile>();
  f->name_ = "console";
  f->fp_ = stdout;
  return f;
}

std::unique_ptr<OutputFile> OutputFile::memory(const std::string& name) {
  auto f = std::make_unique<OutputFile>();
  f->name_ = name;
  f->inMemory_ = true;
  return f;
}

std::unique_ptr<OutputFile> OutputFile::discard(const std::string& name) {
  auto f = std::make_unique<OutputFile>();
  f->name_ = name;
  f->inMemory_ = true;
  f->discard_ = true;
  return f;
}

// A destructor must not throw: a file still open here is one that the
// run never closed on purpose, and its failure has no one to report to.
OutputFile::~OutputFile() {
  if (!closed_ && owned_ && fp_ != nullptr) std::fclose(fp_);
}

void OutputFile::put(const std::string& line) {
  if (closed_) {
    throw RunEnd(kStatusStop, "korvel: write to " + quoted(name_) + " after it was closed");
  }
  stopIfInterrupted();
  if (discard_) return;
  if (inMemory_) {
    lines_.push_back(line);
    return;
  }
  errno = 0;
  const bool ok = std::fwrite(line.data(), 1, line.size(), fp_) == line.size() &&
                  std::fputc('\n', fp_) != EOF &&
                  // Console lines go out at once so that they keep their
                  // order with the messages that end the run.
                  (owned_ || std::fflush(fp_) == 0) && std::ferror(fp_) == 0;
  if (!ok) fail(errno);
}

// After a failed write the file is given up: it is closed without a
// further report, so the failure is told once.
void OutputFile::fail(int err) {
  if (owned_ && fp_ != nullptr) std::fclose(fp_);
  fp_ = nullptr;
  closed_ = true;
  cannotWrite(name_, err);
}

void OutputFile::flush() {
  if (fp_ == nullptr) return;
  errno = 0;
  if (std::fflush(fp_) != 0 || std::ferror(fp_) != 0) fail(errno);
}

void OutputFile::close() {
  if (closed_) return;
  closed_ = true;
  if (fp_ == nullptr) return;
  std::FILE* fp = fp_;
  fp_ = nullptr;
  errno = 0;
  bool ok = std::fflush(fp) == 0 && std::ferror(fp) == 0;
  int err = errno;
  if (owned_) {
    errno = 0;
    if (std::fclose(fp) != 0 && ok) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) cannotWrite(name_, err);
}

// ---- ScratchFile -----------------------------------------------------------

std::unique_ptr<ScratchFile> ScratchFile::create(const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "w+b");
  if (fp == nullptr) {
    throw RunEnd(kStatusReadError, "korvel: cannot open " + quoted(path) + " for writing");
  }
  auto f = std::make_unique<ScratchFile>();
  f->name_ = path;
  f->fp_ = fp;
  return f;
}

ScratchFile::~ScratchFile() {
  if (fp_ != nullptr) std::fclose(fp_);
}

// A record written makes the file end after it, as on any sequential file:
// records that stood beyond it are no longer readable.
void ScratchFile::writeRecord(const std::vector<std::uint8_t>& bytes) {
  if (fp_ == nullptr) {
    throw RunEnd(kStatusStop, "korvel: write to " + quoted(name_) + " after it was closed");
  }
  stopIfInterrupted();
  const std::uint64_t n = bytes.size();
  errno = 0;
  // A seek is required between a read and a write; it also writes out
  // what is buffered, so it can be the call that meets a full disk.
  bool ok = std::fseek(fp_, 0, SEEK_CUR) == 0 && std::fwrite(&n, sizeof n, 1, fp_) == 1 &&
            (n == 0 || std::fwrite(bytes.data(), 1, bytes.size(), fp_) == bytes.size()) &&
            std::ferror(fp_) == 0;
  if (!ok) fail(errno);
  end_ = std::ftell(fp_);
}

std::vector<std::uint8_t> ScratchFile::readRecord() {
  if (fp_ == nullptr) {
    throw RunEnd(kStatusStop, "korvel: read from " + quoted(name_) + " after it was closed");
  }
  std::fseek(fp_, 0, SEEK_CUR);  // required between a write and a read
  const long at = std::ftell(fp_);
  std::uint64_t n = 0;
  if (at >= end_ || std::fread(&n, sizeof n, 1, fp_) != 1) {
    throw RunEnd(kStatusReadError, "korvel: unexpected end of file in " + quoted(name_) +
                                       " after record " + std::to_string(record_));
  }
  const long bodyStart = at + static_cast<long>(sizeof n);
  if (n > static_cast<std::uint64_t>(end_ - bodyStart)) {
    throw RunEnd(kStatusReadError, "korvel: read error in " + quoted(name_) + ", record " +
                                       std::to_string(record_ + 1) + ": record is cut short");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  if (n > 0 && std::fread(bytes.data(), 1, bytes.size(), fp_) != bytes.size()) {
    throw RunEnd(kStatusReadError, "korvel: read error in " + quoted(name_) + ", record " +
                                       std::to_string(record_ + 1) + ": record is cut short");
  }
  ++record_;
  return bytes;
}

// The records written must reach the file before they are read back.
void ScratchFile::rewind() {
  if (fp_ == nullptr) return;
  errno = 0;
  if (std::fflush(fp_) != 0 || std::ferror(fp_) != 0) fail(errno);
  std::fseek(fp_, 0, SEEK_SET);
  record_ = 0;
}

// As for an output file, a failed write gives the file up, told once.
void ScratchFile::fail(int err) {
  std::fclose(fp_);
  fp_ = nullptr;
  cannotWrite(name_, err);
}

void ScratchFile::close() {
  if (fp_ == nullptr) return;
  std::FILE* fp = fp_;
  fp_ = nullptr;
  errno = 0;
  bool ok = std::fflush(fp) == 0 && std::ferror(fp) == 0;
  int err = errno;
  errno = 0;
  if (std::fclose(fp) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) cannotWrite(name_, err);
}

std::string cardPlace(const InputFile& in, long record) {
  return "\"" + in.name() + "\", record " + std::to_string(record);
}

// ---- Units -----------------------------------------------------------------

void Units::connectInput(int unit, InputFile file) {
  inputs_.insert_or_assign(unit, std::move(file));
}

void Units::connectOutput(int unit, std::unique_ptr<OutputFile> file) {
  outputs_.insert_or_assign(unit, std::move(file));
}

void Units::connectScratch(int unit, std::unique_ptr<ScratchFile> file) {
  scratch_.insert_or_assign(unit, std::move(file));
}

InputFile& Units::in(int unit) {
  auto it = inputs_.find(unit);
  if (it == inputs_.end()) notConnected(unit, "input");
  return it->second;
}

OutputFile& Units::out(int unit) {
  auto it = outputs_.find(unit);
  if (it == outputs_.end()) notConnected(unit, "output");
  return *it->second;
}

ScratchFile& Units::scratch(int unit) {
  auto it = scratch_.find(unit);
  if (it == scratch_.end()) notConnected(unit, "unformatted records");
  return *it->second;
}

void Units::closeOutput(int unit) {
  auto it = outputs_.find(unit);
  if (it == outputs_.end()) return;
  it->second->close();
  outputs_.erase(it);
}

std::vector<std::string> Units::closeAll() {
  std::vector<std::string> failures;
  const auto attempt = [&](auto& file) {
    try {
      file->close();
    } catch (const RunEnd& e) {
      failures.emplace_back(e.what());
    }
  };
  for (auto& [unit, file] : outputs_) attempt(file);
  for (auto& [unit, file] : scratch_) attempt(file);
  return failures;
}

}  // namespace korvel
