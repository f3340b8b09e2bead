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
// A step first lists its torsions in the order met and gathers the
// closed-form ones into batches, which form their cosines and chained
// energies several at a time (torsion_kernel.h); then each torsion's
// term is added in that order, so the float accumulators see the same
// sums. A restraint, and a torsion that a symmetry image follows, is
// chained here.
#include <cmath>
#include <vector>

#include "minimize/local.h"
#include "minimize/minimize.h"
#include "minimize/torsion_cosine.h"
#include "minimize/torsion_kernel.h"
#include "model/kinds.h"
#include "structure/packing.h"

namespace korvel {

using minimize::Dual;
using minimize::position;

namespace {

using minimize::PendingTorsion;

// The coordinates of atom k (read straight from the coordinate tables:
// every atom of a listed torsion is an atom of the molecule).
struct Coordinates {
  const float *x, *y, *z;
  explicit Coordinates(const State& st)
      : x(st.atoms.x.data() - 1), y(st.atoms.y.data() - 1), z(st.atoms.z.data() - 1) {}
  V3<double> operator()(int k) const { return {x[k], y[k], z[k]}; }
};

// Queues torsion v: its positions go to a batch when every atom moves
// with the moving atom or stays.
void queueTorsion(const State& st, const Coordinates& at, minimize::Workspace& s,
                  const minimize::TorsionVisit& v) {
  const int atoms[4] = {v.a, v.b, v.c, v.d};
  bool follows[4];
  bool rigid = true;  // every atom moves with the moving atom or stays
  for (int k = 0; k < 4; ++k) {
    const int n = minimize::moverIndex(st, atoms[k]);
    follows[k] = n != 0;
    rigid = rigid && (n == 0 || minimize::rigidMover(st, n));
  }
  // Written in place: copying in a PendingTorsion just built field by field
  // stalls on store forwarding.
  PendingTorsion& p = s.pendingTorsions.emplace_back();
  p.v = &v;
  p.form = PendingTorsion::Form::image;
  p.at = 0;
  if (rigid) {
    const V3<double> r[4] = {at(v.a), at(v.b), at(v.c), at(v.d)};
    if (follows[0] && !follows[1] && !follows[2] && !follows[3]) {
      p.form = PendingTorsion::Form::end;
      p.at = s.endTorsions.add(r, follows, v.t1, v.t2, v.t3);
    } else {
      p.form = PendingTorsion::Form::closed;
      p.at = s.closedTorsions.add(r, follows, v.t1, v.t2, v.t3);
    }
  }
}

// The term of a queued torsion whose energy its batch has not formed (a
// driven dihedral's restraint, or a symmetry image following the moving
// atom): E(c) on the clamped cosine, chained to the cosine's derivatives;
// false when a normal has zero length (the torsion contributes nothing).
bool otherTorsionTerm(const State& st, const minimize::Workspace& s, const PendingTorsion& p,
                      Dual& e) {
  const minimize::TorsionVisit& v = *p.v;
  Dual cw;
  if (p.form == PendingTorsion::Form::end) {
    if (!s.endTorsions.result(p.at, cw)) return false;
  } else if (p.form == PendingTorsion::Form::closed) {
    if (!s.closedTorsions.result(p.at, cw)) return false;
  } else {
    const V3<Dual> r[4] = {position(st, v.a), position(st, v.b), position(st, v.c),
                           position(st, v.d)};
    if (!minimize::torsionCosineDual(r, cw)) return false;
  }
  if (!torsion_kind::isRestraint(v.t1)) {
    e = minimize::torsionEnergy(cw, v.t1, v.t2, v.t3);
    return true;
  }
  // Restraint of a driven dihedral, the first or the second.
  double x = cw.v;
  if (std::fabs(x) > minimize::kTorsionCosLimit) {
    x = x > 0.0 ? minimize::kTorsionCosLimit : -minimize::kTorsionCosLimit;
  }
  const bool first = torsion_kind::isFirstRestraint(v.stored1);
  const double c0 = first ? st.ddrive.ctg1 : st.ddrive.ctg2;
  const double s0 = first ? st.ddrive.stg1 : st.ddrive.stg2;
  e = minimize::chain(cw, restraintOfCosine(v.t1, Jet::variable(x), c0, s0));
  return true;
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

// Lists the torsions with constants that contain atom p, in the order its
// step meets them, up to and including the first one missing from the
// torsion list.
void listTorsionsOf(const State& st, const minimize::Workspace& w, int p,
                    std::vector<minimize::TorsionVisit>& out) {
  const auto& a = st.atoms;
  const int np = a.nbound(p);
  const auto add = [&](int ta, int tb, int tc, int td) {
    const int32_t t = torsionIndex(st, ta, tb, tc, td);
    if (t == 0) {
      out.push_back({0, ta, tb, tc, td, 0.0f, 0.0f, 0.0f, 0.0f});
      return false;
    }
    const int32_t nc = st.omeg.icon(t);
    if (torsion_kind::hasConstants(nc)) {
      const auto u = static_cast<std::size_t>(nc);
      out.push_back({t, ta, tb, tc, td, w.v1.at(u), w.v2.at(u), w.v3.at(u), st.omeg.v1(nc)});
    }
    return true;
  };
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
        if (!add(p, b, c, d)) return;
      }
    }
  }
  // p second: a-p-c-d.
  if (np == 1) return;
  for (int i = 1; i <= np; ++i) {
    const int c = a.ibound(p, i);
    if (a.nbound(c) == 1) continue;
    for (int s = 1; s <= a.nbound(c); ++s) {
      const int d = a.ibound(c, s);
      if (d == p) continue;
      for (int k = 1; k <= np; ++k) {
        const int atomA = a.ibound(p, k);
        if (k == i || atomA == d) continue;
        if (!add(atomA, p, c, d)) return;
      }
    }
  }
}

}  // namespace

