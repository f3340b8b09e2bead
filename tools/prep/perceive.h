#pragma once
// Bonds of a molecule given only by element and coordinates (XYZ files).
#include <vector>

#include "molecule.h"

namespace korvel::prep {

// Covalent radius (A) of an element, from Cordero et al., Dalton Trans.
// 2008, 2832 (sp3 carbon); 1.5 A for elements outside the small table.
double covalentRadius(int element);

// Atoms i and k are bonded when their distance is at most
// r(i) + r(k) + kBondTolerance. Thermal and structural scatter of real
// bonds stays well inside 0.4 A, while the shortest non-bonded contacts of
// hydrocarbons (1,3 C...H near 2.1 A, geminal H...H near 1.75 A) stay
// outside it.
inline constexpr double kBondTolerance = 0.4;
// Closer than this, two atoms are taken to be one atom given twice.
inline constexpr double kMinimumDistance = 0.5;

// Connectivity from the distance rule, then bond orders. When every atom is
// C or H, the orders follow from valence: each carbon has four bonds, so a
// carbon with n neighbours carries 4 - n extra bond orders, which are
// placed on C-C bonds (a Kekule structure for aromatic rings). Molecules
// with other elements keep single bonds (korvel-prep refuses them at
// typing anyway). Throws PrepError (without the molecule's name) when the
// geometry or the valences cannot make a molecule.
std::vector<Bond> perceiveBonds(const std::vector<Atom>& atoms);

}  // namespace korvel::prep
