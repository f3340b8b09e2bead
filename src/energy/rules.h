#pragma once
// The rules around the van der Waals formula that every evaluation of
// the term shares (the report's table, the minimizer's whole-molecule
// energy and its derivatives): where an atom interacts from, and the
// constants of a pair. Each is templated on the scalar type like the
// formulas, and each caller's arithmetic is exactly what it computed
// before these rules were written down once:
//   - the report and the whole-molecule energy in floats relocate in
//     floats and combine in floats;
//   - the whole-molecule energy in double relocates in double from the
//     float coordinates (its caller's positions) and takes the constants
//     combined in floats;
//   - the derivatives relocate and combine in double.
#include <cmath>

#include "energy/formulas.h"
#include "model/atom_class.h"
#include "model/kinds.h"
#include "model/state.h"

namespace korvel {

// ---------------------------------------------------------------------
// Hydrogen relocation. A hydrogen's electron density lies on its bond, so
// its van der Waals site is moved towards the atom it is bonded to: when
// hfact is not exactly 1 the site is r_j + hfact (r_H - r_j), j its first
// bonded atom.

// Whether atom i's van der Waals site is relocated: a hydrogen while
// hfact is not 1. A hydrogen bonded to nothing still counts (the table
// prints it with both distances), its site being its own position.
inline bool relocatedForVdw(const State& st, int i) {
  return st.atoms.itype(i) == kHydrogenType && st.bnd.hfact != 1.0f;
}

// The atom a relocated hydrogen's site is moved towards; 0 when the site
// is the atom's own position (not relocated, or a hydrogen bonded to
// nothing).
inline int vdwAnchor(const State& st, int i) {
  return relocatedForVdw(st, i) ? st.atoms.ibound(i, 1) : 0;
}

// One coordinate of a site moved from x towards the anchor's xj.
template <class T>
T relocate(const T& x, const T& xj, const T& h) {
  return xj + h * (x - xj);
}

// The site of an atom at r relocated towards its anchor at rj.
template <class T>
V3<T> relocatedSite(const V3<T>& r, const V3<T>& rj, const T& h) {
  return {relocate(r.x, rj.x, h), relocate(r.y, rj.y, h), relocate(r.z, rj.z, h)};
}

// The van der Waals site of atom i from the positions pos(k) the caller
// evaluates in (any V3<T>).
template <class T, class Pos>
V3<T> vdwSite(const State& st, int i, Pos pos) {
  const int j = vdwAnchor(st, i);
  if (j == 0) return pos(i);
  return relocatedSite(pos(i), pos(j), static_cast<T>(st.bnd.hfact));
}

// ---------------------------------------------------------------------
// Combining. An ordinary pair takes the geometric mean of the two types'
// epsilons and the sum of their radii; a special pair m (pair class
// 10 m + 4 or 10 m + 5) its own constants from db-vdw.klv. T is the type
// the mean and the sum are formed in.

template <class T>
T combinedEpsilon(float epsI, float epsK) {
  using std::sqrt;
  return sqrt(static_cast<T>(epsI) * static_cast<T>(epsK));
}

template <class T>
T combinedRadius(float rI, float rK) {
  return static_cast<T>(rI) + static_cast<T>(rK);
}

template <class T>
struct VdwConstants {
  T eps{};  // KV, kcal/mol
  T rv{};   // RV, A
};

// The constants of atoms i and k whose pair class is code (of 4 or more),
// combined in C and returned as T (the whole-molecule energy in double
// combines in floats, as the report does).
template <class T, class C = T>
VdwConstants<T> vdwConstants(const State& st, int i, int k, int code) {
  const int m = pair_class::specialPair(code);
  if (m != 0) return {static_cast<T>(st.hbvdw.epshb(m)), static_cast<T>(st.hbvdw.rvhb(m))};
  const int ti = st.atoms.itype(i), tk = st.atoms.itype(k);
  return {static_cast<T>(combinedEpsilon<C>(st.bnd.eps(ti), st.bnd.eps(tk))),
          static_cast<T>(combinedRadius<C>(st.bnd.rvdw(ti), st.bnd.rvdw(tk)))};
}

}  // namespace korvel
