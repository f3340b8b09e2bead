#pragma once
// The derivatives of a trigonal centre's three cosines and tangents and
// the bending of its in-plane and out-of-plane angles, formed together:
// in three lanes of a vector of four (AVX2) where the processor has them,
// each lane doing trigonalCentreDerivatives' and trigonalBendTerms'
// operations for its pair in the same order, so that every result is
// theirs to the bit. The scalar kernel is those two functions.
#include <cstddef>

#include "energy/vector_isa.h"
#include "minimize/trigonal_derivs.h"

namespace korvel::minimize {

// The bending constants of the centre's pairs k = 0, 1, 2, and which
// pairs are bent (the others' lanes are formed but left unused).
struct TrigonalBendConstants {
  double theta0[3];
  float kb[3], kopb[3];
  float six;
  bool wanted[3];
};

// Lanes k of out (wanted pairs only) = trigonalBendTerms of pair k with
// its constants, on the derivatives trigonalCentreDerivatives forms from g.
void trigonalBendsLanes(const TrigonalGeometry& g, const TrigonalBendConstants& k,
                        TrigonalBendTerms& out);

// The kernel in use (the widest this processor runs unless set by
// useTrigonalKernel, for tests and benchmarks; returns the set taken).
VectorIsa trigonalKernel();
VectorIsa useTrigonalKernel(VectorIsa isa);

namespace detail {
void trigonalBendsAvx2(const TrigonalGeometry& g, const TrigonalBendConstants& k,
                       TrigonalBendTerms& out);
}  // namespace detail

}  // namespace korvel::minimize
