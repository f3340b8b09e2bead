#pragma once
// Geometry primitives shared by the energy terms and the geometry tasks:
// the distance of two points, the angle between two vectors of known
// length, and an arc cosine. Each is evaluated in double precision from
// the 32-bit coordinates and rounded to a 32-bit float on return, so
// that every caller stores exactly the same value.
#include <cstdint>
#include <string>

#include "energy/formulas.h"
#include "model/state.h"

namespace korvel {

// Distance of (x1, y1, z1) and (x2, y2, z2).
float dist(float x1, float y1, float z1, float x2, float y2, float z2);

// Angle in radians between vectors a and b whose lengths ra and rb the
// caller has already computed. A cosine that rounding carries beyond +-1
// is pulled back to +-1; the cosine is rounded to a 32-bit float before
// its arc cosine is taken. The lengths must not be zero: the callers check
// their geometry first (see geometryFault).
float angs(float xa, float ya, float za, float xb, float yb, float zb, float ra, float rb);

// Arc cosine in radians, in [0, pi], of a cosine in [-1, 1].
float arcos(float c);

// Position of atom i of the molecule.
inline V3<float> atomPosition(const State& st, int i) {
  return {st.atoms.x(i), st.atoms.y(i), st.atoms.z(i)};
}

// Distance of atoms i and k of the molecule.
float atomDistance(const State& st, int i, int k);


// A geometry that an energy formula cannot evaluate (coincident atoms, a
// zero-length vector, a trigonal centre whose neighbours are collinear):
// writes an error line naming the atoms on the listing unit iout and ends
// the run with the same message, instead of letting a division by zero
// put not-a-number values into the tables and the totals.
[[noreturn]] void geometryFault(State& st, int32_t iout, const std::string& what);

}  // namespace korvel
