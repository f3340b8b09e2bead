// The closed-form dipole pairs (minimize/dipole_derivs.h) of one following
// dipole against a run of still partners, formed several partners at a
// time: the atom step gathers the partners into contiguous arrays, the
// kernel chosen for the processor forms each pair's gradient and Hessian,
// and the step adds them pair after pair in partner order.
//
// Kernels: a portable scalar loop, and vector loops for AVX2 and AVX-512F,
// each compiled in its own file for its instruction set without
// contraction of products and sums. Every lane does the IEEE operations
// of dipolePairClosed in its order (square root and division are exact in
// every form), so a pair's values do not depend on the kernel or on how
// many pairs are taken together.
#pragma once

#include <cstddef>

#include "energy/vector_isa.h"
#include "minimize/dipole_derivs.h"

namespace korvel::minimize {

// A run of n still partners of one following dipole. Partner i: bond
// vector (bx, by, bz)[i] of length lb[i] (as the step formed it, norm(B)),
// midpoint vector M = m_A - m_B (mx, my, mz)[i] (not zero), product of
// the two moments c[i]. out[e][i], e = 0..8: scale times the gradient
// (x, y, z) and the Hessian (xx, xy, xz, yy, yz, zz) of the pair, the
// values of scale * dipolePairClosed(j, B, lb, M, c). Every array holds
// n rounded up to a multiple of kDipoleLanes, the partners beyond n set
// by padDipoleRun, so that the vector kernels take whole vectors only.
constexpr std::size_t kDipoleLanes = 8;
struct DipoleRun {
  std::size_t n = 0;
  const double *bx, *by, *bz, *lb, *mx, *my, *mz, *c;
  double scale;
  double* out[9];
};

void dipolePairsClosed(const FollowingDipole& j, const DipoleRun& run);

// Sets the partners n .. (n rounded up) - 1 of the input arrays to a
// harmless partner (B along x, M along y, both of length 1, no moment).
void padDipoleRun(std::size_t n, double* bx, double* by, double* bz, double* lb, double* mx,
                  double* my, double* mz, double* c);

using DipoleKernel = VectorIsa;
// The kernel in use; the best one the processor runs unless set.
DipoleKernel dipoleKernel();
// Uses kernel k, or the best one below it that the processor runs (tests
// compare them); returns the one now in use.
DipoleKernel useDipoleKernel(DipoleKernel k);

namespace detail {
// The vector kernels (dipole_kernel_avx2.cpp, dipole_kernel_avx512.cpp).
void dipolePairsClosedAvx2(const FollowingDipole& j, const DipoleRun& run);
void dipolePairsClosedAvx512(const FollowingDipole& j, const DipoleRun& run);
}  // namespace detail

}  // namespace korvel::minimize