void prepareTorsions(State& st) {
  minimize::constants(st);  // the constants must be in internal units
  minimize::Workspace& w = minimize::workspace(st);
  const int n = st.atoms.natoms;
  const auto un = static_cast<std::size_t>(n);
  w.torsionFirst.assign(un + 2, 0);
  w.torsionSecond.assign(un + 2, 0);
  w.torsionPlain.assign(un + 2, 0);
  w.torsions.clear();
  for (int p = 1; p <= n; ++p) {
    const auto up = static_cast<std::size_t>(p);
    w.torsionFirst[up] = static_cast<int32_t>(w.torsions.size());
    if (st.omeg.nomeg != 0) listTorsionsOf(st, w, p, w.torsions);
    // listTorsionsOf lists the torsions with p at an end first.
    auto e = static_cast<std::size_t>(w.torsionFirst[up]);
    while (e < w.torsions.size() && w.torsions[e].a == p) ++e;
    w.torsionSecond[up] = static_cast<int32_t>(e);
    const std::size_t second = e;
    bool plain = true;
    for (e = static_cast<std::size_t>(w.torsionFirst[up]); e < w.torsions.size(); ++e) {
      const minimize::TorsionVisit& v = w.torsions[e];
      if (v.t == 0 || torsion_kind::isRestraint(v.t1) || (e >= second && v.b != p)) plain = false;
    }
    w.torsionPlain[up] = plain ? 1 : 0;
  }
  w.torsionFirst[un + 1] = static_cast<int32_t>(w.torsions.size());
  const std::size_t padded = w.torsions.size() + 8;
  for (auto& c : w.torsionConstant) c.assign(padded, 0.0);
  for (std::size_t e = 0; e < w.torsions.size(); ++e) {
    w.torsionConstant[0][e] = w.torsions[e].t1;
    w.torsionConstant[1][e] = w.torsions[e].t2;
    w.torsionConstant[2][e] = w.torsions[e].t3;
  }
  w.secondFactor[0].assign(padded, 1.0);
  for (std::size_t j = 1; j < 4; ++j) w.secondFactor[j].assign(padded, -1.0);
  w.recordedAt.assign(un + 2, -1);
  w.recorded.clear();
}

