#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Counts and flags of a job's cards that only stage 1 uses. A fresh set
// is made for every job.
struct JobCards {
  int32_t iread = 0;   // 0: two atoms per coordinate card, eight attached pairs per card
  int32_t init = 0;    // non-zero: initial energy only (raised by constants errors)
  int32_t ncon = 0;    // connected-atom cards
  int32_t nx = 0;      // atoms added or replaced from internal coordinates
  int32_t label = 0;   // label cards
  int32_t ncalc = 0;   // crystal coordinates (1, 3) and orientation (above 1)
  // Counts of the constants card.
  int32_t nt = 0, ns = 0, nv = 0, nb = 0, mua = 0, mub = 0, nsatm = 0;
};

// Stage 1: reads one job's cards, builds the molecule and reports its
// initial geometry and energy. Sets link to 2, or 1 for an initial-energy
// job. Ends the run (RunEnd, status 0) at the end of the deck or at a
// header card of two atoms or fewer.
void ce1(State& st, int32_t& link);

}  // namespace korvel
