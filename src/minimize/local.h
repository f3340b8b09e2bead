#pragma once
// What the derivative routines of one atom step share: the positions of
// the atoms as functions of the moving atom's coordinates, and the
// accumulators.
#include "minimize/dual.h"
#include "minimize/terms.h"
#include "model/state.h"

namespace korvel::minimize {

inline constexpr int kHydrogen = 5;

// True when atom k follows the moving atom: the atom itself and the
// terminal atoms it carries.
inline bool follows(const State& st, int k) {
  if (k == st.derivr.iatm) return true;
  const auto& c = st.dran.ncar;
  return k != 0 && (c(1) == k || c(2) == k || c(3) == k || c(4) == k);
}

// Position of atom k: a function of the moving atom's coordinates when it
// follows the moving atom, a constant otherwise.
inline V3<Dual> position(const State& st, int k) {
  const auto& a = st.atoms;
  if (k == st.derivr.iatm) {
    return {Dual::variable(st.ddv.xmv, 0), Dual::variable(st.ddv.ymv, 1),
            Dual::variable(st.ddv.zmv, 2)};
  }
  if (follows(st, k)) {
    return {Dual::variable(a.x(k), 0), Dual::variable(a.y(k), 1), Dual::variable(a.z(k), 2)};
  }
  return {Dual(a.x(k)), Dual(a.y(k)), Dual(a.z(k))};
}

// Adds the gradient and Hessian of an energy term to the accumulators.
inline void accumulate(State& st, const Dual& e) {
  auto& d = st.derivr;
  d.gx += static_cast<float>(e.g[0]);
  d.gy += static_cast<float>(e.g[1]);
  d.gz += static_cast<float>(e.g[2]);
  d.hxx += static_cast<float>(e.h[0]);
  d.hxy += static_cast<float>(e.h[1]);
  d.hxz += static_cast<float>(e.h[2]);
  d.hyy += static_cast<float>(e.h[3]);
  d.hyz += static_cast<float>(e.h[4]);
  d.hzz += static_cast<float>(e.h[5]);
}

}  // namespace korvel::minimize
