#pragma once
// Automatic atom typing into the types of params/db-atm.klv. The rules are
// documented in params/README.md ("Typing rules for a deck-preparation tool").
#include <string>
#include <vector>

#include "molecule.h"

namespace korvel::prep {

// Neighbour lists (0-based) of every atom.
std::vector<std::vector<int>> neighbours(const Molecule& m);

// True when atom i lies in a ring of exactly three (four) atoms.
bool inThreeRing(const std::vector<std::vector<int>>& nb, int i);
bool inFourRing(const std::vector<std::vector<int>>& nb, int i);

// The korvel type of every atom, in input order. Throws PrepError naming
// the molecule and every atom that no rule covers (1-based index, element,
// neighbours, and why).
std::vector<int> assignTypes(const Molecule& m);

}  // namespace korvel::prep
