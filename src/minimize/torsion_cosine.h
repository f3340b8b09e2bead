#pragma once
// The cosine of a dihedral angle with its gradient and Hessian with
// respect to the moving atom's displacement, in closed form.
#include "energy/formulas.h"
#include "minimize/dual.h"

namespace korvel::minimize {

// Torsion a-b-c-d at positions r[0..3], each atom either following the
// moving atom rigidly (follows[k], a Jacobian of I: the moving atom or a
// carried terminal atom) or staying put. With u = ra - rb, w = rc - rb,
// t = rd - rb the plane normals G = u x w and H = t x w move linearly,
// dG = P x d, dH = Q x d, with P = f_w u - f_u w and Q = f_w t - f_t w
// (f_v: 1 or 0 as v's end atoms follow), so with p = G.H, q = G.G,
// s = H.H and c = p / sqrt(q s):
//   grad p = H x P + G x Q,  hess p = 2 (P.Q) I - P Q^T - Q P^T,
//   grad q = 2 G x P,        hess q = 2 (|P|^2 I - P P^T), likewise s.
// False when a normal has zero length (three atoms on one line).
bool torsionCosineClosed(const V3<double> (&r)[4], const bool (&follows)[4], Dual& c);

// The same when only the first atom follows (the moving atom at an end of
// the torsion, the other three staying put): then Q = 0 and the second
// normal H does not move, so the terms of grad s, hess s and hess p vanish
// and are not formed. Every remaining operation is the one the general
// form performs, in the same order, so the results are the same numbers.
bool torsionCosineEnd(const V3<double> (&r)[4], Dual& c);

// The same by forward differentiation of the formula (the reference the
// closed form is tested against; also the way for images under general
// symmetry Jacobians).
bool torsionCosineDual(const V3<Dual> (&r)[4], Dual& c);

}  // namespace korvel::minimize
