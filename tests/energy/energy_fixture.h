#pragma once
// Small molecules for the energy terms: a Molecule with coordinates and
// constants set by hand, and helpers that read the listing back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "energy/energy.h"
#include "model/run_end.h"
#include "structure/molecule.h"

namespace korvel::testing {

inline void place(Molecule& m, int i, float x, float y, float z) {
  m.st->atoms.x(i) = x;
  m.st->atoms.y(i) = y;
  m.st->atoms.z(i) = z;
}

// The listing lines written from index `from` on.
inline Lines linesFrom(Molecule& m, std::size_t from) {
  const auto& all = m.listing();
  return Lines(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

inline std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The message with which f ends the run for a geometry it cannot
// evaluate; the same text must stand on the listing.
template <typename F>
std::string geometryStop(Molecule& m, F f) {
  try {
    f();
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.status(), kStatusStop);
    const std::string what = e.what();
    EXPECT_FALSE(m.listing().empty());
    if (!m.listing().empty()) {
      EXPECT_EQ("0* * * * * ERROR - " + what.substr(what.find(": ") + 2), m.listing().back());
    }
    return what;
  }
  ADD_FAILURE() << "the geometry was not refused";
  return "";
}

}  // namespace korvel::testing
