#pragma once
// Small molecules built directly in a State with every force-field
// constant set by hand, for the minimizer's tests: connectivity through
// the structure routines, then stretching, bending, stretch-bend,
// out-of-plane, torsional, van der Waals and electrostatic constants as
// the parameter routines would leave them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "minimize/minimize.h"
#include "structure/molecule.h"
#include "structure/packing.h"

namespace korvel::testing {

// A deterministic jiggle of every coordinate of the molecule by up to
// amount A (a linear congruential sequence from seed).
inline void jiggleAtoms(State& st, double amount, unsigned seed) {
  unsigned s = seed;
  const auto next = [&] {
    s = s * 1103515245u + 12345u;
    return static_cast<double>((s >> 8) & 0xffff) / 65535.0 * 2.0 - 1.0;
  };
  for (int i = 1; i <= st.atoms.natoms; ++i) {
    st.atoms.x(i) += static_cast<float>(amount * next());
    st.atoms.y(i) += static_cast<float>(amount * next());
    st.atoms.z(i) += static_cast<float>(amount * next());
  }
}

inline constexpr int kC3 = 1;  // sp3 carbon
inline constexpr int kC2 = 2;  // trigonal carbon
inline constexpr int kH = 5;

struct Atom {
  double x, y, z;
  int type;
};

// Which energy terms keep their constants (the others are set to 0).
enum Term : unsigned {
  kStretch = 1u << 0,
  kBend = 1u << 1,
  kStretchBend = 1u << 2,
  kOutOfPlane = 1u << 3,
  kTorsion = 1u << 4,
  kVdw = 1u << 5,
  kElectro = 1u << 6,
  kAll = 0xffffu,
};

struct MinMolecule {
  Molecule mol;
  State& st;

  MinMolecule(const std::vector<Atom>& atoms, const std::vector<std::vector<int>>& chains,
              const std::vector<std::pair<int, int>>& attached, int icyc = 0)
      : mol(static_cast<int>(atoms.size())), st(*mol.st) {
    auto& a = st.atoms;
    a.atsym(kC2) = Word2::of("C ");
    a.atmass(kC2) = 12.0f;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const long n = static_cast<long>(i) + 1;
      a.x(n) = static_cast<float>(atoms[i].x);
      a.y(n) = static_cast<float>(atoms[i].y);
      a.z(n) = static_cast<float>(atoms[i].z);
      a.itype(n) = static_cast<int16_t>(atoms[i].type);
    }
    st.parasp.nsp2 = 1;
    st.parasp.lsp2(1) = kC2;
    st.cyclc.icyc = icyc;
    for (const auto& c : chains) {
      ++mol.lists;
      int k = 0;
      for (int n : c) a.iconn(mol.lists, ++k) = static_cast<int16_t>(n);
      a.nconn(mol.lists) = static_cast<int16_t>(k);
    }
    for (const auto& [i, j] : attached) mol.attach(i, j);
    mol.build();
    assignConstants();
    st.blank.iout = kListing;
    st.bnd.icut = 1;  // no derivative cut-off unless a test asks for it
  }

