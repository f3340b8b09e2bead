#pragma once
// Connectivity of the molecule: the bound-atom table built from the
// connected-atom lists and attached pairs, the small-ring search, and the
// pair class table (bonded, 1,3, 1,4, farther, special van der Waals
// pairs) that every energy term walks in slot order.
#include <cstdint>
#include <span>

#include "model/state.h"

namespace korvel {

// Rank-counting sort of list[0..n-1] into increasing order; stable, so
// equal values keep their input order. When companion[0] is non-zero on
// entry, companion[0..n-1] receives the same permutation; otherwise it is
// left alone. n may be at most 998 (the torsion list); a larger n, or one
// beyond the spans handed in, is refused (RunEnd).
void ksort(int32_t n, std::span<int32_t> list, std::span<int32_t> companion);

// The ring counts on the console: a heading, then the number of 4- and
// 3-membered rings found, each when there is one.
void printRingCounts(State& st);

// Builds nbound and ibound; lists the bond table on unit iout when
// init != 0 or iprint == 2; when cyclc.icyc != 0 finds the 3- and
// 4-membered rings, reports their counts on the console and, for
// icyc == 2, lists the 4-ring codes on iout.
// Refused (RunEnd): a connected-atom list or attached pair naming an atom
// outside 1..natoms, an atom with more than four bound atoms, more than
// ten 4-membered rings.
void bondtb(State& st, int32_t iout, int32_t init, int32_t iprint);

// Builds the pair class table ipair and the counts nbond and nvdw from the
// bound-atom table, the angle and torsion lists and the special van der
// Waals pairs. More than 360 bonds is refused (RunEnd).
void bonds(State& st);

}  // namespace korvel