namespace {

// The torsions of a step in which the moving atom p alone moves and all
// its torsions are plain: those with p at an end go to the End batch and
// the others to the general one, in the order met, which is batch by
// batch; then each one's term is added in that order.
void ownTorsions(State& st, minimize::Workspace& w, int p) {
  const Coordinates at(st);
  const auto up = static_cast<std::size_t>(p);
  const auto first = static_cast<std::size_t>(w.torsionFirst[up]);
  const auto second = static_cast<std::size_t>(w.torsionSecond[up]);
  const auto end = static_cast<std::size_t>(w.torsionFirst[up + 1]);
  const V3<double> rp = at(p);
  for (std::size_t e = first; e < second; ++e) {
    const minimize::TorsionVisit& v = w.torsions[e];
    w.endTorsions.addPositions({rp, at(v.b), at(v.c), at(v.d)});
  }
  for (std::size_t e = second; e < end; ++e) {
    const minimize::TorsionVisit& v = w.torsions[e];
    w.closedTorsions.addPositions({at(v.a), rp, at(v.c), at(v.d)});
  }
  // The constants straight from the per-minimization arrays, which hold
  // the atom's torsions in this order.
  const auto& t = w.torsionConstant;
  const double* const f[4] = {w.secondFactor[0].data(), w.secondFactor[1].data(),
                              w.secondFactor[2].data(), w.secondFactor[3].data()};
  const double* const atEnd[3] = {t[0].data() + first, t[1].data() + first, t[2].data() + first};
  const double* const atSecond[3] = {t[0].data() + second, t[1].data() + second,
                                     t[2].data() + second};
  minimize::evaluateBothWith(w.endTorsions, atEnd, w.closedTorsions, atSecond, f);
  minimize::HeldAccumulators acc(st);
  for (const minimize::TorsionBatch* batch : {&w.endTorsions, &w.closedTorsions}) {
    for (std::size_t i = 0; i < batch->size(); ++i) {
      // A normal of zero length: the torsion contributes nothing.
      if (batch->defined(i)) acc.add(batch->energies(), i);
    }
  }
  acc.put(st);
}

// True when the movers of this step are those recorded at rec, and all
// move rigidly.
bool sameMovers(const State& st, const int32_t* rec) {
  const auto& d = st.derivr;
  if (rec[0] != d.nmov) return false;
  for (int n = 1; n <= d.nmov; ++n) {
    if (rec[n] != d.imov(n) || !minimize::rigidMover(st, n)) return false;
  }
  return true;
}

// The torsions of a step recorded by recordTorsions, queued and added in
// their order; false when the step's movers are not the recorded ones.
bool replayTorsions(State& st, minimize::Workspace& w) {
  const auto& d = st.derivr;
  const int32_t at0 = w.recordedAt[static_cast<std::size_t>(d.imov(1))];
  if (at0 < 0) return false;
  const int32_t* rec = w.recorded.data() + at0;
  if (!sameMovers(st, rec)) return false;
  const int32_t count = rec[d.nmov + 1];
  const int32_t* entry = rec + d.nmov + 2;
  const Coordinates at(st);
  for (int32_t m = 0; m < count; ++m) {
    const minimize::TorsionVisit& v = w.torsions[static_cast<std::size_t>(entry[2 * m])];
    const int32_t bits = entry[2 * m + 1];
    const bool follows[4] = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
    const V3<double> r[4] = {at(v.a), at(v.b), at(v.c), at(v.d)};
    (bits == 1 ? w.endTorsions : w.closedTorsions).add(r, follows, v.t1, v.t2, v.t3);
  }
  minimize::evaluateBoth(w.endTorsions, w.closedTorsions);
  minimize::HeldAccumulators acc(st);
  std::size_t ie = 0, ic = 0;
  for (int32_t m = 0; m < count; ++m) {
    const minimize::TorsionBatch& batch = entry[2 * m + 1] == 1 ? w.endTorsions : w.closedTorsions;
    const std::size_t i = entry[2 * m + 1] == 1 ? ie++ : ic++;
    // A normal of zero length: the torsion contributes nothing.
    if (batch.defined(i)) acc.add(batch.energies(), i);
  }
  acc.put(st);
  return true;
}

// Records the torsions the step has just queued for the later steps of the
// same atom, when every one went to a batch and none is a restraint.
void recordTorsions(const State& st, minimize::Workspace& w) {
  const auto& d = st.derivr;
  for (int n = 1; n <= d.nmov; ++n) {
    if (!minimize::rigidMover(st, n)) return;
  }
  for (const PendingTorsion& p : w.pendingTorsions) {
    if (p.form == PendingTorsion::Form::image || torsion_kind::isRestraint(p.v->t1)) return;
  }
  w.recordedAt[static_cast<std::size_t>(d.imov(1))] = static_cast<int32_t>(w.recorded.size());
  w.recorded.push_back(d.nmov);
  for (int n = 1; n <= d.nmov; ++n) w.recorded.push_back(d.imov(n));
  w.recorded.push_back(static_cast<int32_t>(w.pendingTorsions.size()));
  for (const PendingTorsion& p : w.pendingTorsions) {
    const minimize::TorsionVisit& v = *p.v;
    w.recorded.push_back(static_cast<int32_t>(&v - w.torsions.data()));
    int32_t bits = 0;
    const int atoms[4] = {v.a, v.b, v.c, v.d};
    for (int k = 0; k < 4; ++k) {
      if (minimize::follows(st, atoms[k])) bits |= 1 << k;
    }
    w.recorded.push_back(bits);
  }
}

}  // namespace

