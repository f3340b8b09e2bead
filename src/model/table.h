#pragma once
// Fixed-capacity tables with the 1-based numbering of the molecule record.
// Element access is bounds-checked: an index outside 1..N is a program
// defect (input is checked against the capacities where it is read), and
// it ends the run with a message instead of touching memory outside the
// table.
#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel {

[[noreturn]] void tableBoundError(std::size_t capacity, long index);

template <typename T, std::size_t N>
class Table {
 public:
  static constexpr std::size_t capacity = N;

  T& operator[](long i) {
    check(i);
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator[](long i) const {
    check(i);
    return v_[static_cast<std::size_t>(i - 1)];
  }
  T& operator()(long i) { return (*this)[i]; }
  const T& operator()(long i) const { return (*this)[i]; }

  void fill(const T& value) { v_.fill(value); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  static void check(long i) {
    if (i < 1 || i > static_cast<long>(N)) tableBoundError(N, i);
  }
  std::array<T, N> v_{};
};

// Two-dimensional table, element (i, j) with i in 1..N and j in 1..M.
template <typename T, std::size_t N, std::size_t M>
class Table2 {
 public:
  static constexpr std::size_t rows = N;
  static constexpr std::size_t cols = M;

  T& operator()(long i, long j) {
    check(i, j);
    return v_[static_cast<std::size_t>((i - 1) * static_cast<long>(M) + (j - 1))];
  }
  const T& operator()(long i, long j) const {
    check(i, j);
    return v_[static_cast<std::size_t>((i - 1) * static_cast<long>(M) + (j - 1))];
  }
  void fill(const T& value) { v_.fill(value); }

 private:
  static void check(long i, long j) {
    if (i < 1 || i > static_cast<long>(N)) tableBoundError(N, i);
    if (j < 1 || j > static_cast<long>(M)) tableBoundError(M, j);
  }
  std::array<T, N * M> v_{};
};

// Three-dimensional table, element (i, j, k).
template <typename T, std::size_t N, std::size_t M, std::size_t L>
class Table3 {
 public:
  T& operator()(long i, long j, long k) {
    check(i, j, k);
    return v_[index(i, j, k)];
  }
  const T& operator()(long i, long j, long k) const {
    check(i, j, k);
    return v_[index(i, j, k)];
  }
  void fill(const T& value) { v_.fill(value); }

 private:
  static std::size_t index(long i, long j, long k) {
    return static_cast<std::size_t>(((i - 1) * static_cast<long>(M) + (j - 1)) *
                                        static_cast<long>(L) +
                                    (k - 1));
  }
  static void check(long i, long j, long k) {
    if (i < 1 || i > static_cast<long>(N)) tableBoundError(N, i);
    if (j < 1 || j > static_cast<long>(M)) tableBoundError(M, j);
    if (k < 1 || k > static_cast<long>(L)) tableBoundError(L, k);
  }
  std::array<T, N * M * L> v_{};
};

// A two-character field (element symbol, title word), blank-filled.
struct Word2 {
  char c[2] = {' ', ' '};

  Word2() = default;
  Word2(char a, char b) : c{a, b} {}
  static Word2 of(const char* s) {
    Word2 w;
    if (s[0] != '\0') {
      w.c[0] = s[0];
      if (s[1] != '\0') w.c[1] = s[1];
    }
    return w;
  }
  bool blank() const { return c[0] == ' ' && c[1] == ' '; }
  friend bool operator==(const Word2& a, const Word2& b) {
    return a.c[0] == b.c[0] && a.c[1] == b.c[1];
  }
};

}  // namespace korvel
