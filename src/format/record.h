#pragma once
// The record formatter: every card the program reads and every line it
// writes is laid out by a format text such as "(30A2,I5,I2,I3,I1,I1,I3)".
// Supported: Iw, Fw.d, Aw, nX, nH Hollerith texts, quoted texts, '/',
// repeat counts, nested groups and reversion, on input and on output.
// Each format text is parsed once and kept in a cache.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/table.h"

namespace korvel {

class InputFile;
class OutputFile;

// A value handed to a write.
class Val {
 public:
  enum class Kind { Int, Real, Text };

  Val(int v) : kind_(Kind::Int), i_(v) {}
  Val(short v) : kind_(Kind::Int), i_(v) {}
  Val(long v) : kind_(Kind::Int), i_(v) {}
  Val(long long v) : kind_(Kind::Int), i_(v) {}
  Val(float v) : kind_(Kind::Real), d_(static_cast<double>(v)) {}
  Val(double v) : kind_(Kind::Real), d_(v) {}
  Val(const char* s) : kind_(Kind::Text), s_(s) {}
  Val(std::string_view s) : kind_(Kind::Text), s_(s) {}
  Val(const std::string& s) : kind_(Kind::Text), s_(s) {}
  Val(const Word2& w) : kind_(Kind::Text), s_(w.c, 2) {}

  Kind kind() const { return kind_; }
  long long asInt() const { return i_; }
  double asReal() const { return d_; }
  const std::string& asText() const { return s_; }

 private:
  Kind kind_;
  long long i_ = 0;
  double d_ = 0.0;
  std::string s_;
};

// A destination of a read.
class Ref {
 public:
  enum class Kind { Int32, Int16, Real, Text };

  Ref(int32_t& v) : kind_(Kind::Int32), p_(&v) {}
  Ref(int16_t& v) : kind_(Kind::Int16), p_(&v) {}
  Ref(float& v) : kind_(Kind::Real), p_(&v) {}
  Ref(Word2& w) : kind_(Kind::Text), p_(w.c), len_(2) {}
  Ref(char* text, int len) : kind_(Kind::Text), p_(text), len_(len) {}

  Kind kind() const { return kind_; }
  void* ptr() const { return p_; }
  int len() const { return len_; }

 private:
  Kind kind_;
  void* p_;
  int len_ = 0;
};

// ---- Writing -------------------------------------------------------------

// The lines a write produces (without line ends). Pure; used by write().
std::vector<std::string> formatLines(std::string_view format, std::span<const Val> values);

void write(OutputFile& out, std::string_view format, std::span<const Val> values);
inline void write(OutputFile& out, std::string_view format,
                  std::initializer_list<Val> values = {}) {
  write(out, format, std::span<const Val>(values.begin(), values.size()));
}

// ---- Reading -------------------------------------------------------------

// Reads one or more whole records into the destinations. The end of the
// file, or a field that cannot be read, ends the run with a console
// message naming the file and the record (RunEnd, non-zero status).
void read(InputFile& in, std::string_view format, std::span<const Ref> items);
inline void read(InputFile& in, std::string_view format, std::initializer_list<Ref> items) {
  read(in, format, std::span<const Ref>(items.begin(), items.size()));
}

// As read(), but returns false (storing nothing) when the file is at its
// end before the first record: the heading read of a job.
bool readOrEnd(InputFile& in, std::string_view format, std::span<const Ref> items);
inline bool readOrEnd(InputFile& in, std::string_view format, std::initializer_list<Ref> items) {
  return readOrEnd(in, format, std::span<const Ref>(items.begin(), items.size()));
}

// Free-format (list-directed) read: values separated by blanks or commas,
// taken from as many records as needed; an empty list passes over one
// record. Integer destinations need integer values.
void readFree(InputFile& in, std::span<const Ref> items);
inline void readFree(InputFile& in, std::initializer_list<Ref> items) {
  readFree(in, std::span<const Ref>(items.begin(), items.size()));
}

}  // namespace korvel
