// The record formatter: parsing of format texts, the output editor and the
// card reader.
//
// A format text is parsed once into a tree of items and kept in a cache
// keyed by its text. Reading and writing share one interpreter that walks
// the tree and hands every item to a cursor (the line being built, or the
// card being read); the interpreter owns the rules that are common to both
// directions: repeat counts, groups, stopping at the first data descriptor
// that finds the list used up, and reversion.
#include "format/record.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "format/decimal.h"
#include "format/files.h"
#include "model/run_end.h"

namespace korvel {

namespace {

// ---- Parsed formats --------------------------------------------------------

struct Item {
  enum class Kind { I, F, A, X, Text, Slash, Group };
  Kind kind = Kind::Text;
  int repeat = 1;
  int w = 0;  // field width; the count of an X item
  int d = 0;  // decimals of an F item
  std::string text;          // Hollerith or quoted text
  std::vector<Item> items;   // group contents
};

bool isData(const Item& it) {
  return it.kind == Item::Kind::I || it.kind == Item::Kind::F || it.kind == Item::Kind::A;
}

bool containsData(const std::vector<Item>& items, std::size_t from) {
  for (std::size_t i = from; i < items.size(); ++i) {
    if (isData(items[i])) return true;
    if (items[i].kind == Item::Kind::Group && containsData(items[i].items, 0)) return true;
  }
  return false;
}

struct Format {
  std::string source;
  std::vector<Item> items;
  // Where the format resumes when it is exhausted with list items left:
  // the last group directly inside the outer parentheses, else the start.
  std::size_t revert = 0;
  bool revertHasData = false;
};

// An error in a format text or in the use of a format is a defect of the
// program, not of its input.
[[noreturn]] void formatDefect(std::string_view format, const std::string& what) {
  throw RunEnd(kStatusStop, "korvel: format \"" + std::string(format) + "\": " + what);
}

class Parser {
 public:
  static constexpr int kMaxWidth = 255;
  static constexpr int kMaxDepth = 16;

  explicit Parser(std::string_view src) : s_(src) {}

  Format parse() {
    Format f;
    f.source = std::string(s_);
    skipBlanks();
    if (!take('(')) fail("it must begin with '('");
    f.items = list();
    if (!take(')')) fail("missing ')'");
    skipBlanks();
    if (p_ != s_.size()) fail("text after the closing ')'");
    for (std::size_t i = 0; i < f.items.size(); ++i) {
      if (f.items[i].kind == Item::Kind::Group) f.revert = i;
    }
    f.revertHasData = containsData(f.items, f.revert);
    return f;
  }

 private:
  // Items up to (not including) the ')' that closes the list. Commas and
  // blanks between items are separators and may be left out.
  std::vector<Item> list() {
    std::vector<Item> items;
    for (;;) {
      skipSeparators();
      if (p_ >= s_.size()) fail("missing ')'");
      if (s_[p_] == ')') return items;
      items.push_back(item());
    }
  }

