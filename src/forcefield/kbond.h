#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Gives every bond its stretching constant K(S) and natural length L(0)
// from "db-str.klv", the length corrections of "db-cor.klv" and the four
// card groups of the deck (stretching types, bond-dipole types, specific
// bonds, specific-bond dipoles); builds the bond-dipole list, the bond
// number of every bonded-atom slot (ibnd) and the dipole count per atom.
// The counts come from the constants card; errors raise init to 1.
// The stretching and bond-length correction databases, read into the
// work area (with the number of records read).
void readStretchFile(State& st, int32_t& numstr);
void readCorrectionFile(State& st, int32_t& numcor);

void kbond(State& st, int32_t ns, int32_t nsatm, int32_t mua, int32_t mub, int32_t& init);

}  // namespace korvel
