#pragma once
// What the derivative routines of one atom step share: the positions of
// the atoms as functions of the moving atom's displacement, and the
// accumulators.
#include "energy/formulas.h"
#include "minimize/dual.h"
#include "minimize/workspace.h"
#include "model/state.h"

namespace korvel::minimize {

// Index (1-based) of atom k among the atoms that follow the moving atom;
// 0 when it stays put (setupAtom keeps the table of the step).
inline int moverIndex(const State& st, int k) {
  const auto& m = st.minimizer->moverOf;
  return k > 0 && static_cast<std::size_t>(k) < m.size() ? m[static_cast<std::size_t>(k)] : 0;
}

// True when follower n (moverIndex) moves rigidly with the moving atom.
inline bool rigidMover(const State& st, int n) {
  return st.minimizer->rigid[static_cast<std::size_t>(n)];
}

inline bool follows(const State& st, int k) { return moverIndex(st, k) != 0; }

// How atom k follows the moving atom when its Jacobian is a multiple of I:
// alpha 1 (it moves with it) or 0 (it stays). False for a symmetry image.
inline bool scalarFollower(const State& st, int k, double& alpha) {
  const int n = moverIndex(st, k);
  alpha = n != 0 ? 1.0 : 0.0;
  return n == 0 || rigidMover(st, n);
}

// Position of atom k as a function of the moving atom's displacement.
inline V3<Dual> position(const State& st, int k) {
  const auto& a = st.atoms;
  V3<Dual> p{Dual(a.x(k)), Dual(a.y(k)), Dual(a.z(k))};
  const int n = moverIndex(st, k);
  if (n == 0) return p;
  Dual* c[3] = {&p.x, &p.y, &p.z};
  for (int l = 0; l < 3; ++l) {
    for (int m = 0; m < 3; ++m) {
      c[l]->g[static_cast<std::size_t>(m)] = st.derivr.jmov(n, 3 * l + m + 1);
    }
  }
  return p;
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

// Copies of the nine accumulators held in registers while a routine adds
// many terms, added to as accumulate adds (the same float additions in
// the same order) and put back by put(); nothing else may add to the
// accumulators meanwhile.
struct HeldAccumulators {
  float sum[9];
  explicit HeldAccumulators(const State& st) {
    const auto& d = st.derivr;
    sum[0] = d.gx, sum[1] = d.gy, sum[2] = d.gz;
    sum[3] = d.hxx, sum[4] = d.hxy, sum[5] = d.hxz;
    sum[6] = d.hyy, sum[7] = d.hyz, sum[8] = d.hzz;
  }
  void add(const Dual& e) {
    for (std::size_t m = 0; m < 3; ++m) sum[m] += static_cast<float>(e.g[m]);
    for (std::size_t j = 0; j < 6; ++j) sum[3 + j] += static_cast<float>(e.h[j]);
  }
  // Term i of nine arrays: gradient x, y, z, then the Hessian as Dual::h.
  void add(const double* const (&e)[9], std::size_t i) {
    for (std::size_t k = 0; k < 9; ++k) sum[k] += static_cast<float>(e[k][i]);
  }
  void put(State& st) const {
    auto& d = st.derivr;
    d.gx = sum[0], d.gy = sum[1], d.gz = sum[2];
    d.hxx = sum[3], d.hxy = sum[4], d.hxz = sum[5];
    d.hyy = sum[6], d.hyz = sum[7], d.hzz = sum[8];
  }
};

// A term E(q) of one coordinate q as a function of the moving atom,
// from the term's Jet at q: gradient E'(q) grad q, Hessian
// E''(q) grad q grad q^T + E'(q) hess q.
inline Dual chain(const Dual& q, const Jet& e) { return chain(q, e.v, e.d, e.dd); }

// Adds such a term to the accumulators.
inline void accumulate(State& st, const Dual& q, const Jet& e) { accumulate(st, chain(q, e)); }

// Marks a term as differentiated in this step; false when it already was.
template <class Marks>
bool firstVisit(Marks& seen, int32_t stamp, long id) {
  if (seen(id) == stamp) return false;
  seen(id) = stamp;
  return true;
}

}  // namespace korvel::minimize