  // Plausible constants of every term, varied from one bond, angle and
  // torsion to the next so that no two terms look alike.
  void assignConstants() {
    auto& a = st.atoms;
    auto& b = st.bnd;
    auto& th = st.thet;
    auto& om = st.omeg;
    const int n = a.natoms;
    b.cs = -2.0f;
    b.hfact = 0.915f;
    th.sf = 0.007f;
    st.dipl.dielc = 1.5f;
    b.rvdw(kC3) = 1.90f;
    b.eps(kC3) = 0.044f;
    b.rvdw(kC2) = 1.94f;
    b.eps(kC2) = 0.044f;
    b.rvdw(kH) = 1.50f;
    b.eps(kH) = 0.047f;
    // Bonds in slot order, and the bond number of every bonded slot.
    int bond = 0, l = 0;
    for (int i = 1; i < n; ++i) {
      for (int k = i + 1; k <= n; ++k) {
        if (b.ipair(++l) != 1) continue;
        ++bond;
        const bool ch = a.itype(i) == kH || a.itype(k) == kH;
        b.ks(bond) = ch ? 4.6f : 4.4f + 0.1f * static_cast<float>(bond % 3);
        const bool cc2 = a.itype(i) == kC2 && a.itype(k) == kC2;
        b.r0(bond) = ch ? 1.113f : cc2 ? 1.337f : 1.50f + 0.01f * static_cast<float>(bond % 4);
        for (int s = 1; s <= a.nbound(i); ++s) {
          if (a.ibound(i, s) == k) b.ibnd(i, s) = static_cast<int16_t>(bond);
        }
        for (int s = 1; s <= a.nbound(k); ++s) {
          if (a.ibound(k, s) == i) b.ibnd(k, s) = static_cast<int16_t>(bond);
        }
      }
    }
    // Angles: natural angle, bending, stretch-bend with the bonds of the
    // non-hydrogen ends, out-of-plane constant at trigonal centres.
    int opb = 0;
    for (int m = 1; m <= th.nthet; ++m) {
      int32_t w, ia, ib, ic;
      unpack(th.iang(m), w, ia, ib, ic);
      const bool trig = w != 0;
      th.tzero(m) = trig ? 120.0f : 109.5f - 1.5f * static_cast<float>(m % 3);
      th.kb(m) = 0.36f + 0.03f * static_cast<float>(m % 4);
      th.ksb(m) = 0.12f;
      int nopb = 0, nb1 = 0, nb2 = 0;
      if (trig) {
        ++opb;
        th.kopb(opb) = 0.05f + 0.01f * static_cast<float>(opb % 3);
        nopb = opb;
      }
      if (a.itype(ia) != kH) nb1 = slotBond(ia, ib);
      if (a.itype(ic) != kH) nb2 = slotBond(ib, ic);
      th.iangc(m) = ipack(1, nopb, nb1, nb2);
      th.iang(m) = ipack(0, ia, ib, ic);
    }
    int pos = 1;
    for (int i = 1; i <= n; ++i) {
      const int nb = a.nbound(i);
      th.iangf(i) = static_cast<int16_t>(nb >= 2 ? pos : 0);
      pos += nb == 2 ? 1 : nb == 3 ? 3 : nb >= 4 ? 6 : 0;
    }
    // Torsions: one constant set each.
    om.nset = om.nomeg;
    for (int t = 1; t <= om.nomeg; ++t) {
      om.icon(t) = t;
      om.v1(t) = 0.2f + 0.05f * static_cast<float>(t % 3);
      om.v2(t) = 0.27f - 0.04f * static_cast<float>(t % 2);
      om.v3(t) = 0.093f + 0.1f * static_cast<float>(t % 5);
      int32_t ta, tb, tc, td;
      unpack(om.iomeg(t), ta, tb, tc, td);
      if (t == 1 || unpackFirst(om.iomeg(t - 1)) != ta) om.itorf(ta) = static_cast<int16_t>(t);
    }
  }

  static int unpackFirst(int32_t code) {
    int32_t a, b, c, d;
    unpack(code, a, b, c, d);
    return a;
  }

  int slotBond(int i, int k) const {
    for (int s = 1; s <= st.atoms.nbound(i); ++s) {
      if (st.atoms.ibound(i, s) == k) return st.bnd.ibnd(i, s);
    }
    return 0;
  }