  Item item() {
    Item it;
    char c = s_[p_];
    if (c == '/') {
      ++p_;
      it.kind = Item::Kind::Slash;
      return it;
    }
    if (c == '\'') {
      it.kind = Item::Kind::Text;
      it.text = quoted();
      return it;
    }
    int count = -1;
    if (isDigit(c)) count = number();
    skipBlanks();
    if (p_ >= s_.size()) fail("unfinished item");
    c = upper(s_[p_]);
    if (c == 'H') {
      if (count <= 0) fail("a Hollerith text needs its length before H");
      ++p_;
      if (p_ + static_cast<std::size_t>(count) > s_.size()) fail("Hollerith text runs past the end");
      it.kind = Item::Kind::Text;
      it.text = std::string(s_.substr(p_, static_cast<std::size_t>(count)));
      p_ += static_cast<std::size_t>(count);
      return it;
    }
    if (c == 'X') {
      ++p_;
      it.kind = Item::Kind::X;
      it.w = count < 0 ? 1 : count;
      if (it.w > kMaxWidth) fail("X count outside 1.." + std::to_string(kMaxWidth));
      return it;
    }
    if (count == 0) fail("a repeat count must be at least 1");
    it.repeat = count < 0 ? 1 : count;
    if (c == '(') {
      ++p_;
      // The program's formats nest groups two or three deep; a bound keeps
      // the recursive parse and the walks over the groups off the stack's end.
      if (++depth_ > kMaxDepth) fail("groups nested deeper than " + std::to_string(kMaxDepth));
      it.kind = Item::Kind::Group;
      it.items = list();
      if (!take(')')) fail("missing ')'");
      --depth_;
      return it;
    }
    if (c == 'I' || c == 'A' || c == 'F') {
      ++p_;
      it.kind = c == 'I' ? Item::Kind::I : c == 'A' ? Item::Kind::A : Item::Kind::F;
      if (p_ >= s_.size() || !isDigit(s_[p_])) fail(std::string("a width must follow ") + c);
      it.w = number();
      if (it.w == 0 || it.w > kMaxWidth) fail("field width outside 1.." + std::to_string(kMaxWidth));
      if (it.kind == Item::Kind::F) {
        if (!take('.') || p_ >= s_.size() || !isDigit(s_[p_])) fail("F needs the form Fw.d");
        it.d = number();
        if (it.d >= it.w) fail("F needs fewer decimals than its width");
      }
      return it;
    }
    fail(std::string("unknown item '") + s_[p_] + "'");
  }

  std::string quoted() {
    ++p_;  // opening apostrophe
    std::string text;
    for (;;) {
      if (p_ >= s_.size()) fail("unclosed quoted text");
      char c = s_[p_++];
      if (c != '\'') {
        text += c;
      } else if (p_ < s_.size() && s_[p_] == '\'') {
        text += '\'';  // a doubled apostrophe stands for one
        ++p_;
      } else {
        return text;
      }
    }
  }

  int number() {
    long n = 0;
    while (p_ < s_.size() && isDigit(s_[p_])) {
      n = n * 10 + (s_[p_++] - '0');
      if (n > 100000) fail("number too large");
    }
    return static_cast<int>(n);
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
  bool take(char c) {
    skipBlanks();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void skipBlanks() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  void skipSeparators() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == ',')) ++p_;
  }
  [[noreturn]] void fail(const std::string& what) {
    formatDefect(s_, what + " (at character " + std::to_string(p_ + 1) + ")");
  }

