// The scalar dipole-pair kernel and the choice of kernel.
#include "minimize/dipole_kernel.h"

#include "minimize/dipole_kernel_lanes.h"

namespace korvel::minimize {

namespace {

// Takes the n partners one at a time through the same dipoleLanes arithmetic the vector kernels
// use, with T = double, so its values match theirs; padded slots past n are neither read nor
// written.
void dipolePairsScalar(const FollowingDipole& j, const DipoleRun& run) {
  for (std::size_t i = 0; i < run.n; ++i) {
    const double b[3] = {run.bx[i], run.by[i], run.bz[i]};
    const double m[3] = {run.mx[i], run.my[i], run.mz[i]};
    double out[9];
    dipoleLanes(j, b, run.lb[i], m, run.c[i], run.scale, out);
    for (int e = 0; e < 9; ++e) run.out[e][i] = out[e];
  }
}

using Kernel = void (*)(const FollowingDipole&, const DipoleRun&);

// Maps a kernel kind to its function; scalar, and any value the switch does not name, falls
// through to the portable loop.
Kernel kernelOf(DipoleKernel k) {
  switch (k) {
    case DipoleKernel::avx2:
      return detail::dipolePairsClosedAvx2;
    case DipoleKernel::avx512:
      return detail::dipolePairsClosedAvx512;
    case DipoleKernel::scalar:
      break;
  }
  return dipolePairsScalar;
}

using Choice = KernelChoice<Kernel, kernelOf>;

}  // namespace

DipoleKernel dipoleKernel() { return Choice::kind(); }

DipoleKernel useDipoleKernel(DipoleKernel k) { return Choice::use(k); }

void dipolePairsClosed(const FollowingDipole& j, const DipoleRun& run) { Choice::kernels()(j, run); }

void padDipoleRun(std::size_t n, double* bx, double* by, double* bz, double* lb, double* mx,
                  double* my, double* mz, double* c) {
  // Fills from n up to the next multiple of kDipoleLanes: n = 5 fills slots 5, 6 and 7, while n =
  // 8 or n = 0 fills none. With c = 0 and lb = 1, each padded lane's outputs are multiplied by s =
  // c / lb = 0.
  for (std::size_t i = n; i % kDipoleLanes != 0; ++i) {
    bx[i] = 1.0, by[i] = 0.0, bz[i] = 0.0, lb[i] = 1.0;
    mx[i] = 0.0, my[i] = 1.0, mz[i] = 0.0, c[i] = 0.0;
  }
}

}  // namespace korvel::minimize