  // Bond dipoles along the given bonds (moments in debye).
  void dipoles(int ielec, const std::vector<std::tuple<int, int, float>>& list) {
    auto& d = st.dipl;
    d.ielec = ielec;
    d.ndip = 0;
    for (const auto& [i, k, mu] : list) {
      ++d.ndip;
      d.idip1(d.ndip) = static_cast<int16_t>(i);
      d.idip2(d.ndip) = static_cast<int16_t>(k);
      d.mu(d.ndip) = mu;
    }
    for (int i = 1; i <= st.atoms.natoms; ++i) {
      int c = 0;
      for (int m = 1; m <= d.ndip; ++m) c += (d.idip1(m) == i || d.idip2(m) == i) ? 1 : 0;
      d.ndipa(i) = static_cast<int16_t>(d.ndip < 2 ? 0 : c);
    }
  }

  // Atomic charges (electrostatics mode 3).
  void charges(const std::vector<float>& q) {
    st.dipl.ielec = 3;
    st.dipl.ndip = 0;
    for (std::size_t i = 0; i < q.size(); ++i) st.dipl.mu(static_cast<long>(i) + 1) = q[i];
  }

  // A driven dihedral: torsion a-b-c-d restrained towards angle deg (the
  // set with a stored V1 of 300 for the first dihedral, 400 for the
  // second).
  void drive(int a, int b, int c, int d, float deg, bool second = false) {
    auto& om = st.omeg;
    int32_t key = a < d ? ipack(a, b, c, d) : ipack(d, c, b, a);
    int t = 0;
    for (int m = 1; m <= om.nomeg; ++m) {
      if (om.iomeg(m) == key) t = m;
    }
    ASSERT_NE(t, 0) << "no torsion " << a << "-" << b << "-" << c << "-" << d;
    ++om.nset;
    om.v1(om.nset) = second ? 400.0f : 300.0f;
    om.v2(om.nset) = 0.0f;
    om.v3(om.nset) = 0.0f;
    om.icon(t) = om.nset;
    const float rad = deg / 57.29578f;
    if (second) {
      st.ddrive.ctg2 = std::cos(rad);
      st.ddrive.stg2 = std::sin(rad);
    } else {
      st.ddrive.ctg1 = std::cos(rad);
      st.ddrive.stg1 = std::sin(rad);
    }
  }

  // Sets to 0 the constants of every term not in keep.
  void keepOnly(unsigned keep) {
    auto& b = st.bnd;
    auto& th = st.thet;
    auto& om = st.omeg;
    if (!(keep & kStretch)) {
      for (int n = 1; n <= b.nbond; ++n) b.ks(n) = 0.0f;
    }
    for (int m = 1; m <= th.nthet; ++m) {
      if (!(keep & kBend)) th.kb(m) = 0.0f;
      if (!(keep & kStretchBend)) th.ksb(m) = 0.0f;
    }
    if (!(keep & kOutOfPlane)) {
      for (int k = 1; k <= kMaxOutOfPlane; ++k) th.kopb(k) = 0.0f;
    }
    if (!(keep & kTorsion)) {
      for (int s = 1; s <= om.nset; ++s) om.v1(s) = om.v2(s) = om.v3(s) = 0.0f;
    }
    if (!(keep & kVdw)) {
      for (int t = 1; t <= kMaxTypes; ++t) b.eps(t) = 0.0f;
    }
    if (!(keep & kElectro)) st.dipl.ielec = 2;
  }

  std::vector<double> coords(int axis) const {
    std::vector<double> v;
    for (int i = 1; i <= st.atoms.natoms; ++i) {
      v.push_back(axis == 0 ? st.atoms.x(i) : axis == 1 ? st.atoms.y(i) : st.atoms.z(i));
    }
    return v;
  }

  // A deterministic jiggle of every coordinate by up to amount A.
  void jiggle(double amount, unsigned seed = 7) { jiggleAtoms(st, amount, seed); }
};

// Gradient and Hessian (xx, xy, xz, yy, yz, zz) of one atom step.
struct Derivatives {
  std::array<double, 3> g{};
  std::array<double, 6> h{};
};

