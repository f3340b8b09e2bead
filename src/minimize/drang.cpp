// Stretching, bending, stretch-bend and out-of-plane derivatives of the
// moving atom.
//
// An atom that follows the moving atom M (M itself, the terminal atoms
// it carries and their symmetry images) enters the stretching of its
// bonds and the angle terms of every centre it is bonded to or is
// itself: all angles at it, and at each bonded centre c the angles that
// contain it and, when c is a trigonal centre, all three of its angles,
// since the projection of c onto the plane of its bonded atoms follows
// it. Each centre's terms are evaluated exactly as xtotal sums them
// (stretch-bend on the real angle; at a trigonal centre, bending of the
// in-plane angle and out-of-plane bending), on positions that are
// functions of M's displacement, which yields their exact gradient and
// Hessian. Every bond and angle is taken once per step, however many of
// its atoms follow M. Where every atom of a bond or centre moves rigidly
// with M or stays, its lengths, angles and trigonal angles are formed in
// closed form (angle_derivs.h, trigonal_derivs.h), the same functions;
// a symmetry image, whose Jacobian is a general matrix, goes through
// Dual positions.
#include <array>
#include <cmath>
#include <stdexcept>

#include "format/record.h"
#include "minimize/angle_derivs.h"
#include "minimize/angle_kernel.h"
#include "minimize/local.h"
#include "minimize/minimize.h"
#include "minimize/trigonal_derivs.h"
#include "minimize/trigonal_kernel.h"
#include "minimize/workspace.h"
#include "model/atom_class.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

using minimize::accumulate;
using minimize::Dual;
using minimize::position;
using minimize::scalarFollower;