  std::string_view s_;
  std::size_t p_ = 0;
  int depth_ = 0;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Parsed formats by text. Elements of an unordered_map keep their address
// when the map grows, so the references handed out stay valid for the one
// read or write that asked for them. The program's formats are a few
// hundred fixed texts; should the cache ever hold far more than that it is
// emptied, which is safe because no read or write is under way while a
// format is looked up.
const Format& parsedFormat(std::string_view text) {
  static std::unordered_map<std::string, Format, TextHash, std::equal_to<>> cache;
  constexpr std::size_t kMaxCached = 4096;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  if (cache.size() >= kMaxCached) cache.clear();
  Format f = Parser(text).parse();
  return cache.emplace(std::string(text), std::move(f)).first->second;
}

// ---- The interpreter ---------------------------------------------------------

// Items one transfer may carry out. The program's largest transfers take a
// few thousand; a format whose nested repeat counts multiply beyond this
// (say 999(999(999X))) would build lines or skip columns by the billion.
constexpr long kMaxSteps = 1000000;

struct Steps {
  const Format& f;
  long done = 0;
  void take() {
    if (++done > kMaxSteps) {
      formatDefect(f.source, "one transfer takes more than " + std::to_string(kMaxSteps) +
                                 " items");
    }
  }
};

// Walks the items; returns false when a data descriptor finds the list used
// up (the end of the transfer), true when the items are exhausted.
template <class Cursor>
bool runItems(const std::vector<Item>& items, std::size_t from, Cursor& c, Steps& steps) {
  for (std::size_t i = from; i < items.size(); ++i) {
    const Item& it = items[i];
    steps.take();
    switch (it.kind) {
      case Item::Kind::Group:
        for (int r = 0; r < it.repeat; ++r) {
          if (!runItems(it.items, 0, c, steps)) return false;
        }
        break;
      case Item::Kind::I:
      case Item::Kind::F:
      case Item::Kind::A:
        for (int r = 0; r < it.repeat; ++r) {
          if (!c.more()) return false;
          steps.take();
          c.data(it);
        }
        break;
      case Item::Kind::X:
        c.skip(it.w);
        break;
      case Item::Kind::Text:
        c.text(it.text);
        break;
      case Item::Kind::Slash:
        c.nextRecord();
        break;
    }
  }
  return true;
}

template <class Cursor>
void runFormat(const Format& f, Cursor& c) {
  std::size_t from = 0;
  Steps steps{f};
  while (runItems(f.items, from, c, steps)) {
    if (!c.more()) return;
    if (!f.revertHasData) {
      formatDefect(f.source, "list items are left but the format has no data descriptor for them");
    }
    c.nextRecord();
    from = f.revert;
  }
}

std::string describe(const Item& it) {
  switch (it.kind) {
    case Item::Kind::I: return std::string(1, 'I').append(std::to_string(it.w));
    case Item::Kind::A: return std::string(1, 'A').append(std::to_string(it.w));
    case Item::Kind::F:
      return std::string(1, 'F').append(std::to_string(it.w)).append(1, '.').append(
          std::to_string(it.d));
    default: return "item";
  }
}

// ---- Output fields -----------------------------------------------------------

std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

// Iw: the digits of v with its sign (right-justified in the field by the
// caller).
std::string editInteger(long long v) {
  unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
  std::string s = std::to_string(mag);
  if (v < 0) s.insert(s.begin(), '-');
  return s;
}

// Fw.d: the exact decimal value of x rounded to d decimals, halves away
// from zero (format/decimal.h), right-justified in the field by the
// caller.
std::string editReal(double x, int w, int d) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  // A zero of either sign prints without a sign; any other negative value
  // keeps its minus even when it rounds to zero.
  const bool negative = x < 0;
  Decimal digits = roundedDecimal(std::fabs(x), d);
  std::string& whole = digits.whole;
  const std::string& frac = digits.frac;
  if (whole == "0") whole.clear();
  const std::size_t length = (negative ? 1 : 0) + whole.size() + 1 + frac.size();
  std::string s;
  s.reserve(length + 1);
  if (negative) s += '-';
  // The 0 before the point is written only when there is room for it.
  if (whole.empty() && static_cast<int>(length) < w) s += '0';
  s += whole;
  s += '.';
  s += frac;
  return s;
}

// Builds the lines of one write.
class LineCursor {
 public:
  LineCursor(const Format& f, std::span<const Val> values) : f_(f), values_(values) {
    line_.reserve(kLineGuess);
  }

  bool more() const { return next_ < values_.size(); }

  void data(const Item& it) {
    const Val& v = values_[next_++];
    switch (it.kind) {
      case Item::Kind::I:
        putRight(editInteger(integerOf(v, it)), it.w);
        break;
      case Item::Kind::F:
        putRight(editReal(realOf(v, it), it.w, it.d), it.w);
        break;
      default: {
        if (v.kind() != Val::Kind::Text) mismatch(it, "a number");
        // The text is left-justified in the field, cut or blank-filled to w.
        std::string s = v.asText();
        s.resize(static_cast<std::size_t>(it.w), ' ');
        put(s);
      }
    }
  }

  void skip(int n) { pos_ += static_cast<std::size_t>(n); }
  void text(const std::string& t) { put(t); }
  void nextRecord() {
    lines_.push_back(std::move(line_));
    line_.clear();
    line_.reserve(kLineGuess);
    pos_ = 0;
  }

  std::vector<std::string> finish() {
    lines_.push_back(std::move(line_));
    return std::move(lines_);
  }