// The analytic derivatives of atom i's step (internal units in force,
// minimizer prepared; carry: the itor switch).
inline Derivatives analytic(State& st, int i, int carry) {
  st.derivs.itor = carry;
  setupAtom(st, i);
  atomDerivatives(st);
  const auto& d = st.derivr;
  return {{d.gx, d.gy, d.gz}, {d.hxx, d.hxy, d.hxz, d.hyy, d.hyz, d.hzz}};
}

// Central differences of the double-precision energy when atom i moves
// and the atoms that follow it (as setupAtom chose them: carried atoms,
// symmetry images) move with it.
inline Derivatives numeric(State& st, int i, double step = 1e-4, double hstep = 5e-4) {
  const auto& dr = st.derivr;
  EXPECT_EQ(dr.imov(1), i);
  std::vector<double> x0, y0, z0;
  for (int k = 1; k <= st.atoms.natoms; ++k) {
    x0.push_back(st.atoms.x(k));
    y0.push_back(st.atoms.y(k));
    z0.push_back(st.atoms.z(k));
  }
  const auto energy = [&](double dx, double dy, double dz) {
    auto x = x0, y = y0, z = z0;
    for (int n = 1; n <= dr.nmov; ++n) {
      const auto k = static_cast<std::size_t>(dr.imov(n) - 1);
      const auto J = [&](int e) { return static_cast<double>(dr.jmov(n, e)); };
      x[k] += J(1) * dx + J(2) * dy + J(3) * dz;
      y[k] += J(4) * dx + J(5) * dy + J(6) * dz;
      z[k] += J(7) * dx + J(8) * dy + J(9) * dz;
    }
    return stericEnergy(st, x, y, z).total;
  };
  const auto at = [&](int axis, double v, int axis2, double v2) {
    double d[3] = {0, 0, 0};
    d[axis] += v;
    d[axis2] += v2;
    return energy(d[0], d[1], d[2]);
  };
  Derivatives r;
  for (int a = 0; a < 3; ++a) {
    r.g[static_cast<std::size_t>(a)] = (at(a, step, a, 0) - at(a, -step, a, 0)) / (2 * step);
  }
  const double e0 = energy(0, 0, 0);
  const double h = hstep;
  static constexpr int kSym[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  for (int a = 0; a < 3; ++a) {
    for (int b = a; b < 3; ++b) {
      double v;
      if (a == b) {
        v = (at(a, h, a, 0) - 2 * e0 + at(a, -h, a, 0)) / (h * h);
      } else {
        v = (at(a, h, b, h) - at(a, h, b, -h) - at(a, -h, b, h) + at(a, -h, b, -h)) / (4 * h * h);
      }
      r.h[static_cast<std::size_t>(kSym[a][b])] = v;
    }
  }
  return r;
}

// Expects the analytic derivatives of atom i to match the differences of
// the energy, relative to the size of the largest entry.
inline void expectDerivativesMatch(State& st, int i, int carry, const std::string& what) {
  const Derivatives an = analytic(st, i, carry);
  const Derivatives nu = numeric(st, i);
  double gscale = 1.0, hscale = 1.0;
  for (double v : nu.g) gscale = std::fmax(gscale, std::fabs(v));
  for (double v : nu.h) hscale = std::fmax(hscale, std::fabs(v));
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(an.g[k], nu.g[k], 2e-4 * gscale)
        << what << ": atom " << i << " carry " << carry << " gradient " << k;
  }
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(an.h[k], nu.h[k], 2e-3 * hscale)
        << what << ": atom " << i << " carry " << carry << " Hessian " << k;
  }
}

