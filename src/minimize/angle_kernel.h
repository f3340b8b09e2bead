#pragma once
// The closed bending and stretch-bend terms of a centre's angles formed
// together: in vector lanes of four (AVX2) or eight (AVX-512F) angles
// where the processor has them, each lane doing angleTermsClosed's
// operations in the same order, so that every result is that function's
// to the bit. The scalar kernel is angleTermsClosed itself.
#include <cstddef>

#include "energy/vector_isa.h"
#include "minimize/angle_derivs.h"

namespace korvel::minimize {

// The arguments of up to eight angleTermsClosed calls, one lane each:
// the two sides a = a0 + alpha d and b = b0 + beta d (the sides are formed
// in the lanes, with angleSide's operations), the constants as doubles
// (kb, six and ksb hold floats exactly), bend and the presence of a
// stretch-bend as 1 or 0, and the stretch-bend's summed bond deviations
// where present. A lane past n keeps the finite values of an earlier
// term (the batch starts zeroed and is reused), so whole vectors can be
// loaded.
struct AngleBatch {
  static constexpr std::size_t kMax = 8;
  std::size_t n = 0;
  alignas(64) double ax[kMax], ay[kMax], az[kMax], alpha[kMax];
  alignas(64) double bx[kMax], by[kMax], bz[kMax], beta[kMax];
  alignas(64) double theta0[kMax], kb[kMax], six[kMax], ksb[kMax];
  alignas(64) double bend[kMax], hasSb[kMax], sbv[kMax];
  alignas(64) double sbg[3][kMax];
  alignas(64) double sbh[6][kMax];

  void add(const V3<double>& a, double al, const V3<double>& b, double be, double t0, bool bd,
           float k, float sx, float ks, const Dual* sb) {
    const std::size_t i = n++;
    ax[i] = a.x, ay[i] = a.y, az[i] = a.z, alpha[i] = al;
    bx[i] = b.x, by[i] = b.y, bz[i] = b.z, beta[i] = be;
    theta0[i] = t0, kb[i] = k, six[i] = sx, ksb[i] = ks;
    bend[i] = bd ? 1.0 : 0.0;
    hasSb[i] = sb != nullptr ? 1.0 : 0.0;
    if (sb != nullptr) {
      sbv[i] = sb->v;
      for (std::size_t m = 0; m < 3; ++m) sbg[m][i] = sb->g[m];
      for (std::size_t m = 0; m < 6; ++m) sbh[m][i] = sb->h[m];
    }
  }
};

// Formed terms, term i in element i of each array: its value, then its
// gradient and its Hessian (as Dual::h). Left unset where no term was
// formed (no initial values: a centre's step forms one on the stack).
struct AngleTerms {
  alignas(64) double v[AngleBatch::kMax];
  alignas(64) double d[9][AngleBatch::kMax];
  Dual term(std::size_t i) const {
    Dual r(v[i]);
    for (std::size_t m = 0; m < 3; ++m) r.g[m] = d[m][i];
    for (std::size_t m = 0; m < 6; ++m) r.h[m] = d[3 + m][i];
    return r;
  }
};

// Term i of out = angleTermsClosed of term i of the batch, for i < n.
void angleTermsLanes(const AngleBatch& batch, AngleTerms& out);

// The kernel in use (the widest this processor runs unless set by
// useAngleKernel, for tests and benchmarks; returns the set taken).
VectorIsa angleKernel();
VectorIsa useAngleKernel(VectorIsa isa);

namespace detail {
void angleTermsAvx2(const AngleBatch& batch, AngleTerms& out);
void angleTermsAvx512(const AngleBatch& batch, AngleTerms& out);
}  // namespace detail

}  // namespace korvel::minimize