 private:
  // Places s at the current position after pad blanks; positions skipped
  // over by X become blanks only now that something follows them. The
  // position only moves forward, so the line ends at or before it and s
  // is appended. The program's longest line has a few hundred characters.
  void put(std::string_view s, std::size_t pad = 0) {
    constexpr std::size_t kMaxLine = 65536;
    if (pos_ + pad + s.size() > kMaxLine) {
      formatDefect(f_.source, "a line longer than " + std::to_string(kMaxLine) + " characters");
    }
    const std::size_t blanks = pos_ - line_.size() + pad;
    if (blanks != 0) line_.append(blanks, ' ');
    line_.append(s);
    pos_ += pad + s.size();
  }
  // s right-justified in a field of w columns; asterisks when it does not
  // fit.
  void putRight(const std::string& s, int w) {
    const auto width = static_cast<std::size_t>(w);
    if (s.size() > width) {
      put(stars(w));
    } else {
      put(s, width - s.size());
    }
  }

  // I of a real writes its integer part (truncated toward zero); a real
  // beyond the integer range gives asterisks through an oversized value.
  long long integerOf(const Val& v, const Item& it) const {
    if (v.kind() == Val::Kind::Int) return v.asInt();
    if (v.kind() == Val::Kind::Text) mismatch(it, "a text");
    double t = std::trunc(v.asReal());
    if (!(std::fabs(t) < 9.0e18)) return t < 0 ? LLONG_MIN : LLONG_MAX;
    return static_cast<long long>(t);
  }
  double realOf(const Val& v, const Item& it) const {
    if (v.kind() == Val::Kind::Real) return v.asReal();
    if (v.kind() == Val::Kind::Text) mismatch(it, "a text");
    return static_cast<double>(v.asInt());
  }
  [[noreturn]] void mismatch(const Item& it, const char* what) const {
    formatDefect(f_.source, describe(it) + " is given " + what + " (value " +
                                std::to_string(next_) + ")");
  }

  // Room for a line of the listing's usual width, so that a line is not
  // reallocated field by field as it grows.
  static constexpr std::size_t kLineGuess = 136;

  const Format& f_;
  std::span<const Val> values_;
  std::size_t next_ = 0;
  std::vector<std::string> lines_;
  std::string line_;
  std::size_t pos_ = 0;
};

// ---- Input fields ------------------------------------------------------------

// A field as it stands on the card, for messages: printable characters as
// they are, a quote or backslash behind a backslash, and any other byte
// (a NUL, a control character, a byte of a multi-byte character) as \xHH,
// so the message shows the whole field whatever it holds.
std::string quoteField(std::string_view field) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out + "\"";
}

[[noreturn]] void endOfFile(const InputFile& in) {
  throw RunEnd(kStatusReadError, "korvel: unexpected end of file in \"" + in.name() +
                                     "\" after record " + std::to_string(in.record()));
}

std::string stripBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isExponentLetter(char c) { return c == 'E' || c == 'D' || c == 'e' || c == 'd'; }

enum class Parsed { Ok, NotNumber, NotInteger, OutOfRange };

Parsed parseReal(const std::string& s, int implied, float& out);

// An integer: optional sign, then digits; nothing but the sign reads 0.
Parsed parseInteger(const std::string& s, long long lo, long long hi, long long& out) {
  std::size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::string_view digits(s.data() + p, s.size() - p);
  if (!digits.empty() && !allDigits(digits)) {
    float ignored = 0.0f;
    return parseReal(s, 0, ignored) == Parsed::NotNumber ? Parsed::NotNumber : Parsed::NotInteger;
  }
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > hi + 1) return Parsed::OutOfRange;  // hi + 1 admits the magnitude of lo
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return Parsed::OutOfRange;
  out = v;
  return Parsed::Ok;
}

