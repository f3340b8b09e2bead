// Fuzz target: the record formatter, reading and writing.
//
// Input: line 1 is a format text, line 2 lists the destinations of a read
// (i a 32-bit integer, s a 16-bit integer, f a real, a/b/c a text of 1, 2
// or 3 characters), the remaining lines are the card images. The cards
// are read with the format (fixed fields) and as free-format values; the
// values read are then written back with the same format. Any outcome is
// acceptable except a crash, a sanitizer report or a line of output that
// holds a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/files.h"
#include "format/record.h"
#include "model/run_end.h"

namespace {

using namespace korvel;

struct Destinations {
  std::vector<int32_t> i32;
  std::vector<int16_t> i16;
  std::vector<float> real;
  std::vector<std::string> text;
  std::vector<char> kinds;
  std::vector<Ref> refs;

  explicit Destinations(const std::string& spec) {
    constexpr std::size_t kMaxItems = 200;
    for (char k : spec) {
      if (kinds.size() == kMaxItems) break;
      if (k == 'i' || k == 's' || k == 'f' || k == 'a' || k == 'b' || k == 'c') kinds.push_back(k);
    }
    // Sized first, so that the references taken below stay valid.
    i32.resize(kinds.size());
    i16.resize(kinds.size());
    real.resize(kinds.size());
    text.resize(kinds.size());
    for (std::size_t n = 0; n < kinds.size(); ++n) {
      switch (kinds[n]) {
        case 'i': refs.emplace_back(i32[n]); break;
        case 's': refs.emplace_back(i16[n]); break;
        case 'f': refs.emplace_back(real[n]); break;
        default: {
          const int len = kinds[n] - 'a' + 1;
          text[n].assign(static_cast<std::size_t>(len), ' ');
          refs.emplace_back(text[n].data(), len);
        }
      }
    }
  }

  std::vector<Val> values() const {
    std::vector<Val> v;
    for (std::size_t n = 0; n < kinds.size(); ++n) {
      switch (kinds[n]) {
        case 'i': v.emplace_back(i32[n]); break;
        case 's': v.emplace_back(i16[n]); break;
        case 'f': v.emplace_back(real[n]); break;
        default: v.emplace_back(text[n]);
      }
    }
    return v;
  }
};

std::string nextLine(const std::string& s, std::size_t& pos) {
  const std::size_t end = s.find('\n', pos);
  std::string line = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  pos = end == std::string::npos ? s.size() : end + 1;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0;
  const std::string format = nextLine(input, pos);
  Destinations dest(nextLine(input, pos));
  const std::string cards = input.substr(pos);

  try {
    InputFile in = InputFile::fromText("cards", cards);
    read(in, format, dest.refs);
    readOrEnd(in, format, dest.refs);
  } catch (const RunEnd&) {
  }
  try {
    InputFile in = InputFile::fromText("cards", cards);
    readFree(in, dest.refs);
  } catch (const RunEnd&) {
  }
  try {
    for (const std::string& line : formatLines(format, dest.values())) {
      if (line.find('\n') != std::string::npos) std::abort();
    }
    auto out = OutputFile::memory("lines");
    write(*out, format, dest.values());
  } catch (const RunEnd&) {
  }
  return 0;
}
