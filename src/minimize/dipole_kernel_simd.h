// The vector dipole-pair kernel for one instruction set A, included only
// by the files compiled for that set (dipole_kernel_avx2.cpp,
// dipole_kernel_avx512.cpp). Everything here is in an unnamed namespace,
// so no function built for the wider set can stand in for a baseline one
// at link time.
#pragma once

#include <xsimd/xsimd.hpp>

#include <cstddef>

#include "minimize/dipole_kernel.h"
#include "minimize/dipole_kernel_lanes.h"

namespace korvel::minimize {
namespace {

// W partners at a time; the last partial vector is padded with a harmless
// partner (B along x, M along y, both of length 1, no moment) so that every
// pair goes through the same arithmetic.
template <class A>
void dipolePairsSimd(const FollowingDipole& j, const DipoleRun& run) {
  using B = xsimd::batch<double, A>;
  constexpr std::size_t W = B::size;
  const auto one = [&](std::size_t i, const double* bx, const double* by, const double* bz,
                       const double* lb, const double* mx, const double* my, const double* mz,
                       const double* c, double* const* out) {
    const B b[3] = {B::load_unaligned(bx + i), B::load_unaligned(by + i),
                    B::load_unaligned(bz + i)};
    const B m[3] = {B::load_unaligned(mx + i), B::load_unaligned(my + i),
                    B::load_unaligned(mz + i)};
    B o[9];
    dipoleLanes(j, b, B::load_unaligned(lb + i), m, B::load_unaligned(c + i), run.scale, o);
    for (std::size_t e = 0; e < 9; ++e) o[e].store_unaligned(out[e] + i);
  };
  std::size_t i = 0;
  for (; i + W <= run.n; i += W) {
    one(i, run.bx, run.by, run.bz, run.lb, run.mx, run.my, run.mz, run.c, run.out);
  }
  if (i == run.n) return;
  alignas(64) double pb[3][W], plb[W], pm[3][W], pc[W], po[9][W];
  for (std::size_t l = 0; l < W; ++l) {
    const bool in = i + l < run.n;
    pb[0][l] = in ? run.bx[i + l] : 1.0;
    pb[1][l] = in ? run.by[i + l] : 0.0;
    pb[2][l] = in ? run.bz[i + l] : 0.0;
    plb[l] = in ? run.lb[i + l] : 1.0;
    pm[0][l] = in ? run.mx[i + l] : 0.0;
    pm[1][l] = in ? run.my[i + l] : 1.0;
    pm[2][l] = in ? run.mz[i + l] : 0.0;
    pc[l] = in ? run.c[i + l] : 0.0;
  }
  double* const po9[9] = {po[0], po[1], po[2], po[3], po[4], po[5], po[6], po[7], po[8]};
  one(0, pb[0], pb[1], pb[2], plb, pm[0], pm[1], pm[2], pc, po9);
  for (std::size_t l = 0; i + l < run.n; ++l) {
    for (std::size_t e = 0; e < 9; ++e) run.out[e][i + l] = po[e][l];
  }
}

}  // namespace
}  // namespace korvel::minimize
