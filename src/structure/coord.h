#pragma once
// Coordinate options: new atoms at standard positions around an existing
// atom (hydrogens, methyl and methylene groups, a phenyl ring), and the
// conversion of an attached atom into the centre of a new group. Each
// option card is applied to the molecule as the cards before it left it;
// the complete new description is then listed and punched as a deck.
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Turns every atom so that atom a (or the midpoint of a and b when b is
// non-zero) lies on the positive x axis: first in the xy plane, then in
// the xz plane. Returns the sine and cosine of both turns (0 and 1 when
// the point already lies on the turning axis and there is no turn).
void xaxis(State& st, int32_t a, int32_t b, float& s1, float& c1, float& s2, float& c2);

// Turns every atom about the x axis so that atom a (or the midpoint of a
// and b) lies in the xy plane with y >= 0. Returns the sine and cosine.
void xyplan(State& st, int32_t a, int32_t b, float& s3, float& c3);

// Reads and applies nx coordinate-option cards from the deck, then lists
// and punches the new connected-atom lists, attached pairs and
// coordinates. A card the options cannot carry out (an atom number that
// is not an atom of the molecule, a reference atom that is the atom
// itself, an option outside 1..9, a table that would overflow) ends the
// run with a message naming the card.
void coord(State& st, int32_t nx);

}  // namespace korvel
