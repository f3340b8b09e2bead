#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Gives every bond angle its bending constant K(B), natural angle and
// stretch-bend constant, from "db-ben.klv" (and "db-ben4.klv", "d-ben3.klv"
// for angles inside 4- and 3-membered rings) and the nb bending cards of the
// deck; gives each trigonal centre's out-of-plane atom its constant from
// "db-out.klv" and the cards. Rewrites iang without the out-of-plane atom
// and fills iangc, kopb, sf and iangf. Errors raise init to 1.
// Needs the bond numbers ibnd of kbond.
// One bending database ("db-ben.klv", "db-ben4.klv" or "d-ben3.klv") read
// into its table of the work area; the out-of-plane database into its
// table.
void readBendDatabase(State& st, const char* path);
void readOutOfPlaneDatabase(State& st);

void ktheta(State& st, int32_t nb, int32_t inp, int32_t iout, int32_t& init);

}  // namespace korvel
