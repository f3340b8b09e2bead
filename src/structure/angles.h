#pragma once
// The bond-angle and torsion lists, each entry one packed atom-tuple code.
#include "model/state.h"

namespace korvel {

// Lists every bond angle, centre by centre, as ipack(fourth, first end,
// centre, last end) with first end < last end. At a trigonal centre
// (fewer than four bound atoms, type in the trigonal list) each angle
// carries the centre's remaining bound atom as its fourth atom, for the
// in-plane and out-of-plane bending. More than 720 angles, or an angle
// naming an atom above 210, is refused (RunEnd).
void theta(State& st);

// Lists every torsion a-b-c-d (a < d) by pairing the angles (a, b, c) and
// (b, c, d), in increasing code order; clears each icon. More than 998
// torsions, or one naming an atom above 210, is refused (RunEnd).
void omega(State& st);

}  // namespace korvel
