#pragma once
#include <cstdint>

#include "model/state.h"

namespace korvel {

// Torsion type key a-b-c-d in normal order: read from the end whose
// inner type is smaller (from the smaller outer type when the inner types
// are equal).
int32_t torsionKey(int32_t ta, int32_t tb, int32_t tc, int32_t td);

// Gives every torsion a set of torsional constants V1, V2, V3 from
// "db-tor.klv" (and "db-tor4.zp4" for torsions inside 4-membered rings) and
// the nt torsion cards of the deck. Torsions of one type share a set
// unless both their end atoms carry further atoms. Fills icon, nset, v1,
// v2, v3 and itorf. Errors raise init to 1.
// One torsional database ("db-tor.klv" or "db-tor4.zp4") read into its
// table of the work area.
void readTorsionDatabase(State& st, const char* path);

void komega(State& st, int32_t nt, int32_t& init);

}  // namespace korvel