// Every torsion that contains an atom following the moving atom is met
// once: as p-b-c-d with p at an end, or as a-p-c-d with p second. A
// torsion in a three-membered ring (d equal to p or to a) is not formed.
bool domga(State& st) {
  const auto& d = st.derivr;
  minimize::constants(st);  // the constants must be in internal units
  minimize::Workspace& w = minimize::workspace(st);
  w.pendingTorsions.clear();
  w.endTorsions.clear();
  w.closedTorsions.clear();
  if (d.nmov == 1 && w.torsionPlain[static_cast<std::size_t>(d.imov(1))] != 0) {
    ownTorsions(st, w, d.imov(1));
    return true;
  }
  if (d.nmov > 1 && replayTorsions(st, w)) return true;
  auto& dv = st.derivs;
  const Coordinates at(st);
  for (int n = 1; n <= d.nmov; ++n) {
    const int p = d.imov(n);
    const auto up = static_cast<std::size_t>(p);
    const auto end = static_cast<std::size_t>(w.torsionFirst[up + 1]);
    for (auto e = static_cast<std::size_t>(w.torsionFirst[up]); e < end; ++e) {
      const minimize::TorsionVisit& v = w.torsions[e];
      // A torsion missing from the list stops the run: nothing of this
      // step is used after it.
      if (v.t == 0) return false;
      if (minimize::firstVisit(dv.tseen, dv.stamp, v.t)) queueTorsion(st, at, w, v);
    }
  }
  if (d.nmov > 1 && w.recordedAt[static_cast<std::size_t>(d.imov(1))] < 0) recordTorsions(st, w);
  minimize::evaluateBoth(w.endTorsions, w.closedTorsions);
  // Each torsion's term added in the order met; a batch has formed the
  // energy of every torsion but the restraints.
  minimize::HeldAccumulators acc(st);
  for (const PendingTorsion& p : w.pendingTorsions) {
    const minimize::TorsionBatch* batch = p.form == PendingTorsion::Form::end ? &w.endTorsions
                                          : p.form == PendingTorsion::Form::closed
                                              ? &w.closedTorsions
                                              : nullptr;
    if (batch != nullptr && !torsion_kind::isRestraint(p.v->t1)) {
      // A normal of zero length: the torsion contributes nothing.
      if (batch->defined(p.at)) acc.add(batch->energies(), p.at);
      continue;
    }
    Dual e;
    if (otherTorsionTerm(st, w, p, e)) acc.add(e);
  }
  acc.put(st);
  return true;
}

}  // namespace korvel