namespace {

[[noreturn]] void angleMissing(State& st, int32_t iout, int centre) {
  write(st.units.out(iout),
        "(1H0,'* * * * * ERROR - CONSTANT NOT FOUND FOR ANGLES ',    'INVOLVING ATOM',I4)",
        {centre});
  throw RunEnd(kStatusStop, "korvel: no bond angle in the angle list for the centre atom " +
                                std::to_string(centre));
}

V3<double> point(const State& st, int k) {
  return {st.atoms.x(k), st.atoms.y(k), st.atoms.z(k)};
}

// Length of the vector from atom q to atom p as a function of M: in
// closed form when both follow M rigidly or stay.
Dual distanceOf(const State& st, int p, int q) {
  double ap = 0.0, aq = 0.0;
  if (scalarFollower(st, p, ap) && scalarFollower(st, q, aq)) {
    return minimize::lengthClosed(point(st, p) - point(st, q), ap - aq);
  }
  return norm(position(st, p) - position(st, q));
}

// Length of bond b less its natural length, as a function of M, formed
// once per step: formBondDeviation forms it the first time the step meets
// the bond, bondDeviation returns the one kept after that.
[[gnu::noinline]] const Dual& formBondDeviation(State& st, int b) {
  minimize::Workspace& w = *st.minimizer;
  const auto ub = static_cast<std::size_t>(b);
  if (ub >= w.bondStamp.size()) throw std::logic_error("a stretch-bend names no bond");
  w.bondStamp[ub] = st.derivs.stamp;
  w.bondDeviation[ub] = distanceOf(st, st.derivs.bond1(b), st.derivs.bond2(b)) -
                        static_cast<double>(st.bnd.r0(b));
  return w.bondDeviation[ub];
}
inline const Dual& bondDeviation(State& st, int b) {
  minimize::Workspace& w = *st.minimizer;
  const auto ub = static_cast<std::size_t>(b);
  if (ub < w.bondStamp.size() && w.bondStamp[ub] == st.derivs.stamp) return w.bondDeviation[ub];
  return formBondDeviation(st, b);
}

// A centre with its bonded atoms as the step sees them.
struct Centre {
  int c = 0, nb = 0;
  bool closed = false;       // every atom follows M rigidly or stays
  bool centreMoves = false;  // the centre follows M
  bool trig = false;         // a trigonal centre (three bonded atoms)
  double ac = 0.0;           // the centre's multiple of M's displacement
  V3<double> pc;             // its position
  std::array<int, 4> at;     // the bonded atoms
  std::array<double, 4> al;  // their multiples of M's displacement
  std::array<double, 4> va;  // ac - al: the multiple of the vector to the centre
  std::array<V3<double>, 4> pt, vd;  // their positions, and the vectors to the centre
};

// The Dual positions of a centre whose atoms include a symmetry image.
struct DualVectors {
  V3<Dual> rc;
  std::array<V3<Dual>, 4> v;
};

// A trigonal centre's in-plane and out-of-plane angles, formed once the
// first angle with an out-of-plane constant is met: as Duals when the
// centre needs Duals, otherwise its geometry, from which the bending of
// the pairs met is formed together once all are known
// (trigonalBendsLanes).
struct Trigonal {
  bool formed = false, plane = false;
  Dual phi[3], chi[3];
};
struct TrigonalClosed {
  bool formed = false, plane = false;
  minimize::TrigonalGeometry g;
  minimize::TrigonalBendTerms terms;
};

// Keeps the deviation of bond n between atoms p and q, whose length r was
// just formed, for the step's stretch-bend terms: the length is the same
// in either direction of the bond (every operation is symmetric in it),
// so bondDeviation need not form it again.
void rememberBondDeviation(State& st, int n, int p, int q, const Dual& r) {
  minimize::Workspace& w = *st.minimizer;
  const auto un = static_cast<std::size_t>(n);
  if (un >= w.bondStamp.size() || w.bondStamp[un] == st.derivs.stamp) return;
  const int b1 = st.derivs.bond1(n), b2 = st.derivs.bond2(n);
  if (!((b1 == p && b2 == q) || (b1 == q && b2 == p))) return;
  w.bondStamp[un] = st.derivs.stamp;
  w.bondDeviation[un] = r - static_cast<double>(st.bnd.r0(n));
}

// The angle terms of centre g. dual is null when g is closed, tri when it
// is not trigonal or closed, triClosed when it is not trigonal or not
// closed. Angle numbers: at the moving atom itself they run from iangf in
// pair order; at any other centre each is looked up with angcon.
void angleTerms(State& st, int32_t iout, const Centre& g, const DualVectors* dual,
                Trigonal* tri, TrigonalClosed* triClosed) {
  const auto& th = st.thet;
  const minimize::Workspace& w = minimize::constants(st);
  auto& dv = st.derivs;
  const int c = g.c, nb = g.nb;
  const bool atMover = c == st.derivr.iatm;
  const int count = anglePairCount(nb);
  const float sixfac = st.ddv.sixfac;
  // Half of a bending term in internal units (see bendEnergy) as a
  // function of the moving atom.
  const auto bend = [&](const Dual& q, float k) {
    return minimize::chain(q, 0.5 * bendEnergy(k, Jet::variable(q.v), sixfac));
  };
  // At a closed centre the terms are collected first and their closed
  // forms formed together (angleTermsLanes), then added one after another
  // in the order met, each with its trigonal bending as before.
  struct Pending {
    int k;
    bool closedForm, inPlane;
    const minimize::AnglePairTerm* p;
  };
  std::array<Pending, 6> pending;
  std::size_t npending = 0;
  minimize::AngleBatch& batch = st.minimizer->angleBatch;
  batch.n = 0;
  // The pairs with their angles and constants, looked up once for the
  // minimization (prepareAngleCentres): at the moving atom itself the
  // angles run from iangf in pair order; at any other centre each is the
  // one angcon found.
  const minimize::AnglePairTerm* const pairs =
      (atMover ? w.moverPairs.data() : w.centrePairs.data()) + 6 * static_cast<std::size_t>(c);
  for (int k = 0; k < count; ++k) {
    const minimize::AnglePairTerm& pair = pairs[k];
    const auto ua = static_cast<std::size_t>(pair.a), ub = static_cast<std::size_t>(pair.b);
    // A bonded atom follows M exactly when its multiple of M's
    // displacement is not 0 (centreTerms formed them for every slot).
    const bool moves = g.centreMoves || g.al[ua] != 0.0 || g.al[ub] != 0.0;
    if (!moves && !g.trig) continue;

    if (atMover) {
      // A number past the angle list is refused as the list's look-up
      // refuses it.
      if (pair.n < 0) (void)w.angleCode.at(static_cast<std::size_t>(th.iangf(c) + k));
    } else if (pair.n == 0) {
      angleMissing(st, iout, c);
    }
    const int32_t n = pair.n;
    const int32_t nsb = pair.nsb, nopb = pair.nopb, b1 = pair.b1, b2 = pair.b2;
    const bool outOfPlane = nopb != 0 && g.trig;
    if (!moves && !outOfPlane) continue;
    if (!minimize::firstVisit(dv.aseen, dv.stamp, n)) continue;
    // A term whose atoms all move rigidly with M (the H-C-H angles of a
    // methyl group carried by its carbon) keeps its value: no gradient,
    // no Hessian.
    if (g.closed && g.va[ua] == 0.0 && g.va[ub] == 0.0 &&
        (!g.trig || g.va[3 - ua - ub] == 0.0)) {
      continue;
    }

    if (outOfPlane && g.closed && !triClosed->formed) {
      triClosed->formed = true;
      int slot = 0;
      const V3<double> r[3] = {g.pt[0], g.pt[1], g.pt[2]};
      const double alpha[3] = {g.al[0], g.al[1], g.al[2]};
      triClosed->plane = minimize::trigonalCentreGeometry(g.pc, r, g.ac, alpha, triClosed->g,
                                                          slot) == TrigonalFault::none;
    } else if (outOfPlane && !g.closed && !tri->formed) {
      tri->formed = true;
      int slot = 0;
      const V3<Dual> r[3] = {position(st, g.at[0]), position(st, g.at[1]), position(st, g.at[2])};
      tri->plane = trigonalAngles(dual->rc, r, tri->phi, tri->chi, slot) == TrigonalFault::none;
    }
    // Without a plane (bonded atoms on one line) the energy itself stops
    // the run at the end of the cycle; until then the real angle stands
    // in for the in-plane one.
    const bool inPlane = outOfPlane && (g.closed ? triClosed->plane : tri->plane);

    if (g.closed) {
      // The real angle's bending (except at a trigonal centre with a
      // plane) and stretch-bend in one closed form, then the trigonal
      // centre's bending of its in-plane and out-of-plane angles.
      const bool closedForm = nsb != 0 || !inPlane;
      if (closedForm) {
        // The summed deviations of the flagged bonds; the deviation of
        // the first bond alone is taken where it is kept.
        Dual s;
        const Dual* sum = nullptr;
        if (nsb != 0) {
          if (b1 > 0 && b2 <= 0) {
            sum = &bondDeviation(st, b1);
          } else {
            if (b1 > 0) {
              const Dual& d1 = bondDeviation(st, b1);
              s = d1 + bondDeviation(st, b2);
            } else if (b2 > 0) {
              s = s + bondDeviation(st, b2);
            }
            sum = &s;
          }
        }
        batch.add(g.vd[ua], g.va[ua], g.vd[ub], g.va[ub], pair.tzero, !inPlane, pair.kb, sixfac,
                  pair.ksb, sum);
      }
      pending[npending++] = {k, closedForm, inPlane, &pair};
      continue;
    }
    // The real angle serves the stretch-bend term and, except at a
    // trigonal centre with a plane, the bending term.
    Dual dt;
    if (nsb != 0 || !inPlane) {
      dt = angleBetween(dual->v[ua], dual->v[ub]);
      dt.v -= pair.tzero;
    }
    // The angle's terms are summed before they are added to the
    // accumulators.
    Dual e;
    if (nsb != 0) {
      Dual s;
      if (b1 > 0) s = bondDeviation(st, b1);
      if (b2 > 0) s = s + bondDeviation(st, b2);
      e = e + stretchBendEnergy(pair.ksb, dt, s);
    }
    if (inPlane) {
      e = e + bend(tri->chi[k], pair.kopb);
      Dual q = tri->phi[k];
      q.v -= pair.tzero;
      e = e + bend(q, pair.kb);
    } else {
      e = e + bend(dt, pair.kb);
    }
    accumulate(st, e);
  }
  if (npending == 0) return;
  minimize::AngleTerms formed;
  minimize::angleTermsLanes(batch, formed);
  // The trigonal bending of the pairs met, formed together.
  minimize::TrigonalBendConstants bendOf{};
  bool bent = false;
  for (std::size_t i = 0; i < npending; ++i) {
    const Pending& t = pending[i];
    if (!t.inPlane) continue;
    const auto uk = static_cast<std::size_t>(t.k);
    bendOf.theta0[uk] = t.p->tzero;
    bendOf.kb[uk] = t.p->kb;
    bendOf.kopb[uk] = t.p->kopb;
    bendOf.wanted[uk] = true;
    bent = true;
  }
  if (bent) {
    bendOf.six = sixfac;
    minimize::trigonalBendsLanes(triClosed->g, bendOf, triClosed->terms);
  }
  // Each term added as accumulate adds it; a term without trigonal
  // bending straight from the formed arrays.
  minimize::HeldAccumulators sums(st);
  const double* const rows[9] = {formed.d[0], formed.d[1], formed.d[2], formed.d[3], formed.d[4],
                                 formed.d[5], formed.d[6], formed.d[7], formed.d[8]};
  std::size_t next = 0;
  for (std::size_t i = 0; i < npending; ++i) {
    const Pending& t = pending[i];
    if (!t.inPlane) {
      sums.add(rows, next++);
      continue;
    }
    Dual e;
    if (t.closedForm) e = formed.term(next++);
    triClosed->terms.addTo(static_cast<std::size_t>(t.k), e);
    sums.add(e);
  }
  sums.put(st);
}

// The angle terms of a centre that needs Duals of its own: the positions
// of a symmetry image's centre, a trigonal centre's angles. Kept out of
// centreTerms, whose frame then holds no Duals for the common centres.
[[gnu::noinline]] void angleTermsWithDuals(State& st, int32_t iout, const Centre& g) {
  DualVectors dual;
  dual.rc = position(st, g.c);
  for (int s = 0; s < g.nb && s < 4; ++s) {
    dual.v[static_cast<std::size_t>(s)] = dual.rc - position(st, g.at[static_cast<std::size_t>(s)]);
  }
  Trigonal tri;
  angleTerms(st, iout, g, &dual, g.trig ? &tri : nullptr, nullptr);
}

[[gnu::noinline]] void angleTermsTrigonal(State& st, int32_t iout, const Centre& g) {
  TrigonalClosed tri;
  angleTerms(st, iout, g, nullptr, nullptr, &tri);
}

// True when the count angles numbered from iangf(c) have all been taken
// in this step.
bool allAnglesTaken(State& st, int c, int count) {
  const int32_t first = st.thet.iangf(c);
  if (first < 1 || first + count - 1 > st.thet.nthet) return false;
  for (int32_t n = first; n < first + count; ++n) {
    if (st.derivs.aseen(n) != st.derivs.stamp) return false;
  }
  return true;
}

// The angle terms at centre c that depend on the atoms following the
// moving atom.
void centreTerms(State& st, int32_t iout, int c) {
  const auto& a = st.atoms;
  Centre g;
  g.c = c;
  g.nb = a.nbound(c);
  if (g.nb < 2) return;
  // The moving atom's own angles are met again from each terminal atom
  // it carries; once all of them are taken there is nothing to do.
  if (c == st.derivr.iatm && allAnglesTaken(st, c, anglePairCount(g.nb))) return;

  // The vectors from each bonded atom to the centre: in closed form when
  // every atom follows M rigidly or stays, otherwise as functions of M.
  g.closed = scalarFollower(st, c, g.ac);
  g.centreMoves = g.ac != 0.0 || minimize::follows(st, c);
  bool anyMoves = g.centreMoves;
  g.pc = point(st, c);
  for (int s = 0; s < g.nb && s < 4; ++s) {
    const auto us = static_cast<std::size_t>(s);
    g.at[us] = a.ibound(c, s + 1);
    g.closed = scalarFollower(st, g.at[us], g.al[us]) && g.closed;
    g.pt[us] = point(st, g.at[us]);
    g.vd[us] = g.pc - g.pt[us];
    g.va[us] = g.ac - g.al[us];
    anyMoves = anyMoves || minimize::follows(st, g.at[us]);
  }
  if (!anyMoves) return;
  g.trig = minimize::constants(st).trigonalCentre[static_cast<std::size_t>(c)] != 0;
  if (!g.closed) {
    angleTermsWithDuals(st, iout, g);
  } else if (g.trig) {
    angleTermsTrigonal(st, iout, g);
  } else {
    angleTerms(st, iout, g, nullptr, nullptr, nullptr);
  }
}

// The bonds of atom p and the angle terms at p and at its bonded atoms.
void termsAround(State& st, int32_t iout, int p) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  const minimize::Workspace& w = minimize::constants(st);
  auto& dv = st.derivs;
  // The cubic term is left out (cs15 = 0) while a bond is over-stretched.
  const float cs = st.ddv.cs15 != 0.0f ? b.cs : 0.0f;
  for (int j = 1; j <= a.nbound(p) && j <= 4; ++j) {
    const int q = a.ibound(p, j);
    const int n = b.ibnd(p, j);
    if (n < 1 || !minimize::firstVisit(dv.bseen, dv.stamp, n)) continue;
    const Dual r = distanceOf(st, p, q);
    const double dr = r.v - static_cast<double>(b.r0(n));
    rememberBondDeviation(st, n, p, q, r);
    // Half the stretching term in internal units. A bond whose two atoms
    // move together has no derivatives.
    accumulate(st, r, minimize::halfStretch(w.ks[static_cast<std::size_t>(n)], dr, cs));
  }
  if (a.nbound(p) >= 2) centreTerms(st, iout, p);
  for (int j = 1; j <= a.nbound(p) && j <= 4; ++j) {
    const int c = a.ibound(p, j);
    if (a.nbound(c) >= 2) centreTerms(st, iout, c);
  }
}

}  // namespace

bool angcon(const State& st, int32_t a, int32_t b, int32_t c, int32_t& n) {
  const int32_t lo = a < c ? a : c, hi = a < c ? c : a;
  const int32_t key = lo * kCodeBase2 + b * kCodeBase + hi;
  // The angle list keeps an out-of-plane atom in the top digit until the
  // bending constants are assigned; only the three angle atoms are
  // compared.
  for (int32_t k = n < 1 ? 1 : n; k <= st.thet.nthet; ++k) {
    if (st.thet.iang(k) % kCodeBase3 == key) {
      n = k;
      return true;
    }
  }
  return false;
}

void drang(State& st, int32_t iout) {
  const auto& d = st.derivr;
  for (int n = 1; n <= d.nmov; ++n) termsAround(st, iout, d.imov(n));
}

}  // namespace korvel
