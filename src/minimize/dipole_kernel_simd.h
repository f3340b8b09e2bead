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

// W partners at a time, over whole vectors: the arrays are padded to a
// multiple of kDipoleLanes, itself a multiple of W.
template <class A>
void dipolePairsSimd(const FollowingDipole& j, const DipoleRun& run) {
  using B = xsimd::batch<double, A>;
  constexpr std::size_t W = B::size;
  static_assert(kDipoleLanes % W == 0);
  for (std::size_t i = 0; i < run.n; i += W) {
    const B b[3] = {B::load_unaligned(run.bx + i), B::load_unaligned(run.by + i),
                    B::load_unaligned(run.bz + i)};
    const B m[3] = {B::load_unaligned(run.mx + i), B::load_unaligned(run.my + i),
                    B::load_unaligned(run.mz + i)};
    B o[9];
    dipoleLanes(j, b, B::load_unaligned(run.lb + i), m, B::load_unaligned(run.c + i), run.scale,
                o);
    for (std::size_t e = 0; e < 9; ++e) o[e].store_unaligned(run.out[e] + i);
  }
}

}  // namespace
}  // namespace korvel::minimize