// Isobutene (CH2=C(CH3)2) with its trigonal carbons pushed out of plane:
// atoms 1, 2 trigonal, 3, 4 methyl carbons, 5, 6 on atom 1, 7-9 on 3,
// 10-12 on 4.
inline MinMolecule isobutene(bool planar = false) {
  const double lift = planar ? 0.0 : 0.09;
  std::vector<Atom> atoms{
      {0.0, 0.0, lift, kC2},        {1.34, 0.0, 0.0, kC2},
      {2.10, 1.28, 0.05, kC3},      {2.10, -1.28, -0.05, kC3},
      {-0.56, 0.94, 0.0, kH},       {-0.55, -0.93, 0.03, kH},
      {1.45, 2.15, 0.10, kH},       {2.75, 1.35, 0.89, kH},
      {2.72, 1.40, -0.86, kH},      {1.47, -2.16, -0.08, kH},
      {2.74, -1.33, 0.86, kH},      {2.73, -1.39, -0.90, kH}};
  MinMolecule m(atoms, {{1, 2, 3}, {2, 4}},
                {{1, 5}, {1, 6}, {3, 7}, {3, 8}, {3, 9}, {4, 10}, {4, 11}, {4, 12}});
  if (!planar) m.jiggle(0.04);
  return m;
}

// Isobutene with five symmetry pairs: atoms 4, 6, 10, 11, 12 the images of
// 3, 5, 7, 8, 9 in a mirror through a tilted plane (so that every
// Jacobian entry counts), placed there from their atoms.
inline MinMolecule mirroredIsobutene() {
  MinMolecule m = isobutene();
  auto& a = m.st.atoms;
  const int pairs[][2] = {{3, 4}, {5, 6}, {7, 10}, {8, 11}, {9, 12}};
  for (const auto& p : pairs) {
    ++a.nsym;
    a.isym(1, a.nsym) = static_cast<int16_t>(p[0]);
    a.isym(2, a.nsym) = static_cast<int16_t>(p[1]);
    a.rsym(a.nsym, 1, 1) = 0.8f;
    a.rsym(a.nsym, 2, 1) = 0.6f;
    a.rsym(a.nsym, 1, 2) = 0.6f;
    a.rsym(a.nsym, 2, 2) = -0.8f;
    a.rsym(a.nsym, 3, 3) = 1.0f;
    a.x(p[1]) = 0.8f * a.x(p[0]) + 0.6f * a.y(p[0]);
    a.y(p[1]) = 0.6f * a.x(p[0]) - 0.8f * a.y(p[0]);
    a.z(p[1]) = a.z(p[0]);
  }
  return m;
}

// Cyclopropane (atoms 1-3) and cyclobutane rings in one molecule joined
// by a bond 3-4: atoms 4-7 the four-membered ring, hydrogens after.
inline MinMolecule smallRings() {
  std::vector<Atom> atoms{
      {0.0, 0.0, 0.0, kC3},      {1.51, 0.0, 0.0, kC3},     {0.755, 1.31, 0.0, kC3},
      {0.755, 2.82, 0.0, kC3},   {2.30, 2.95, 0.10, kC3},   {2.45, 4.48, -0.05, kC3},
      {0.90, 4.35, 0.12, kC3},   {-0.52, -0.30, 0.90, kH},  {-0.52, -0.30, -0.90, kH},
      {2.03, -0.30, 0.90, kH},   {2.03, -0.30, -0.90, kH},  {-0.20, 1.30, 0.05, kH},
      {-0.15, 3.00, -0.55, kH},  {2.80, 2.40, -0.70, kH},   {2.75, 2.60, 1.05, kH},
      {3.05, 4.90, 0.75, kH},    {2.95, 4.80, -0.95, kH},   {0.35, 4.90, -0.65, kH},
      {0.50, 4.70, 1.05, kH}};
  MinMolecule m(atoms, {{1, 2, 3, 1}, {3, 4, 5, 6, 7, 4}},
                {{1, 8}, {1, 9}, {2, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 14}, {5, 15},
                 {6, 16}, {6, 17}, {7, 18}, {7, 19}},
                1);
  m.jiggle(0.03, 11);
  return m;
}

}  // namespace korvel::testing
