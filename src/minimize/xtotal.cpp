// The minimizer's whole-molecule steric energy, in internal units, and
// the scaling into those units.
//
// The energy is written once for a scalar R: float for xtotal itself,
// which follows the single-precision evaluation of the stage-1 report so
// that both agree, and double for stericEnergy, which the derivative
// checks difference. Every term comes from its formula in
// energy/formulas.h.
#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include "energy/evaluators.h"
#include "energy/formulas.h"
#include "energy/rules.h"
#include "format/record.h"
#include "format/run_files.h"
#include "minimize/minimize.h"
#include "minimize/workspace.h"
#include "model/atom_class.h"
#include "model/kinds.h"
#include "model/run_end.h"
#include "model/units.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr float kInternal = units::kInternalEnergy;  // mdyn A to kcal/mol, twice 71.94
constexpr float kRadian = units::kRadiansPerDegree;

// Two atoms at one point leave the energy undefined: the run stops.
[[noreturn]] void coalesced(State& st, const std::string& where) {
  // Writes only when the console unit is open; the RunEnd then carries the stop status and a text
  // saying where the atoms met.
  if (st.units.hasOutput(kConsole)) write(st.units.out(kConsole), "('TWO ATOMS COALESCED')");
  throw RunEnd(kStatusStop, "korvel: " + where);
}

std::string pairText(int i, int k) {
  return "atoms " + std::to_string(i) + " and " + std::to_string(k);
}

// Holds the parts, the total narrowed to float, the over-stretch flag and the target angles of the
// driven dihedrals. Each tg is set only when its restraint was met, so xtotal leaves the stored
// targets alone otherwise.
template <class R>
struct Evaluation {
  StericParts parts;
  float energy = 0.0f;
  bool overStretched = false;
  bool tg1Set = false, tg2Set = false;
  float tg1 = 0.0f, tg2 = 0.0f;
};

