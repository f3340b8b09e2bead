#pragma once
// The closed-form torsion cosines of a step (torsion_cosine.h), formed
// several torsions at a time: domga gathers the torsions whose atoms each
// follow the moving atom rigidly or stay into structure-of-arrays runs,
// one for the commonest case (only the first atom follows,
// torsionCosineEnd) and one for every other follow pattern
// (torsionCosineClosed), evaluates each run once, then takes the results
// in the torsions' own order for the energy and the accumulators.
//
// Kernels: the scalar functions themselves, and vector loops for AVX2 and
// AVX-512F compiled in files of their own for those instruction sets,
// chosen once for the processor. A lane performs the scalar function's
// IEEE operations in its order (+, -, *, / and sqrt, all correctly
// rounded, never fused), so every kernel gives the same bits.

#include <cstddef>
#include <vector>

#include "energy/vector_isa.h"
#include "minimize/dual.h"

namespace korvel::minimize {

using TorsionKernel = VectorIsa;

// Cosines beyond this (an eclipsed or anti torsion) are used at this
// value in E'(c) and E''(c), where a driven dihedral's restraint, which
// has 1/sin w, stays finite.
inline constexpr double kTorsionCosLimit = 0.999999;

// A torsion's energy v1 (1 + cos w) + v2 (1 - cos 2w) + v3 (1 + cos 3w)
// (torsionOfCosine, on the cosine clamped to kTorsionCosLimit) chained to
// its cosine's derivatives cw: the gradient E'(c) grad c and Hessian
// E''(c) grad c grad c^T + E'(c) hess c of the term.
Dual torsionEnergy(const Dual& cw, double v1, double v2, double v3);

// A run of n torsions a-b-c-d. r[3 k + axis][i]: coordinate axis (x, y, z)
// of atom k (a, b, c, d) of torsion i. f[0..3][i]: fb, fu, fw, ft of
// torsion i, how b and the bond vectors u = a - b, w = c - b, t = d - b
// follow the displacement (1, -1 or 0; torsionCosineClosed), unused for
// the End form. v[0..2][i]: its constants v1, v2, v3. Out: c[0][i] = c.v,
// c[1 + m][i] = c.g[m], c[4 + j][i] = c.h[j]; e[m][i] and e[3 + j][i]:
// the gradient and Hessian of torsionEnergy; and defined[i] = 0 where a
// normal has zero length (the outputs of that torsion are then
// meaningless).
//
// padded >= n: the arrays hold that many torsions, those past n at any
// finite positions (kTorsionPad, say); a vector kernel then runs whole
// vectors up to it instead of copying the last partial one.
struct TorsionRun {
  std::size_t n = 0, padded = 0;
  const double* r[12] = {};
  const double* f[4] = {};
  const double* v[3] = {};
  double* c[10] = {};
  double* e[9] = {};
  unsigned char* defined = nullptr;
};

// A torsion with well-separated atoms (a, b, c, d; x, y, z each), for the
// lanes past the end of a run: every lane goes through ordinary
// arithmetic.
inline constexpr double kTorsionPad[12] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                           0.0, 1.0, 0.0, 0.0, 1.0, 1.0};

// torsionCosineClosed of every torsion of the run.
void torsionCosinesClosed(const TorsionRun& run);
// torsionCosineEnd of every torsion of the run (f unused).
void torsionCosinesEnd(const TorsionRun& run);
// torsionCosinesEnd(end) and torsionCosinesClosed(closed), with the same
// results, in one pass that forms a vector of each side by side.
void torsionCosinesBoth(const TorsionRun& end, const TorsionRun& closed);

// The kernel in use; the best one the processor runs unless set.
TorsionKernel torsionKernel();
// The best kernel this processor runs.
TorsionKernel bestTorsionKernel();
// Uses kernel k, or the best one below it that the processor runs (tests
// and benchmarks compare them); returns the one now in use.
TorsionKernel useTorsionKernel(TorsionKernel k);
const char* torsionKernelName(TorsionKernel k);

