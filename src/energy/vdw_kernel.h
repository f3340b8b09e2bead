// The van der Waals terms of a run of pairs: the minimizer's atom step
// gathers the pairs of one moving site into contiguous arrays and forms
// their radial terms here, in one pass over the arrays.
//
// Kernels: a portable scalar loop, and vector loops for AVX2 with FMA and
// for AVX-512F with SLEEF's vector exponential, each compiled in its own
// file for its instruction set; the rest of the program is built for
// baseline x86-64. The kernel is chosen once for the processor. All of
// them keep the arithmetic of vdwRadial in double and in its order; only
// the exponential differs (SLEEF's is within 1 ulp).
#pragma once

#include <cstddef>

#include "energy/vector_isa.h"

namespace korvel {

using VdwKernel = VectorIsa;

// For i < n, with f, f2 = vdwRadial(rv[i]^2 / r2[i]):
//   s[i] = eps[i] f / r2[i],  t[i] = eps[i] f2 / r2[i]^2.
void vdwPairTerms(std::size_t n, const double* r2, const double* rv, const double* eps,
                  double* s, double* t);

// The kernel in use; the best one the processor runs unless set.
VdwKernel vdwKernel();
// The best kernel this processor runs.
VdwKernel bestVdwKernel();
// Uses kernel k, or the best one below it that the processor runs (tests
// and benchmarks compare them); returns the one now in use.
VdwKernel useVdwKernel(VdwKernel k);
const char* vdwKernelName(VdwKernel k);

namespace detail {
// The vector kernels (vdw_kernel_avx2.cpp, vdw_kernel_avx512.cpp).
void vdwPairTermsAvx2(std::size_t n, const double* r2, const double* rv, const double* eps,
                      double* s, double* t);
void vdwPairTermsAvx512(std::size_t n, const double* r2, const double* rv, const double* eps,
                        double* s, double* t);
}  // namespace detail

}  // namespace korvel