// The arrays are 0-based and atoms are numbered from 1 (pos(i) reads x[i - 1]). constants(st)
// throws unless InternalUnits is in force. The angle pass reads ds, which the pair pass fills, so
// the passes must run in this order.
template <class R>
Evaluation<R> evaluate(State& st, const R* x, const R* y, const R* z) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  const auto& th = st.thet;
  const auto& om = st.omeg;
  const auto& dp = st.dipl;
  const minimize::Workspace& w = minimize::constants(st);
  const int n = a.natoms;
  Evaluation<R> out;
  R ec = 0, eb = 0, esb = 0, e14 = 0, ev = 0, et = 0, eu = 0;
  // Holds each bond's deviation from its natural length, indexed by bond number; element 0 is
  // unused.
  std::array<R, kMaxBonds + 1> ds{};

  const auto pos = [&](int i) { return V3<R>{x[i - 1], y[i - 1], z[i - 1]}; };
  // Van der Waals positions: a hydrogen moves towards its first bonded
  // atom. Formed once for the pair pass.
  std::array<V3<R>, kMaxAtoms + 1> sites;
  for (int i = 1; i <= n && i <= kMaxAtoms; ++i) {
    sites[static_cast<std::size_t>(i)] = vdwSite<R>(st, i, pos);
  }
  const auto site = [&](int i) { return sites[static_cast<std::size_t>(i)]; };

  // Pair pass: stretching and van der Waals.
  int l = 0, bond = 0;
  // The pair pass sums each stretch at twice its final size, since ec is halved only after the
  // loop, so the limit is doubled to match.
  const R twiceLimit = 2.0f * b.bdlim;
  for (int i = 1; i < n; ++i) {
    const V3<R> si = site(i);
    for (int k = i + 1; k <= n; ++k) {
      // l counts every pair i < k row by row, and bond counts the bonded pairs in the same order.
      // With three atoms, l = 1, 2, 3 are (1,2), (1,3) and (2,3).
      ++l;
      const int code = b.ipair(l);
      if (pair_class::isBonded(code)) {
        ++bond;
        const StretchValue<R> sv =
            stretchTerm(pos(i), pos(k), static_cast<R>(w.ks[static_cast<std::size_t>(bond)]),
                        static_cast<R>(b.r0(bond)), static_cast<R>(b.cs));
        ds[static_cast<std::size_t>(bond)] = sv.dr;
        const R t = sv.e;
        ec += t;
        if (std::fabs(t) >= twiceLimit) out.overStretched = true;
        continue;
      }
      // Pairs that do not interact add nothing and have no entry in pairEps or pairRv.
      if (!pair_class::interacts(code)) continue;
      // The constants combined in floats, as the report combines them
      // (formed with the internal units).
      const VdwConstants<R> c{static_cast<R>(w.pairEps[static_cast<std::size_t>(l)]),
                              static_cast<R>(w.pairRv[static_cast<std::size_t>(l)])};
      const R r = distance(si, site(k));
      // Only exactly coincident sites stop the run.
      if (r == 0) coalesced(st, pairText(i, k) + " are at one van der Waals position");
      const R e = vdwTerm(c, r).e;
      // One-four pairs go to their own sum.
      if (pair_class::isOneFour(code)) {
        e14 += e;
      } else {
        ev += e;
      }
    }
  }
  ec = ec * static_cast<R>(0.5f);

  // Angle pass: bending, out-of-plane bending and stretch-bend.
  const R sixfac = sixfacOf(st.thet.sf);
  // Both the angle pass and the torsion pass sit inside this test, so with no angles no torsion
  // energy is summed either.
  if (th.nthet != 0) {
    // m numbers the angles in the order centres and their pairs are met, and must match the angle
    // list that tzero, kb, ksb and iangc index.
    int m = 0;
    for (int i = 1; i <= n; ++i) {
      const int nb = a.nbound(i);
      if (nb < 2) continue;
      std::array<int, 4> at{};
      std::array<V3<R>, 4> v;
      std::array<R, 4> lv{};
      const V3<R> ri = pos(i);
      // v[s] runs from the bonded atom to the centre; at most four bonded atoms are read.
      for (int s = 0; s < nb && s < 4; ++s) {
        at[static_cast<std::size_t>(s)] = a.ibound(i, s + 1);
        v[static_cast<std::size_t>(s)] = ri - pos(at[static_cast<std::size_t>(s)]);
        lv[static_cast<std::size_t>(s)] =
            norm(v[static_cast<std::size_t>(s)]);
      }
      const int count = anglePairCount(nb);

      // Only a centre with three bonded atoms and a trigonal type takes the projected angles.
      const bool trig = nb == 3 && isTrigonalType(st, a.itype(i));
      R phi[3] = {0, 0, 0}, chi[3] = {0, 0, 0};
      if (trig) {
        const V3<R> r[3] = {pos(at[0]), pos(at[1]), pos(at[2])};
        for (std::size_t s = 0; s < 3; ++s) {
          // The bond lengths are checked before trigonalAngles, so a zero bond is reported as
          // coincident atoms rather than as a missing plane.
          if (lv[s] == 0) coalesced(st, pairText(i, at[s]) + " coincide");
        }
        int slot = 0;
        const TrigonalFault f = trigonalAngles(ri, r, phi, chi, slot);
        if (f == TrigonalFault::noPlane) {
          coalesced(st, "the atoms bonded to the trigonal centre " + std::to_string(i) +
                            " span no plane");
        }
        if (f == TrigonalFault::onNormal) {
          coalesced(st, "the trigonal centre " + std::to_string(i) +
                            " projects onto its bonded atom " + std::to_string(at[slot]));
        }
      }

      for (int k = 0; k < count; ++k) {
        const int sa = anglePair(nb, k)[0], sb = anglePair(nb, k)[1];
        ++m;
        const auto ua = static_cast<std::size_t>(sa), ub = static_cast<std::size_t>(sb);
        // This names the first of the pair's atoms that sits on the centre.
        if (lv[ua] == 0 || lv[ub] == 0) {
          coalesced(st, pairText(i, lv[ua] == 0 ? at[ua] : at[ub]) + " coincide");
        }
        const R theta = angleBetween(v[ua], v[ub], lv[ua], lv[ub]);
        const auto um = static_cast<std::size_t>(m);
        R dt = theta - static_cast<R>(w.tzero[um]);
        int32_t nsb = 0, nopb = 0, b1 = 0, b2 = 0;
        unpack(th.iangc(m), nsb, nopb, b1, b2);
        // The stretch-bend uses the sum of the deviations of the angle's bonds, and only a
        // positive bond number contributes.
        if (nsb != 0) {
          R s = 0;
          if (b1 > 0) s = ds[static_cast<std::size_t>(b1)];
          if (b2 > 0) s = s + ds[static_cast<std::size_t>(b2)];
          esb += stretchBendEnergy(static_cast<R>(w.ksb[um]), dt, s);
        }
        // At a trigonal centre the out-of-plane chi is bent first, and then dt switches to the
        // projected phi for the bend below. The stretch-bend above has already used dt from the
        // plain angle theta.
        if (nopb != 0 && trig) {
          const R q = chi[k];
          eb += bendEnergy(static_cast<R>(w.kopb[static_cast<std::size_t>(nopb)]), q, sixfac);
          dt = phi[k] - static_cast<R>(w.tzero[um]);
        }
        eb += bendEnergy(static_cast<R>(w.kb[um]), dt, sixfac);
      }
    }
    // The bends are halved here, as ec was, after every centre has been summed.
    eb = eb * static_cast<R>(0.5f);

    // Torsion pass, with the restraints of driven dihedrals.
    for (int t = 1; t <= om.nomeg; ++t) {
      // A torsion whose set number is 0 has no constants and adds nothing.
      const int s = om.icon(t);
      if (s == 0) continue;
      int32_t ia, ib, ic, id;
      unpack(om.iomeg(t), ia, ib, ic, id);
      const DihedralValue<R> dh = dihedral(pos(ia), pos(ib), pos(ic), pos(id));
      // Three atoms on one line: the dihedral is undefined and the
      // torsion contributes nothing (its derivatives are zero as well).
      if (dh.fault != DihedralFault::none) continue;
      const R c = dh.cosine;
      const auto us = static_cast<std::size_t>(s);
      const R v1 = w.v1[us], v2 = w.v2[us], v3 = w.v3[us];
      // The halved v1 keeps its sign, so the restraint test works on it as on the stored value.
      if (!torsion_kind::isRestraint(v1)) {
        // In floats, as the report: the cosines of the single-precision
        // angle, term by term into the sum.
        addTorsion(et, v1, v2, v3, c);
      } else {
        // Which driven dihedral this is comes from the stored V1 of the set, not from the halved
        // one.
        const bool first = torsion_kind::isFirstRestraint(om.v1(s));
        const float ctg = first ? st.ddrive.ctg1 : st.ddrive.ctg2;
        const float stg = first ? st.ddrive.stg1 : st.ddrive.stg2;
        const float w0 = dihedralAngle(ctg);
        if (first) {
          out.tg1Set = true;
          out.tg1 = w0;
        } else {
          out.tg2Set = true;
          out.tg2 = w0;
        }
        // The float path compares the angles, as the report does; the double path works from the
        // cosine with ctg and stg.
        if constexpr (std::is_same_v<R, float>) {
          const float w = dihedralAngle(c);
          et += restraintEnergy(v1, std::cos(w - w0));
        } else {
          et += restraintOfCosine(v1, c, ctg, stg);
        }
      }
    }
  }

  // Electrostatic pass.
  if (dp.ielec == 3) {
    // An atom with mu of 0 is skipped along with every pair it is part of.
    for (int i = 1; i < n; ++i) {
      if (dp.mu(i) == 0.0f) continue;
      for (int k = i + 1; k <= n; ++k) {
        // pairSlot gives the pair's index l in the pair table, so only interacting pairs count.
        if (dp.mu(k) == 0.0f || !pair_class::interacts(b.ipair(pairSlot(i, k, n)))) continue;
        const R r = distance(pos(i), pos(k));
        if (r == 0) coalesced(st, pairText(i, k) + " coincide");
        eu += chargeTerm(dp.mu(i), dp.mu(k), r);
      }
    }
    // The whole sum is scaled once, after the loop.
    eu = eu * static_cast<R>(units::kDebyePerElectronAngstrom * units::kDebyePerElectronAngstrom * 14.39418f);
  } else if (dp.ielec <= 1 && dp.ndip > 1) {
    for (int p = 1; p < dp.ndip; ++p) {
      const int p1 = dp.idip1(p), p2 = dp.idip2(p);
      for (int q = p + 1; q <= dp.ndip; ++q) {
        const int q1 = dp.idip1(q), q2 = dp.idip2(q);
        // Unless ielec is 1, two dipoles that share an atom are skipped.
        if (dp.ielec != 1 && (p1 == q1 || p1 == q2 || p2 == q1 || p2 == q2)) continue;
        const DipolePairValue dv = dipoleTerm(pos(p1), pos(p2), pos(q1), pos(q2), dp.mu(p), dp.mu(q));
        if (dv.fault) {
          coalesced(st, "the bond dipoles " + std::to_string(p) + " and " + std::to_string(q) +
                            " have coincident atoms or midpoints");
        }
        eu += static_cast<R>(dv.e);
      }
    }
    // The dipole sum is scaled once, divided by the dielectric constant dp.dielc.
    eu = eu * static_cast<R>(units::kDipoleFactor / dp.dielc);
  }

  // The total slot is filled with 0.0 first and then set to the sum on the next lines.
  out.parts = {ec, eb, esb, e14, ev, et, eu, 0.0};
  const R total = ec + eb + esb + e14 + ev + et + eu;
  out.parts.total = total;
  out.energy = static_cast<float>(total);
  return out;
}

}  // namespace

