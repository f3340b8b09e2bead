#pragma once
// Trigonal centres for the tests of the trigonal-centre derivatives and
// their vector kernel: a centre with three bonded atoms about 1.4 A away
// near 120 degrees, lifted from their plane, randomly distorted and turned
// in space so that no component is special.
#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "energy/formulas.h"

namespace korvel::testing {

struct TrigonalSample {
  V3<double> ri;    // the centre
  V3<double> r[3];  // its bonded atoms
};

// `trials` centres for each lift (A) of the centre from the plane of its
// bonded atoms, drawn from a sequence started at seed.
inline std::vector<TrigonalSample> randomTrigonalCentres(unsigned seed,
                                                         std::initializer_list<double> lifts,
                                                         int trials) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<TrigonalSample> out;
  for (double lift : lifts) {
    for (int trial = 0; trial < trials; ++trial) {
      TrigonalSample c;
      for (int k = 0; k < 3; ++k) {
        const double t = 2.0943951 * k + 0.3 * u(rng);
        c.r[k] = {1.4 * std::cos(t) + 0.1 * u(rng), 1.4 * std::sin(t) + 0.1 * u(rng), 0.0};
      }
      c.ri = {0.1 * u(rng), 0.1 * u(rng), lift};
      const double a = 3.0 * u(rng), b = 3.0 * u(rng);
      const auto turn = [&](const V3<double>& v) {
        const V3<double> w{v.x * std::cos(a) - v.y * std::sin(a),
                           v.x * std::sin(a) + v.y * std::cos(a), v.z};
        return V3<double>{w.x, w.y * std::cos(b) - w.z * std::sin(b),
                          w.y * std::sin(b) + w.z * std::cos(b)};
      };
      c.ri = turn(c.ri);
      for (auto& p : c.r) p = turn(p);
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace korvel::testing
