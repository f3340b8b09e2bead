// The minimizer's whole-molecule steric energy, in internal units, and
// the scaling into those units.
//
// The energy is written once for a scalar R: float for xtotal itself,
// which follows the single-precision evaluation of the stage-1 report so
// that both agree, and double for stericEnergy, which the derivative
// checks difference. The double form measures the out-of-plane angle
// through its tangent (see trigonal in terms.h), the float form through
// the arc cosine of the stage-1 report; both are the same angle.
#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include "format/record.h"
#include "main/run.h"
#include "minimize/minimize.h"
#include "minimize/terms.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

namespace {

using minimize::V3;

constexpr float kInternal = 143.88f;         // mdyn A to kcal/mol, twice 71.94
constexpr float kRadian = 0.017453292f;      // radians per degree
constexpr int kHydrogen = 5;

// Two atoms at one point leave the energy undefined: the run stops.
[[noreturn]] void coalesced(State& st, const std::string& where) {
  if (st.units.hasOutput(kConsole)) write(st.units.out(kConsole), "('TWO ATOMS COALESCED')");
  throw RunEnd(kStatusStop, "korvel: " + where);
}

std::string pairText(int i, int k) {
  return "atoms " + std::to_string(i) + " and " + std::to_string(k);
}

// Distance from the components, in double, rounded to R.
template <class R>
R length3(R dx, R dy, R dz) {
  const double d2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                    static_cast<double>(dz) * dz;
  return static_cast<R>(std::sqrt(d2));
}

// Angle between a and b of known lengths; as the stage-1 angle routine
// does, the cosine is pulled back to +-1 and rounded to R first.
template <class R>
R angleOf(const V3<R>& a, const V3<R>& b, R la, R lb) {
  double c = (static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
              static_cast<double>(a.z) * b.z) /
             (static_cast<double>(la) * lb);
  if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
  return static_cast<R>(std::acos(static_cast<double>(static_cast<R>(c))));
}

template <class R>
struct Evaluation {
  StericParts parts;
  float energy = 0.0f;
  bool overStretched = false;
  bool tg1Set = false, tg2Set = false;
  float tg1 = 0.0f, tg2 = 0.0f;
};

bool isTrigonalType(const State& st, int type) {
  for (int s = 1; s <= st.parasp.nsp2; ++s) {
    if (st.parasp.lsp2(s) == type) return true;
  }
  return false;
}

template <class R>
Evaluation<R> evaluate(State& st, const R* x, const R* y, const R* z) {
  const auto& a = st.atoms;
  const auto& b = st.bnd;
  const auto& th = st.thet;
  const auto& om = st.omeg;
  const auto& dp = st.dipl;
  const int n = a.natoms;
  Evaluation<R> out;
  R ec = 0, eb = 0, esb = 0, e14 = 0, ev = 0, et = 0, eu = 0;
  std::array<R, kMaxBonds + 1> ds{};

  const auto pos = [&](int i) { return V3<R>{x[i - 1], y[i - 1], z[i - 1]}; };
  // Van der Waals position: a hydrogen moves towards its first bonded atom.
  const auto site = [&](int i) {
    const int j = a.ibound(i, 1);
    if (a.itype(i) == kHydrogen && b.hfact != 1.0f && j != 0) {
      const R h = b.hfact;
      return V3<R>{x[j - 1] + h * (x[i - 1] - x[j - 1]), y[j - 1] + h * (y[i - 1] - y[j - 1]),
                   z[j - 1] + h * (z[i - 1] - z[j - 1])};
    }
    return pos(i);
  };

  // Pair pass: stretching and van der Waals.
  int l = 0, bond = 0;
  const R twiceLimit = 2.0f * b.bdlim;
  for (int i = 1; i < n; ++i) {
    const V3<R> si = site(i);
    for (int k = i + 1; k <= n; ++k) {
      ++l;
      const int code = b.ipair(l);
      if (code == 1) {
        ++bond;
        const V3<R> d = pos(i) - pos(k);
        const R r = length3(d.x, d.y, d.z);
        const R dr = r - static_cast<R>(b.r0(bond));
        ds[static_cast<std::size_t>(bond)] = dr;
        const R t = static_cast<R>(b.ks(bond)) * dr * dr * (1 + static_cast<R>(b.cs) * dr);
        ec += t;
        if (std::fabs(t) >= twiceLimit) out.overStretched = true;
        continue;
      }
      if (code < 4) continue;
      R eps, rv;
      if (code <= 5) {
        eps = static_cast<R>(std::sqrt(b.eps(a.itype(i)) * b.eps(a.itype(k))));
        rv = static_cast<R>(b.rvdw(a.itype(i)) + b.rvdw(a.itype(k)));
      } else {
        eps = st.hbvdw.epshb(code / 10);
        rv = st.hbvdw.rvhb(code / 10);
      }
      const V3<R> d = si - site(k);
      const R r = length3(d.x, d.y, d.z);
      if (r == 0) coalesced(st, pairText(i, k) + " are at one van der Waals position");
      const R p = rv / r;
      R e;
      if (p > static_cast<R>(3.311f)) {
        e = static_cast<R>(336.176f) * eps * p * p;
      } else {
        const R p2 = p * p;
        const R p6 = p2 * p2 * p2;
        R rep;
        if (std::is_same_v<R, float> && r <= 12.0f) {
          rep = static_cast<R>(std::exp(static_cast<float>(-12.5f / p)));
        } else {
          rep = static_cast<R>(std::exp(-12.5 / static_cast<double>(p)));
        }
        e = eps * (static_cast<R>(290000.0f) * rep - static_cast<R>(2.25f) * p6);
      }
      if (code % 10 == 4) {
        e14 += e;
      } else {
        ev += e;
      }
    }
  }
  ec = ec * static_cast<R>(0.5f);

  // Angle pass: bending, out-of-plane bending and stretch-bend.
  const R sixfac = sixfacOf(st.thet.sf);
  if (th.nthet != 0) {
    int m = 0;
    for (int i = 1; i <= n; ++i) {
      const int nb = a.nbound(i);
      if (nb < 2) continue;
      std::array<int, 4> at{};
      std::array<V3<R>, 4> v;
      std::array<R, 4> lv{};
      const V3<R> ri = pos(i);
      for (int s = 0; s < nb && s < 4; ++s) {
        at[static_cast<std::size_t>(s)] = a.ibound(i, s + 1);
        v[static_cast<std::size_t>(s)] = ri - pos(at[static_cast<std::size_t>(s)]);
        lv[static_cast<std::size_t>(s)] =
            length3(v[static_cast<std::size_t>(s)].x, v[static_cast<std::size_t>(s)].y,
                    v[static_cast<std::size_t>(s)].z);
      }
      static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
      static constexpr int kPairs3[3][2] = {{0, 1}, {0, 2}, {1, 2}};
      const int count = nb == 2 ? 1 : nb == 3 ? 3 : 6;

      const bool trig = nb == 3 && isTrigonalType(st, a.itype(i));
      R phi[3] = {0, 0, 0}, chi[3] = {0, 0, 0};
      if (trig) {
        const V3<R> ra = pos(at[0]), rb = pos(at[1]), rc = pos(at[2]);
        if constexpr (std::is_same_v<R, float>) {
          const V3<R> e = rb - ra, f = rc - ra;
          const V3<R> nn{e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
          const R nl = length3(nn.x, nn.y, nn.z);
          if (nl == 0) coalesced(st, "the atoms bonded to the trigonal centre " +
                                         std::to_string(i) + " span no plane");
          const V3<R> u{nn.x / nl, nn.y / nl, nn.z / nl};
          const V3<R> ci = ri - ra;
          const R delta = u.x * ci.x + u.y * ci.y + u.z * ci.z;
          const V3<R> p{ri.x - delta * u.x, ri.y - delta * u.y, ri.z - delta * u.z};
          std::array<V3<R>, 3> toP, toI;
          std::array<R, 3> lp{}, li{};
          for (std::size_t s = 0; s < 3; ++s) {
            const V3<R> rs = pos(at[s]);
            toP[s] = p - rs;
            toI[s] = ri - rs;
            lp[s] = length3(toP[s].x, toP[s].y, toP[s].z);
            li[s] = lv[s];
            if (lp[s] == 0 || li[s] == 0) {
              coalesced(st, "the trigonal centre " + std::to_string(i) +
                                " projects onto its bonded atom " + std::to_string(at[s]));
            }
          }
          phi[0] = angleOf(toP[0], toP[1], lp[0], lp[1]);
          phi[1] = angleOf(toP[0], toP[2], lp[0], lp[2]);
          phi[2] = angleOf(toP[1], toP[2], lp[1], lp[2]);
          chi[0] = angleOf(toI[2], toP[2], li[2], lp[2]);
          chi[1] = angleOf(toI[1], toP[1], li[1], lp[1]);
          chi[2] = angleOf(toI[0], toP[0], li[0], lp[0]);
        } else {
          if (!minimize::trigonal(ri, ra, rb, rc, phi, chi)) {
            coalesced(st, "the atoms bonded to the trigonal centre " + std::to_string(i) +
                              " span no plane");
          }
        }
      }

      for (int k = 0; k < count; ++k) {
        const int sa = nb == 3 ? kPairs3[k][0] : kPairs[k][0];
        const int sb = nb == 3 ? kPairs3[k][1] : kPairs[k][1];
        ++m;
        const auto ua = static_cast<std::size_t>(sa), ub = static_cast<std::size_t>(sb);
        if (lv[ua] == 0 || lv[ub] == 0) {
          coalesced(st, pairText(i, lv[ua] == 0 ? at[ua] : at[ub]) + " coincide");
        }
        const R theta = angleOf(v[ua], v[ub], lv[ua], lv[ub]);
        R dt = theta - static_cast<R>(th.tzero(m));
        int32_t nsb = 0, nopb = 0, b1 = 0, b2 = 0;
        unpack(th.iangc(m), nsb, nopb, b1, b2);
        if (nsb != 0) {
          R s = 0;
          if (b1 > 0) s = ds[static_cast<std::size_t>(b1)];
          if (b2 > 0) s = s + ds[static_cast<std::size_t>(b2)];
          esb += dt * static_cast<R>(th.ksb(m)) * s;
        }
        if (nopb != 0 && trig) {
          const R q = chi[k];
          eb += static_cast<R>(th.kopb(nopb)) * q * q * (1 + sixfac * q * q * q * q);
          dt = phi[k] - static_cast<R>(th.tzero(m));
        }
        eb += static_cast<R>(th.kb(m)) * dt * dt * (1 + sixfac * dt * dt * dt * dt);
      }
    }
    eb = eb * static_cast<R>(0.5f);

    // Torsion pass, with the restraints of driven dihedrals.
    for (int t = 1; t <= om.nomeg; ++t) {
      const int s = om.icon(t);
      if (s == 0) continue;
      int32_t ia, ib, ic, id;
      unpack(om.iomeg(t), ia, ib, ic, id);
      R c;
      if (!minimize::torsionCosine(pos(ia), pos(ib), pos(ic), pos(id), c)) {
        // Three atoms on one line: the dihedral is undefined and the
        // torsion contributes nothing (its derivatives are zero as well).
        continue;
      }
      if (std::fabs(c) > 1) c = c > 0 ? 1 : -1;
      const R v1 = om.v1(s), v2 = om.v2(s), v3 = om.v3(s);
      if (v1 < 100) {
        if constexpr (std::is_same_v<R, float>) {
          const float w = static_cast<float>(std::acos(static_cast<double>(c)));
          if (v1 != 0) et += v1 * (1 + std::cos(w));
          if (v2 != 0) et += v2 * (1 - std::cos(2 * w));
          if (v3 != 0) et += v3 * (1 + std::cos(3 * w));
        } else {
          if (v1 != 0) et += v1 * (1 + c);
          if (v2 != 0) et += v2 * (2 - 2 * c * c);
          if (v3 != 0) et += v3 * (1 + 4 * c * c * c - 3 * c);
        }
      } else {
        const bool first = 2 * om.v1(s) <= 300.0f;
        const float ctg = first ? st.ddrive.ctg1 : st.ddrive.ctg2;
        const float stg = first ? st.ddrive.stg1 : st.ddrive.stg2;
        const float w0 = static_cast<float>(std::acos(static_cast<double>(ctg)));
        if (first) {
          out.tg1Set = true;
          out.tg1 = w0;
        } else {
          out.tg2Set = true;
          out.tg2 = w0;
        }
        if constexpr (std::is_same_v<R, float>) {
          const float w = static_cast<float>(std::acos(static_cast<double>(c)));
          et += 10 * v1 * (1 - std::cos(w - w0));
        } else {
          et += 10 * v1 * (1 - c * ctg - std::sqrt(1 - c * c) * stg);
        }
      }
    }
  }

  // Electrostatic pass.
  if (dp.ielec == 3) {
    for (int i = 1; i < n; ++i) {
      if (dp.mu(i) == 0.0f) continue;
      for (int k = i + 1; k <= n; ++k) {
        if (dp.mu(k) == 0.0f || b.ipair(pairSlot(i, k, n)) <= 3) continue;
        const V3<R> d = pos(i) - pos(k);
        const R r = length3(d.x, d.y, d.z);
        if (r == 0) coalesced(st, pairText(i, k) + " coincide");
        eu += static_cast<R>(dp.mu(i)) * static_cast<R>(dp.mu(k)) / r;
      }
    }
    eu = eu * static_cast<R>(4.80298f * 4.80298f * 14.39418f);
  } else if (dp.ielec <= 1 && dp.ndip > 1) {
    for (int p = 1; p < dp.ndip; ++p) {
      const int p1 = dp.idip1(p), p2 = dp.idip2(p);
      for (int q = p + 1; q <= dp.ndip; ++q) {
        const int q1 = dp.idip1(q), q2 = dp.idip2(q);
        if (dp.ielec != 1 && (p1 == q1 || p1 == q2 || p2 == q1 || p2 == q2)) continue;
        const V3<double> a1{static_cast<double>(x[p1 - 1]), static_cast<double>(y[p1 - 1]),
                            static_cast<double>(z[p1 - 1])};
        const V3<double> a2{static_cast<double>(x[p2 - 1]), static_cast<double>(y[p2 - 1]),
                            static_cast<double>(z[p2 - 1])};
        const V3<double> c1{static_cast<double>(x[q1 - 1]), static_cast<double>(y[q1 - 1]),
                            static_cast<double>(z[q1 - 1])};
        const V3<double> c2{static_cast<double>(x[q2 - 1]), static_cast<double>(y[q2 - 1]),
                            static_cast<double>(z[q2 - 1])};
        const V3<double> mid = minimize::scaled(0.5, (a1 + a2) - c1 - c2);
        if (minimize::norm(mid) == 0.0 || minimize::norm(a2 - a1) == 0.0 ||
            minimize::norm(c2 - c1) == 0.0) {
          coalesced(st, "the bond dipoles " + std::to_string(p) + " and " + std::to_string(q) +
                            " have coincident atoms or midpoints");
        }
        eu += static_cast<R>(minimize::dipolePair(a1, a2, c1, c2, dp.mu(p), dp.mu(q)));
      }
    }
    eu = eu * static_cast<R>(14.388f / dp.dielc);
  }

  out.parts = {ec, eb, esb, e14, ev, et, eu, 0.0};
  const R total = ec + eb + esb + e14 + ev + et + eu;
  out.parts.total = total;
  out.energy = static_cast<float>(total);
  return out;
}

}  // namespace

InternalUnits::InternalUnits(State& st) : st_(st) {
  auto& b = st.bnd;
  auto& th = st.thet;
  auto& om = st.omeg;
  for (int n = 1; n <= b.nbond; ++n) {
    ks_.push_back(b.ks(n));
    b.ks(n) = b.ks(n) * kInternal;
  }
  for (int m = 1; m <= th.nthet; ++m) {
    tzero_.push_back(th.tzero(m));
    kb_.push_back(th.kb(m));
    ksb_.push_back(th.ksb(m));
    th.tzero(m) = th.tzero(m) * kRadian;
    th.kb(m) = th.kb(m) * kInternal;
    th.ksb(m) = th.ksb(m) * kInternal;
  }
  for (int k = 1; k <= kMaxOutOfPlane; ++k) {
    kopb_.push_back(th.kopb(k));
    th.kopb(k) = th.kopb(k) * kInternal;
  }
  if (om.nomeg != 0) {
    for (int s = 1; s <= om.nset; ++s) {
      v1_.push_back(om.v1(s));
      v2_.push_back(om.v2(s));
      v3_.push_back(om.v3(s));
      om.v1(s) = om.v1(s) * 0.5f;
      om.v2(s) = om.v2(s) * 0.5f;
      om.v3(s) = om.v3(s) * 0.5f;
    }
  }
}

InternalUnits::~InternalUnits() { restore(); }

void InternalUnits::restore() {
  if (!active_) return;
  active_ = false;
  auto& b = st_.bnd;
  auto& th = st_.thet;
  auto& om = st_.omeg;
  for (std::size_t n = 0; n < ks_.size(); ++n) b.ks(static_cast<long>(n) + 1) = ks_[n];
  for (std::size_t m = 0; m < tzero_.size(); ++m) {
    const long i = static_cast<long>(m) + 1;
    th.tzero(i) = tzero_[m];
    th.kb(i) = kb_[m];
    th.ksb(i) = ksb_[m];
  }
  for (std::size_t k = 0; k < kopb_.size(); ++k) th.kopb(static_cast<long>(k) + 1) = kopb_[k];
  for (std::size_t s = 0; s < v1_.size(); ++s) {
    const long i = static_cast<long>(s) + 1;
    om.v1(i) = v1_[s];
    om.v2(i) = v2_[s];
    om.v3(i) = v3_[s];
  }
}

void xtotal(State& st) {
  const auto& a = st.atoms;
  const Evaluation<float> e = evaluate<float>(st, a.x.data(), a.y.data(), a.z.data());
  st.blank.energy = e.energy;
  st.bnd.bdflag = e.overStretched ? st.bnd.bdlim : 0.0f;
  if (e.tg1Set) st.ddrive.tg1 = e.tg1;
  if (e.tg2Set) st.ddrive.tg2 = e.tg2;
}

StericParts stericEnergy(State& st, const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z) {
  return evaluate<double>(st, x.data(), y.data(), z.data()).parts;
}

}  // namespace korvel
