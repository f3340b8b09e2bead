#include "structure/rotate.h"

#include <cmath>

#include "model/units.h"

namespace korvel {

void assign(State& st, int p, int q, int r) {
  auto& a = st.atoms;
  for (int i = 1; i <= a.natoms; ++i) {
    float v[3];
    v[p - 1] = a.x(i);
    v[q - 1] = a.y(i);
    v[r - 1] = a.z(i);
    a.x(i) = v[0];
    a.y(i) = v[1];
    a.z(i) = v[2];
  }
}

void rotate(State& st, int axis, float angle, const RotationMask& mask) {
  const float t = angle * units::kRadiansPerDegreeTurn;
  const float c = std::cos(t), s = std::sin(t);
  // Bring the turning axis to z: about x the old (y, z) become (x, y),
  // about y the old (z, x) do.
  if (axis == 1) assign(st, 3, 1, 2);
  if (axis == 2) assign(st, 2, 3, 1);
  auto& a = st.atoms;
  for (int i = 1; i <= a.natoms; ++i) {
    if (mask(i) == 0) continue;
    const float x0 = a.x(i), y0 = a.y(i);
    a.x(i) = x0 * c + y0 * s;
    a.y(i) = y0 * c - x0 * s;
  }
  if (axis == 1) assign(st, 2, 3, 1);
  if (axis == 2) assign(st, 3, 1, 2);
}

}  // namespace korvel
