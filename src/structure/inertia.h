#pragma once
// Centre of mass, principal moments of inertia and the coordinates in the
// principal-axis frame.
#include <array>
#include <cstdint>

#include "model/state.h"

namespace korvel {

// A 3 x 3 matrix of floats stored column by column; element (i, j) is
// row i, column j, both 1..3.
struct Mat3 {
  std::array<float, 9> v{};
  float& operator()(int i, int j) { return v[static_cast<std::size_t>((j - 1) * 3 + (i - 1))]; }
  float operator()(int i, int j) const {
    return v[static_cast<std::size_t>((j - 1) * 3 + (i - 1))];
  }
};

// Eigenvalues and eigenvectors of the symmetric matrix h by the cyclic
// Jacobi method with a falling threshold: h is left with the eigenvalues
// on its diagonal and u receives the eigenvectors as columns (column k
// belongs to h(k, k)). Stops after 1000 rotations with h and u as they
// stand.
void hdiag(Mat3& h, Mat3& u);

// Prints the centre of mass and the principal moments on unit iout; when
// trans.itrans > 1 also prints the coordinates referred to the centre of
// mass and the principal axes and punches them on unit ipun. The
// molecule's coordinates are bit for bit the same afterwards.
void ixyz(State& st, int32_t iout, int32_t ipun);

}  // namespace korvel
