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
// its atoms follow M.
#include <array>
#include <cmath>

#include "format/record.h"
#include "minimize/local.h"
#include "minimize/minimize.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

using minimize::accumulate;
using minimize::Dual;
using minimize::position;
using minimize::V3;

namespace {

bool isTrigonalType(const State& st, int type) {
  for (int s = 1; s <= st.parasp.nsp2; ++s) {
    if (st.parasp.lsp2(s) == type) return true;
  }
  return false;
}

[[noreturn]] void angleMissing(State& st, int32_t iout, int centre) {
  write(st.units.out(iout),
        "(1H0,'* * * * * ERROR - CONSTANT NOT FOUND FOR ANGLES ',    'INVOLVING ATOM',I4)",
        {centre});
  throw RunEnd(kStatusStop, "korvel: no bond angle in the angle list for the centre atom " +
                                std::to_string(centre));
}

// Length of bond b less its natural length, as a function of M.
Dual bondDeviation(const State& st, int b) {
  const V3<Dual> d = position(st, st.derivs.bond1(b)) - position(st, st.derivs.bond2(b));
  return minimize::norm(d) - static_cast<double>(st.bnd.r0(b));
}

// The angle terms at centre c that depend on the atoms following the
// moving atom. Angle numbers: at the moving atom itself they run from
// iangf in pair order; at any other centre each is looked up with angcon.
void centreTerms(State& st, int32_t iout, int c) {
  const auto& a = st.atoms;
  const auto& th = st.thet;
  auto& dv = st.derivs;
  const int m = st.derivr.iatm;
  const int nb = a.nbound(c);
  if (nb < 2) return;

  std::array<int, 4> at{};
  std::array<V3<Dual>, 4> v;
  const V3<Dual> rc = position(st, c);
  const bool centreMoves = minimize::follows(st, c);
  bool anyMoves = centreMoves;
  for (int s = 0; s < nb && s < 4; ++s) {
    at[static_cast<std::size_t>(s)] = a.ibound(c, s + 1);
    v[static_cast<std::size_t>(s)] = rc - position(st, at[static_cast<std::size_t>(s)]);
    anyMoves = anyMoves || minimize::follows(st, at[static_cast<std::size_t>(s)]);
  }
  if (!anyMoves) return;
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  static constexpr int kPairs3[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  const int count = nb == 2 ? 1 : nb == 3 ? 3 : 6;

  // A trigonal centre's in-plane and out-of-plane angles depend on all
  // four of its atoms; they are formed once the first angle with an
  // out-of-plane constant is met.
  const bool trig = nb == 3 && isTrigonalType(st, a.itype(c));
  bool planeFormed = false, plane = false;
  Dual phi[3], chi[3];

  const double sixfac = st.ddv.sixfac;
  for (int k = 0; k < count; ++k) {
    const int sa = nb == 3 ? kPairs3[k][0] : kPairs[k][0];
    const int sb = nb == 3 ? kPairs3[k][1] : kPairs[k][1];
    const int ea = at[static_cast<std::size_t>(sa)], eb = at[static_cast<std::size_t>(sb)];
    const bool moves = centreMoves || minimize::follows(st, ea) || minimize::follows(st, eb);
    if (!moves && !trig) continue;

    int32_t n = 0;
    if (c == m) {
      n = th.iangf(c) + k;
    } else {
      n = th.iangf(c) > 0 ? th.iangf(c) : 1;
      if (!angcon(st, ea, c, eb, n)) angleMissing(st, iout, c);
    }
    int32_t nsb = 0, nopb = 0, b1 = 0, b2 = 0;
    unpack(th.iangc(n), nsb, nopb, b1, b2);
    const bool outOfPlane = nopb != 0 && trig;
    if (!moves && !outOfPlane) continue;
    if (!minimize::firstVisit(dv.aseen, dv.stamp, n)) continue;

    const Dual theta = minimize::angleBetween(v[static_cast<std::size_t>(sa)],
                                              v[static_cast<std::size_t>(sb)]);
    const Dual dt = theta - static_cast<double>(th.tzero(n));
    Dual e;
    if (nsb != 0) {
      Dual s;
      if (b1 > 0) s = bondDeviation(st, b1);
      if (b2 > 0) s = s + bondDeviation(st, b2);
      e = e + static_cast<double>(th.ksb(n)) * dt * s;
    }
    Dual bend = dt;
    if (outOfPlane) {
      if (!planeFormed) {
        planeFormed = true;
        plane = minimize::trigonal(rc, position(st, at[0]), position(st, at[1]),
                                   position(st, at[2]), phi, chi);
      }
      // Without a plane (bonded atoms on one line) the energy itself
      // stops the run at the end of the cycle; until then the real angle
      // stands in for the in-plane one.
      if (plane) {
        e = e + minimize::bendTerm(chi[k], th.kopb(nopb), sixfac);
        bend = phi[k] - static_cast<double>(th.tzero(n));
      }
    }
    e = e + minimize::bendTerm(bend, th.kb(n), sixfac);
    accumulate(st, e);
  }
}

// The bonds of atom p and the angle terms at p and at its bonded atoms.
void termsAround(State& st, int32_t iout, int p) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  auto& dv = st.derivs;
  const int m = st.derivr.iatm;
  const V3<Dual> rp = position(st, p);
  const double cs15 = st.ddv.cs15;
  for (int j = 1; j <= a.nbound(p) && j <= 4; ++j) {
    const int q = a.ibound(p, j);
    const int n = b.ibnd(p, j);
    const Dual r = minimize::norm(rp - position(st, q));
    const double dr = n >= 1 ? r.v - static_cast<double>(b.r0(n)) : 0.0;
    if (p == m) st.dran.drb(j) = static_cast<float>(dr);
    if (n < 1 || !minimize::firstVisit(dv.bseen, dv.stamp, n)) continue;
    // E = k dr^2 (1 + cs dr) / 2 in internal units; cs15 = 1.5 cs, or 0
    // while a bond is over-stretched and the cubic term is left out. A
    // bond whose two atoms move together has no derivatives.
    const double k = b.ks(n);
    accumulate(st, minimize::chain(r, 0.0, k * dr * (1.0 + cs15 * dr),
                                   k * (1.0 + 2.0 * cs15 * dr)));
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
