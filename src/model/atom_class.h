#pragma once
// Atom classes that several subsystems single out: hydrogen, and the
// trigonal (sp2) types of the atom-type database.
#include <cstdint>

#include "model/state.h"

namespace korvel {

// The atom type of hydrogen: its van der Waals site is moved towards its
// bonded atom, and its bonds take no part in stretch-bend.
inline constexpr int32_t kHydrogenType = 5;

// True when type is one of the trigonal types (lsp2) of the atom-type
// database: such a centre with three bonded atoms bends in and out of the
// plane of its neighbours.
inline bool isTrigonalType(const State& st, int32_t type) {
  for (int32_t s = 1; s <= st.parasp.nsp2; ++s) {
    if (st.parasp.lsp2(s) == type) return true;
  }
  return false;
}

}  // namespace korvel
