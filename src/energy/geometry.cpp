#include "energy/geometry.h"

#include <cmath>

#include "model/run_end.h"

namespace korvel {

float dist(float x1, float y1, float z1, float x2, float y2, float z2) {
  const double dx = static_cast<double>(x1) - x2;
  const double dy = static_cast<double>(y1) - y2;
  const double dz = static_cast<double>(z1) - z2;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

float angs(float xa, float ya, float za, float xb, float yb, float zb, float ra, float rb) {
  double c = (static_cast<double>(xa) * xb + static_cast<double>(ya) * yb +
              static_cast<double>(za) * zb) /
             (static_cast<double>(ra) * rb);
  if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
  return arcos(static_cast<float>(c));
}

float arcos(float c) { return static_cast<float>(std::acos(static_cast<double>(c))); }

float atomDistance(const State& st, int i, int k) {
  const auto& a = st.atoms;
  return dist(a.x(i), a.y(i), a.z(i), a.x(k), a.y(k), a.z(k));
}


void geometryFault(State& st, int32_t iout, const std::string& what) {
  if (st.units.hasOutput(iout)) st.units.out(iout).put("0* * * * * ERROR - " + what);
  throw RunEnd(kStatusStop, "korvel: " + what);
}

}  // namespace korvel
