#pragma once
// The empirical formula in the second half of the job title.
#include "model/state.h"

namespace korvel {

// Writes the formula of the molecule into title words 31-60, three words
// per element: the symbol, then its count in parentheses, for example
// "C (10)H (22)O ( 1)". Carbon (the symbol of type 1) comes first and
// hydrogen (type 5) second; at most ten different symbols are counted and
// a count of 100 or more shows only its last digit.
void empfm(State& st);

}  // namespace korvel