// A real: [sign] digits [. digits] [E|D [sign] digits]. Without a point the
// last `implied` digits are decimals. Converted with one correct rounding
// from the decimal digits to a 32-bit float.
Parsed parseReal(const std::string& s, int implied, float& out) {
  std::size_t p = 0;
  std::string mant;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  bool point = false;
  long scale = 0;  // power of ten applied to the digits in mant
  while (p < s.size() && ((s[p] >= '0' && s[p] <= '9') || (s[p] == '.' && !point))) {
    if (s[p] == '.') {
      point = true;
    } else {
      mant += s[p];
      if (point) --scale;
    }
    ++p;
  }
  if (!point) scale = -implied;
  if (p < s.size()) {
    if (!isExponentLetter(s[p]) || mant.empty()) return Parsed::NotNumber;
    ++p;
    std::size_t q = p;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    if (!allDigits(std::string_view(s).substr(q))) return Parsed::NotNumber;
    if (s.size() - q > 6) return Parsed::OutOfRange;
    scale += std::strtol(s.c_str() + p, nullptr, 10);
  }
  if (mant.empty()) {
    out = neg ? -0.0f : 0.0f;
    return Parsed::Ok;
  }
  std::string text = (neg ? "-" : "") + mant + "e" + std::to_string(scale);
  errno = 0;
  float v = std::strtof(text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return Parsed::OutOfRange;
  out = v;
  return Parsed::Ok;
}

const char* reasonText(Parsed r, Ref::Kind k) {
  switch (r) {
    case Parsed::NotInteger: return "is not an integer";
    case Parsed::OutOfRange:
      return k == Ref::Kind::Int16   ? "is out of range for a 16-bit integer"
             : k == Ref::Kind::Int32 ? "is out of range for a 32-bit integer"
                                     : "is out of range for a real";
    default: return "is not a number";
  }
}

// Stores a number into a numeric destination: a real with `implied`
// decimals when it has no point, an integer for the integer kinds.
Parsed storeNumber(const Ref& r, const std::string& s, int implied) {
  if (r.kind() == Ref::Kind::Real) {
    float v = 0.0f;
    Parsed p = parseReal(s, implied, v);
    if (p == Parsed::Ok) *static_cast<float*>(r.ptr()) = v;
    return p;
  }
  const bool small = r.kind() == Ref::Kind::Int16;
  long long v = 0;
  Parsed p = parseInteger(s, small ? INT16_MIN : INT32_MIN, small ? INT16_MAX : INT32_MAX, v);
  if (p != Parsed::Ok) return p;
  if (small) {
    *static_cast<int16_t*>(r.ptr()) = static_cast<int16_t>(v);
  } else {
    *static_cast<int32_t*>(r.ptr()) = static_cast<int32_t>(v);
  }
  return p;
}

void storeText(const Ref& r, std::string_view s) {
  char* dst = static_cast<char*>(r.ptr());
  const std::size_t len = static_cast<std::size_t>(std::max(0, r.len()));
  const std::size_t n = std::min(len, s.size());
  std::memcpy(dst, s.data(), n);
  std::memset(dst + n, ' ', len - n);
}

// Reads the fields of one read from the cards.
class CardCursor {
 public:
  CardCursor(const Format& f, InputFile& in, std::span<const Ref> items)
      : f_(f), in_(in), items_(items) {}

  void firstRecord() { nextRecord(); }
  bool more() const { return next_ < items_.size(); }

  void data(const Item& it) {
    const Ref& r = items_[next_++];
    const std::size_t start = pos_;
    refuseIfCut(it);
    std::string field = take(it.w);
    const bool textItem = it.kind == Item::Kind::A;
    if (textItem != (r.kind() == Ref::Kind::Text)) {
      formatDefect(f_.source, describe(it) + " cannot read into item " + std::to_string(next_) +
                                  (textItem ? " (a number)" : " (a text)"));
    }
    if (textItem) {
      storeText(r, field);
      return;
    }
    if (it.kind == Item::Kind::I && r.kind() == Ref::Kind::Real) {
      formatDefect(f_.source, "I" + std::to_string(it.w) + " cannot read into item " +
                                  std::to_string(next_) + " (a real)");
    }
    if (it.kind == Item::Kind::F && r.kind() != Ref::Kind::Real) {
      formatDefect(f_.source, describe(it) + " cannot read into item " + std::to_string(next_) +
                                  " (an integer)");
    }
    Parsed p = storeNumber(r, stripBlanks(field), it.d);
    if (p != Parsed::Ok) {
      throw RunEnd(kStatusReadError,
                   "korvel: read error in \"" + in_.name() + "\", record " +
                       std::to_string(in_.record()) + ", columns " + std::to_string(start + 1) +
                       "-" + std::to_string(start + static_cast<std::size_t>(it.w)) + ": " +
                       quoteField(field) + " " + reasonText(p, r.kind()));
    }
  }

  void skip(int n) { pos_ += static_cast<std::size_t>(n); }
  void text(const std::string& t) { pos_ += t.size(); }
  void nextRecord() {
    if (!in_.next(record_)) endOfFile(in_);
    pos_ = 0;
  }

 private:
  // A data field that runs past the end of the file's last record, when no
  // line end follows that record, may have lost its digits to a file cut
  // short; files that ask for it refuse such a record.
  void refuseIfCut(const Item& it) const {
    if (!in_.refusesCutLastRecord() || !in_.recordUnended()) return;
    if (pos_ + static_cast<std::size_t>(it.w) <= record_.size()) return;
    throw RunEnd(kStatusReadError,
                 "korvel: read error in \"" + in_.name() + "\", record " +
                     std::to_string(in_.record()) + ", columns " + std::to_string(pos_ + 1) + "-" +
                     std::to_string(pos_ + static_cast<std::size_t>(it.w)) +
                     ": the file ends inside the record (it has " +
                     std::to_string(record_.size()) + " columns and no line end)");
  }

  // The next w columns; a short record reads as if padded with blanks.
  std::string take(int w) {
    std::string field(static_cast<std::size_t>(w), ' ');
    if (pos_ < record_.size()) {
      std::size_t n = std::min(field.size(), record_.size() - pos_);
      field.replace(0, n, record_, pos_, n);
    }
    pos_ += static_cast<std::size_t>(w);
    return field;
  }

  const Format& f_;
  InputFile& in_;
  std::span<const Ref> items_;
  std::size_t next_ = 0;
  std::string record_;
  std::size_t pos_ = 0;
};

}  // namespace

