#pragma once
// The look-ups of the angle terms that stay fixed while a molecule is
// minimized: each angle's unpacked code, the angle of each pair of a
// centre's bonded atoms, and which atoms are trigonal centres. Built once
// per minimization instead of at every atom step.
#include "model/state.h"

namespace korvel {

// Fills the workspace's angleCode, centreAngle, trigonalCentre,
// centrePairs and moverPairs from the angle list, the connectivity of st
// and the constants in internal units (formed before, InternalUnits).
void prepareAngleCentres(State& st);

}  // namespace korvel
