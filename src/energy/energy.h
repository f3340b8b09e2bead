#pragma once
// The steric energy terms of the whole molecule at its current geometry,
// each with its table on the listing. Every routine sets its energies to
// 0 first and returns them in kcal/mol through its last arguments. The
// print level ipr is 0 (nothing), 1 (short) or 2 and above (full); it
// only matters to evdw, every other routine prints its table whenever ipr
// is not 0.
#include <cstdint>

#include "energy/term_registry.h"
#include "model/state.h"

namespace korvel {

// Bond stretching with the cubic term: 71.94 KS DR^2 (1 + CS DR) summed
// over the bonds in bond order.
void estr(State& st, int32_t iout, int32_t ipr, float& es);

// Angle bending with the sextic term, in-plane and out-of-plane bending at
// trigonal centres (in eb), and stretch-bend (in esb).
void ebend(State& st, int32_t iout, int32_t ipr, float& eb, float& esb);

// Torsional energy, the three-term Fourier series of each dihedral.
void eomga(State& st, int32_t iout, int32_t ipr, float& et);

// Van der Waals energy of the pairs beyond 1,3, split into the 1,4 pairs
// (e14) and the others (ev), with hydrogens moved towards their bonded
// atom by hfact.
void evdw(State& st, int32_t iout, int32_t ipr, float& ev, float& e14);

// Bond dipole interactions (electrostatics modes 0 and 1): the energy in
// eu, the molecular dipole moment in dipl.dipm and the absolute values of
// its components in xm, ym, zm.
void dipole(State& st, int32_t iout, int32_t ipr, float& eu, float& xm, float& ym, float& zm);

// Point-charge interactions (electrostatics mode 3): adds the energy of
// the pairs beyond 1,3 to eu and sets dipl.dipm. Any other mode returns
// at once and changes nothing.
void charge(State& st, int32_t iout, int32_t ipr, float& eu);

// The molecular dipole of the atomic charges (mode 3) in debye: the
// absolute values of its components. Its length is what charge stores in
// dipl.dipm.
void chargeDipole(const State& st, float& xm, float& ym, float& zm);

// Every energy term of the current geometry in report order (stretching,
// dipoles or charges, van der Waals, bending, torsion), each printing its
// table at print level ipr.
EnergyTerms energyTerms(State& st, int32_t iout, int32_t ipr);

}  // namespace korvel
