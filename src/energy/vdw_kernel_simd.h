// The vector van der Waals kernel for one instruction set A, included
// only by the files compiled for that set (vdw_kernel_avx2.cpp,
// vdw_kernel_avx512.cpp). Everything here is in an unnamed namespace or
// specific to A, so no function built for the wider set can stand in for
// a baseline one at link time.
#pragma once

#include <xsimd/xsimd.hpp>

#include <cstddef>

#include "energy/formulas.h"

namespace korvel {
namespace {

// The radial terms of a vector of pairs, as vdwPairTerms forms them:
// s = eps f / r2, t = eps f2 / r2^2 with f, f2 of vdwRadial(rv^2 / r2).
template <class B, class Exp>
inline void radialLanes(const B& r2, const B& rv, const B& eps, Exp exp, B& s, B& t) {
  const B p2 = rv * rv / r2;
  B fn, f2n, ff, f2f;
  vdwRadialNear(p2, fn, f2n, exp);
  vdwRadialFar(p2, ff, f2f);
  const auto near = p2 <= B(kVdwNearLimit);
  const B f = xsimd::select(near, fn, ff);
  const B f2 = xsimd::select(near, f2n, f2f);
  s = eps * f / r2;
  t = eps * f2 / (r2 * r2);
}

// Both branches of vdwRadial in every lane, kept per lane by its P^2. The
// last partial vector is padded with a harmless pair (r2 = rv = 1, eps = 0)
// so that every pair goes through the same arithmetic.
template <class A, class Exp>
void vdwPairTermsSimd(std::size_t n, const double* r2, const double* rv, const double* eps,
                      double* s, double* t, Exp exp) {
  using B = xsimd::batch<double, A>;
  constexpr std::size_t W = B::size;
  const auto one = [&](const B& r2v, const B& rvv, const B& epsv, double* so, double* to) {
    B sv, tv;
    radialLanes(r2v, rvv, epsv, exp, sv, tv);
    sv.store_unaligned(so);
    tv.store_unaligned(to);
  };
  std::size_t i = 0;
  for (; i + W <= n; i += W) {
    one(B::load_unaligned(r2 + i), B::load_unaligned(rv + i), B::load_unaligned(eps + i), s + i,
        t + i);
  }
  if (i == n) return;
  alignas(64) double pr2[W], prv[W], peps[W], ps[W], pt[W];
  for (std::size_t l = 0; l < W; ++l) {
    const bool in = i + l < n;
    pr2[l] = in ? r2[i + l] : 1.0;
    prv[l] = in ? rv[i + l] : 1.0;
    peps[l] = in ? eps[i + l] : 0.0;
  }
  one(B::load_unaligned(pr2), B::load_unaligned(prv), B::load_unaligned(peps), ps, pt);
  for (std::size_t l = 0; i + l < n; ++l) {
    s[i + l] = ps[l];
    t[i + l] = pt[l];
  }
}

}  // namespace
}  // namespace korvel
