#include "structure/formula.h"

#include <array>
#include <utility>

namespace korvel {

namespace {

constexpr int kMaxSymbols = 10;

struct Tally {
  std::array<Word2, kMaxSymbols + 1> symbol{};    // 1-based; blank = unused
  std::array<int16_t, kMaxSymbols + 1> count{};

  void swapEntries(int p, int q) {
    std::swap(symbol[static_cast<std::size_t>(p)], symbol[static_cast<std::size_t>(q)]);
    std::swap(count[static_cast<std::size_t>(p)], count[static_cast<std::size_t>(q)]);
  }
  Word2 sym(int c) const { return symbol[static_cast<std::size_t>(c)]; }
};

// Counts each symbol in the first free or matching entry; an eleventh
// different symbol finds no entry and is left out.
Tally countSymbols(const Atoms& a) {
  Tally t;
  for (int32_t i = 1; i <= a.natoms; ++i) {
    const Word2 s = a.atsym(a.itype(i));
    for (int c = 1; c <= kMaxSymbols; ++c) {
      auto& slot = t.symbol[static_cast<std::size_t>(c)];
      if (slot.blank() || slot == s) {
        slot = s;
        ++t.count[static_cast<std::size_t>(c)];
        break;
      }
    }
  }
  return t;
}

// Moves the entry of `symbol`, searched from entry `from` on, to entry
// `to`.
void moveToFront(Tally& t, const Word2& symbol, int from, int to) {
  for (int c = from; c <= kMaxSymbols; ++c) {
    if (t.sym(c) == symbol) {
      t.swapEntries(c, to);
      return;
    }
  }
}

// The two count words "(t" and "u)": tens digit after "(", a blank for no
// tens (and for 100 or more); units digit before ")".
std::pair<Word2, Word2> countWords(int16_t n) {
  const int tens = n / 10, units = n % 10;
  const Word2 ten = (tens == 0 || tens >= 10) ? Word2('(', ' ')
                                               : Word2('(', static_cast<char>('0' + tens));
  const Word2 unit(static_cast<char>('0' + units), ')');
  return {ten, unit};
}

}  // namespace

void empfm(State& st) {
  const Atoms& a = st.atoms;
  Tally t = countSymbols(a);
  const Word2 carbon = a.atsym(1), hydrogen = a.atsym(5);
  if (!(t.sym(1) == carbon)) moveToFront(t, carbon, 1, 1);
  moveToFront(t, hydrogen, 2, 2);

  auto& title = st.blank.title;
  for (int k = 1; k <= kMaxSymbols; ++k) {
    title(28 + 3 * k) = t.sym(k);
    title(29 + 3 * k) = Word2();
    title(30 + 3 * k) = Word2();
  }
  for (int k = 1; k <= kMaxSymbols && t.count[static_cast<std::size_t>(k)] != 0; ++k) {
    const auto [ten, unit] = countWords(t.count[static_cast<std::size_t>(k)]);
    title(29 + 3 * k) = ten;
    title(30 + 3 * k) = unit;
  }
}

}  // namespace korvel
