// Torsional derivatives of the moving atom, including the restraints of
// driven dihedrals.
//
// Each torsion is a function of c = cos(omega), the cosine of the angle
// between the normals of its two planes. The exact gradient and Hessian
// of c with respect to the moving atom come in closed form when each atom
// of the torsion moves with it or stays (torsion_cosine.h), and by
// forward differentiation of the positions when a symmetry image follows
// it; the energy follows by the chain rule:
//   g += E'(c) grad c,  H += E''(c) grad c grad c^T + E'(c) hess c.
#include <cmath>

#include "minimize/local.h"
#include "minimize/minimize.h"
#include "minimize/torsion_cosine.h"
#include "structure/packing.h"

namespace korvel {

using minimize::Dual;
using minimize::position;

namespace {

// Cosines beyond this (an eclipsed or anti torsion) are used at this
// value in E'(c) and E''(c), where the restraint's 1/sin stays finite.
constexpr double kCosLimit = 0.999999;

// Adds torsion a-b-c-d with internal constants t1, t2, t3.
void addTorsion(State& st, int a, int b, int c, int d, float t1, float t2, float t3,
                double stored1) {
  Dual cw;
  const int atoms[4] = {a, b, c, d};
  bool follows[4];
  bool rigid = true;  // every atom moves with the moving atom or stays
  for (int k = 0; k < 4; ++k) {
    const int n = minimize::moverIndex(st, atoms[k]);
    follows[k] = n != 0;
    if (n != 0) {
      for (int e = 0; e < 9; ++e) {
        rigid = rigid && st.derivr.jmov(n, e + 1) == (e % 4 == 0 ? 1.0f : 0.0f);
      }
    }
  }
  bool defined;
  if (rigid) {
    const auto& at = st.atoms;
    V3<double> r[4];
    for (int k = 0; k < 4; ++k) r[k] = {at.x(atoms[k]), at.y(atoms[k]), at.z(atoms[k])};
    defined = minimize::torsionCosineClosed(r, follows, cw);
  } else {
    const V3<Dual> r[4] = {position(st, a), position(st, b), position(st, c), position(st, d)};
    defined = minimize::torsionCosineDual(r, cw);
  }
  if (!defined) return;  // a normal of zero length: the torsion contributes nothing
  double x = cw.v;
  if (std::fabs(x) > kCosLimit) x = x > 0.0 ? kCosLimit : -kCosLimit;
  const Jet cj = Jet::variable(x);
  Jet e;
  if (t1 < 100.0f) {
    e = torsionOfCosine(t1, t2, t3, cj);
  } else {
    // Restraint of a driven dihedral. The first driven dihedral's set has
    // a stored V1 of 300, the second's 400.
    const bool first = stored1 <= 300.0;
    const double c0 = first ? st.ddrive.ctg1 : st.ddrive.ctg2;
    const double s0 = first ? st.ddrive.stg1 : st.ddrive.stg2;
    e = restraintOfCosine(t1, cj, c0, s0);
  }
  minimize::accumulate(st, cw, e);
}

// Position of torsion a-b-c-d in the torsion list, searched from the
// first torsion of its smaller end atom; 0 when it is not there.
int32_t torsionIndex(const State& st, int32_t a, int32_t b, int32_t c, int32_t d) {
  const auto& om = st.omeg;
  const int32_t key = d < a ? ((d * kCodeBase + c) * kCodeBase + b) * kCodeBase + a
                            : ((a * kCodeBase + b) * kCodeBase + c) * kCodeBase + d;
  const int32_t first = d < a ? d : a;
  const int32_t from = om.itorf(first) > 0 ? om.itorf(first) : 1;
  for (int32_t m = from; m <= om.nomeg; ++m) {
    if (om.iomeg(m) == key) return m;
  }
  return 0;
}

// Looks up torsion a-b-c-d and adds it, once per step, when it has
// constants.
bool torsion(State& st, int a, int b, int c, int d) {
  const int32_t t = torsionIndex(st, a, b, c, d);
  if (t == 0) return false;
  auto& dv = st.derivs;
  if (!minimize::firstVisit(dv.tseen, dv.stamp, t)) return true;
  const int32_t nc = st.omeg.icon(t);
  if (nc != 0) {
    const auto& om = st.omeg;
    addTorsion(st, a, b, c, d, om.v1(nc), om.v2(nc), om.v3(nc), 2.0 * static_cast<double>(om.v1(nc)));
  }
  return true;
}

// The torsions that contain atom p.
bool torsionsOf(State& st, int p) {
  const auto& a = st.atoms;
  const int np = a.nbound(p);
  // p at an end: p-b-c-d.
  for (int j = 1; j <= np; ++j) {
    const int b = a.ibound(p, j);
    if (b <= 0 || a.nbound(b) == 1) continue;
    for (int s = 1; s <= a.nbound(b); ++s) {
      const int c = a.ibound(b, s);
      if (c == p || a.nbound(c) == 1) continue;
      for (int t = 1; t <= a.nbound(c); ++t) {
        const int d = a.ibound(c, t);
        if (d == p || d == b) continue;
        if (!torsion(st, p, b, c, d)) return false;
      }
    }
  }
  // p second: a-p-c-d.
  if (np == 1) return true;
  for (int i = 1; i <= np; ++i) {
    const int c = a.ibound(p, i);
    if (a.nbound(c) == 1) continue;
    for (int s = 1; s <= a.nbound(c); ++s) {
      const int d = a.ibound(c, s);
      if (d == p) continue;
      for (int k = 1; k <= np; ++k) {
        const int atomA = a.ibound(p, k);
        if (k == i || atomA == d) continue;
        if (!torsion(st, atomA, p, c, d)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// Every torsion that contains an atom following the moving atom is met
// once: as p-b-c-d with p at an end, or as a-p-c-d with p second. A
// torsion in a three-membered ring (d equal to p or to a) is not formed.
bool domga(State& st) {
  const auto& d = st.derivr;
  for (int n = 1; n <= d.nmov; ++n) {
    if (!torsionsOf(st, d.imov(n))) return false;
  }
  return true;
}

}  // namespace korvel
