#pragma once
// Helpers shared by the routines that assign force-field constants: key
// table scans, the type-range check of a parameter card, and the messages
// that go to both the listing and the error file.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "format/record.h"
#include "model/state.h"

namespace korvel {

// Position of the first entry of keys[1..n] equal to key; 0 when none.
template <typename Keys>
int findKey(const Keys& keys, int32_t key, int n = static_cast<int>(Keys::capacity)) {
  for (int e = 1; e <= n; ++e) {
    if (keys(e) == key) return e;
  }
  return 0;
}

// Position where a card stores key: the first entry that is free or
// already holds key; 0 when the table is full.
template <typename Keys>
int findSlot(const Keys& keys, int32_t key) {
  for (int e = 1; e <= static_cast<int>(Keys::capacity); ++e) {
    if (keys(e) == 0 || keys(e) == key) return e;
  }
  return 0;
}

// True when every type is an atom type (1..99). Keys are built in base
// 100, so a card type outside that range would make a key that stands for
// other types; such a card is refused with a message on the listing and
// init is raised.
bool cardTypesValid(State& st, int32_t iout, std::initializer_list<int32_t> types,
                    int32_t& init);

// A missing-constant message: written to the listing (unit iout) and to
// the error file.
void writeMissing(State& st, int32_t iout, std::string_view format,
                  std::initializer_list<Val> values);

}  // namespace korvel