// Fills every table with element 0 unused and count + 1 entries; kopb takes kMaxOutOfPlane entries
// rather than a count from the state. inForce is set last, after all the tables.
InternalUnits::InternalUnits(State& st) : st_(st) {
  const auto& b = st.bnd;
  const auto& th = st.thet;
  const auto& om = st.omeg;
  minimize::Workspace& w = minimize::workspace(st);
  const auto fill = [](std::vector<float>& v, int count, auto value) {
    v.assign(static_cast<std::size_t>(count) + 1, 0.0f);
    for (int n = 1; n <= count; ++n) v[static_cast<std::size_t>(n)] = value(n);
  };
  fill(w.ks, b.nbond, [&](int n) { return b.ks(n) * kInternal; });
  fill(w.tzero, th.nthet, [&](int m) { return th.tzero(m) * kRadian; });
  fill(w.kb, th.nthet, [&](int m) { return th.kb(m) * kInternal; });
  fill(w.ksb, th.nthet, [&](int m) { return th.ksb(m) * kInternal; });
  fill(w.kopb, kMaxOutOfPlane, [&](int k) { return th.kopb(k) * kInternal; });
  // The stored V1 of a restraint set (300 or 400) tells the two driven
  // dihedrals apart; halved, every set keeps its sign and its order.
  fill(w.v1, om.nset, [&](int s) { return om.v1(s) * 0.5f; });
  fill(w.v2, om.nset, [&](int s) { return om.v2(s) * 0.5f; });
  fill(w.v3, om.nset, [&](int s) { return om.v3(s) * 0.5f; });
  const int n = st.atoms.natoms;
  // This is n(n - 1) / 2 pairs; for example, n = 4 gives 6. The guard turns n = 0 into 0 rather
  // than computing with n - 1 = -1.
  const auto pairs = static_cast<std::size_t>(n) * static_cast<std::size_t>(n > 0 ? n - 1 : 0) / 2;
  w.pairEps.assign(pairs + 1, 0.0f);
  w.pairRv.assign(pairs + 1, 0.0f);
  std::size_t l = 0;
  for (int i = 1; i < n; ++i) {
    for (int k = i + 1; k <= n; ++k) {
      const int code = b.ipair(static_cast<long>(++l));
      // Bonded and non-interacting pairs keep the zero they were given.
      if (pair_class::isBonded(code) || !pair_class::interacts(code)) continue;
      const VdwConstants<float> c = vdwConstants<float, float>(st, i, k, code);
      w.pairEps[l] = c.eps;
      w.pairRv[l] = c.rv;
    }
  }
  w.inForce = true;
}

InternalUnits::~InternalUnits() { restore(); }

// Once restored it does nothing, so after an explicit call the destructor has nothing left to do.
void InternalUnits::restore() {
  if (!active_) return;
  active_ = false;
  minimize::workspace(st_).inForce = false;
}

// bdflag becomes bdlim when any stretch reached twice the limit and 0 otherwise; the targets are
// overwritten only when their restraints were met.
void xtotal(State& st) {
  const auto& a = st.atoms;
  const Evaluation<float> e = evaluate<float>(st, a.x.data(), a.y.data(), a.z.data());
  st.blank.energy = e.energy;
  st.bnd.bdflag = e.overStretched ? st.bnd.bdlim : 0.0f;
  if (e.tg1Set) st.ddrive.tg1 = e.tg1;
  if (e.tg2Set) st.ddrive.tg2 = e.tg2;
}

// Returns only the parts, in double, and writes nothing to the state, apart from the console
// message when atoms coalesce.
StericParts stericEnergy(State& st, const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z) {
  return evaluate<double>(st, x.data(), y.data(), z.data()).parts;
}

}  // namespace korvel