// The torsions of one form gathered for one evaluation; storage is kept
// from step to step.
class TorsionBatch {
 public:
  explicit TorsionBatch(bool end) : end_(end) {}
  void clear() { n_ = 0; }
  std::size_t size() const { return n_; }
  // Adds a torsion at positions r with the given atoms following (ignored
  // for the End form) and constants v1, v2, v3; returns its place in the
  // batch.
  std::size_t add(const V3<double> (&r)[4], const bool (&follows)[4], double v1 = 0.0,
                  double v2 = 0.0, double v3 = 0.0) {
    if (n_ == cap_) grow();
    const std::size_t i = n_++;
    v_[0][i] = v1;
    v_[1][i] = v2;
    v_[2][i] = v3;
    for (std::size_t k = 0; k < 4; ++k) {
      r_[3 * k][i] = r[k].x;
      r_[3 * k + 1][i] = r[k].y;
      r_[3 * k + 2][i] = r[k].z;
    }
    if (!end_) {
      // As torsionCosineClosed forms them.
      const double fb = follows[1] ? 1.0 : 0.0;
      f_[0][i] = fb;
      f_[1][i] = (follows[0] ? 1.0 : 0.0) - fb;
      f_[2][i] = (follows[2] ? 1.0 : 0.0) - fb;
      f_[3][i] = (follows[3] ? 1.0 : 0.0) - fb;
    }
    return i;
  }
  // Adds a torsion at positions r whose constants (and follow factors)
  // the evaluation takes from the caller's arrays (evaluateWith).
  std::size_t addPositions(const V3<double> (&r)[4]) {
    if (n_ == cap_) grow();
    const std::size_t i = n_++;
    for (std::size_t k = 0; k < 4; ++k) {
      r_[3 * k][i] = r[k].x;
      r_[3 * k + 1][i] = r[k].y;
      r_[3 * k + 2][i] = r[k].z;
    }
    return i;
  }
  // Forms the cosines of every torsion added since clear().
  void evaluate();
  // The same for torsions added by addPositions: torsion i has the
  // constants v[0..2][i] and the follow factors f[0..3][i] (as add forms
  // them; unused for the End form). Each array holds at least size()
  // rounded up to a multiple of eight finite values.
  void evaluateWith(const double* const (&v)[3], const double* const (&f)[4]);
  // evaluate() of an End batch and a general batch in one pass
  // (torsionCosinesBoth).
  friend void evaluateBoth(TorsionBatch& end, TorsionBatch& closed);
  // evaluateWith() of an End batch on constants vEnd and a general batch
  // on constants vClosed and follow factors f, in one pass.
  friend void evaluateBothWith(TorsionBatch& end, const double* const (&vEnd)[3],
                               TorsionBatch& closed, const double* const (&vClosed)[3],
                               const double* const (&f)[4]);
  // The cosine of torsion i with its derivatives; false when not defined.
  bool result(std::size_t i, Dual& c) const {
    c.v = c_[0][i];
    for (std::size_t m = 0; m < 3; ++m) c.g[m] = c_[1 + m][i];
    for (std::size_t j = 0; j < 6; ++j) c.h[j] = c_[4 + j][i];
    return defined_[i] != 0;
  }
  // False when torsion i is not defined (a normal of zero length).
  bool defined(std::size_t i) const { return defined_[i] != 0; }
  // The gradient and Hessian of each torsion's torsionEnergy: element i
  // of energies()[m] is its g[m], of energies()[3 + j] its h[j]. Valid
  // after evaluate() until the next add().
  const double* const (&energies() const)[9] { return energy_; }

 private:
  void grow();
  // The run of the torsions added since clear(), on constants v and follow
  // factors f (run_, set to them).
  const TorsionRun& runWith(const double* const (&v)[3], const double* const (&f)[4]);

  bool end_;
  std::size_t n_ = 0, cap_ = 0;
  std::vector<double> r_[12], f_[4], v_[3], c_[10], e_[9];
  const double* energy_[9] = {};
  std::vector<unsigned char> defined_;
  TorsionRun run_;  // the arrays above, set by grow(); n, padded, v and f by runWith
};

void evaluateBoth(TorsionBatch& end, TorsionBatch& closed);
void evaluateBothWith(TorsionBatch& end, const double* const (&vEnd)[3], TorsionBatch& closed,
                      const double* const (&vClosed)[3], const double* const (&f)[4]);

namespace detail {
// The vector kernels (torsion_kernel_avx2.cpp, torsion_kernel_avx512.cpp).
void torsionCosinesClosedAvx2(const TorsionRun& run);
void torsionCosinesEndAvx2(const TorsionRun& run);
void torsionCosinesClosedAvx512(const TorsionRun& run);
void torsionCosinesEndAvx512(const TorsionRun& run);
void torsionCosinesBothAvx2(const TorsionRun& end, const TorsionRun& closed);
void torsionCosinesBothAvx512(const TorsionRun& end, const TorsionRun& closed);
}  // namespace detail

}  // namespace korvel::minimize