// ---- Public entry points -------------------------------------------------------

std::vector<std::string> formatLines(std::string_view format, std::span<const Val> values) {
  const Format& f = parsedFormat(format);
  LineCursor c(f, values);
  runFormat(f, c);
  return c.finish();
}

void write(OutputFile& out, std::string_view format, std::span<const Val> values) {
  if (out.discards()) return;
  for (const std::string& line : formatLines(format, values)) out.put(line);
}

void read(InputFile& in, std::string_view format, std::span<const Ref> items) {
  const Format& f = parsedFormat(format);
  CardCursor c(f, in, items);
  c.firstRecord();
  runFormat(f, c);
}

bool readOrEnd(InputFile& in, std::string_view format, std::span<const Ref> items) {
  if (in.atEnd()) return false;
  read(in, format, items);
  return true;
}

void readFree(InputFile& in, std::span<const Ref> items) {
  std::string record;
  if (!in.next(record)) endOfFile(in);
  std::size_t pos = 0;
  for (const Ref& r : items) {
    // The next value: a run of characters other than blanks and commas,
    // looked for over as many records as it takes.
    for (;;) {
      while (pos < record.size() && (record[pos] == ' ' || record[pos] == ',')) ++pos;
      if (pos < record.size()) break;
      if (!in.next(record)) endOfFile(in);
      pos = 0;
    }
    std::size_t end = pos;
    while (end < record.size() && record[end] != ' ' && record[end] != ',') ++end;
    const std::string token = record.substr(pos, end - pos);
    pos = end;
    if (r.kind() == Ref::Kind::Text) {
      storeText(r, token);
      continue;
    }
    Parsed p = storeNumber(r, token, 0);
    if (p != Parsed::Ok) {
      throw RunEnd(kStatusReadError, "korvel: read error in \"" + in.name() + "\", record " +
                                         std::to_string(in.record()) + ": " +
                                         quoteField(token) + " " + reasonText(p, r.kind()));
    }
  }
}

}  // namespace korvel
