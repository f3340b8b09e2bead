#include "structure/punchable.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "format/record.h"
#include "model/run_end.h"

namespace korvel {

namespace {

bool fitsCard(float v) {
  if (!std::isfinite(v)) return false;
  const Val value(v);
  return formatLines("(F10.5)", std::span<const Val>(&value, 1)).front().find('*') ==
         std::string::npos;
}

}  // namespace

void requirePunchable(State& st, int32_t iout, const char* what) {
  const auto& a = st.atoms;
  for (int i = 1; i <= a.natoms; ++i) {
    if (fitsCard(a.x(i)) && fitsCard(a.y(i)) && fitsCard(a.z(i))) continue;
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%.6g, %.6g, %.6g)", static_cast<double>(a.x(i)),
                  static_cast<double>(a.y(i)), static_cast<double>(a.z(i)));
    const std::string why = "THE COORDINATES OF ATOM " + atomName(st, i) + " " + buf +
                            " DO NOT FIT THE F10.5 FIELDS OF THE " + what + "; THE RUN STOPS";
    if (st.units.hasOutput(iout)) st.units.out(iout).put("0* * * * * ERROR - " + why);
    std::string lower(what);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    throw RunEnd(kStatusStop, "korvel: the coordinates of atom " + atomName(st, i) + " " + buf +
                                  " do not fit the F10.5 fields of the " + lower);
  }
}

}  // namespace korvel
