// The run files: input files of card images, output files of lines, the
// driver's scratch file, and the table of connected units.
#include "format/files.h"

#include <cstring>
#include <utility>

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
  return fromText(path, text);
}

InputFile InputFile::fromText(const std::string& name, const std::string& text) {
  InputFile f;
  f.name_ = name;
  f.lines_ = splitLines(text);
  return f;
}

bool InputFile::next(std::string& record) {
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

OutputFile::~OutputFile() { close(); }

void OutputFile::put(const std::string& line) {
  if (closed_) {
    throw RunEnd(kStatusStop, "korvel: write to " + quoted(name_) + " after it was closed");
  }
  if (inMemory_) {
    lines_.push_back(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), fp_);
  std::fputc('\n', fp_);
  // Console lines go out at once so that they keep their order with the
  // messages that end the run.
  if (!owned_) std::fflush(fp_);
}

void OutputFile::flush() {
  if (fp_ != nullptr) std::fflush(fp_);
}

void OutputFile::close() {
  if (closed_) return;
  closed_ = true;
  if (fp_ == nullptr) return;
  if (owned_) {
    std::fclose(fp_);
  } else {
    std::fflush(fp_);
  }
  fp_ = nullptr;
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

ScratchFile::~ScratchFile() { close(); }

// A record written makes the file end after it, as on any sequential file:
// records that stood beyond it are no longer readable.
void ScratchFile::writeRecord(const std::vector<std::uint8_t>& bytes) {
  if (fp_ == nullptr) {
    throw RunEnd(kStatusStop, "korvel: write to " + quoted(name_) + " after it was closed");
  }
  std::fseek(fp_, 0, SEEK_CUR);  // required between a read and a write
  const std::uint64_t n = bytes.size();
  bool ok = std::fwrite(&n, sizeof n, 1, fp_) == 1 &&
            (n == 0 || std::fwrite(bytes.data(), 1, bytes.size(), fp_) == bytes.size());
  if (!ok) throw RunEnd(kStatusReadError, "korvel: cannot write to " + quoted(name_));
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

void ScratchFile::rewind() {
  if (fp_ == nullptr) return;
  std::fflush(fp_);
  std::fseek(fp_, 0, SEEK_SET);
  record_ = 0;
}

void ScratchFile::close() {
  if (fp_ == nullptr) return;
  std::fclose(fp_);
  fp_ = nullptr;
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

void Units::closeAll() {
  for (auto& [unit, file] : outputs_) file->close();
  for (auto& [unit, file] : scratch_) file->close();
}

}  // namespace korvel
