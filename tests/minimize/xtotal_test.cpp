// The minimizer's whole-molecule energy: its single-precision value
// against the double-precision one, and the rules of each pass.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "minimize/fixture.h"
#include "minimize/workspace.h"

namespace korvel::testing {
namespace {

double energyOf(MinMolecule& m) {
  InternalUnits units(m.st);
  xtotal(m.st);
  const double single = m.st.blank.energy;
  const double twice = stericEnergy(m.st, m.coords(0), m.coords(1), m.coords(2)).total;
  EXPECT_NEAR(single, twice, 2e-5 * (1.0 + std::fabs(twice)));
  return single;
}

StericParts partsOf(MinMolecule& m) {
  InternalUnits units(m.st);
  return stericEnergy(m.st, m.coords(0), m.coords(1), m.coords(2));
}

TEST(Xtotal, SinglePrecisionAgreesWithDoubleForEveryTerm) {
  MinMolecule dip = isobutene();
  dip.dipoles(1, {{1, 2, 0.3f}, {2, 3, 0.4f}, {2, 4, -0.4f}, {3, 7, 0.6f}});
  dip.drive(5, 1, 2, 3, 150.0f);
  energyOf(dip);
  MinMolecule chg = isobutene();
  chg.charges({-0.2f, 0.1f, -0.05f, 0.0f, 0.1f, 0.08f, 0.03f, 0.0f, -0.04f, 0.02f, 0.05f, 0.01f});
  energyOf(chg);
  MinMolecule rings = smallRings();
  energyOf(rings);
}

TEST(Xtotal, WithoutAnglesNeitherBendingNorTorsionCounts) {
  MinMolecule m = isobutene();
  const StericParts with = partsOf(m);
  EXPECT_NE(with.eb, 0.0);
  EXPECT_NE(with.et, 0.0);
  m.st.thet.nthet = 0;
  const StericParts without = partsOf(m);
  EXPECT_EQ(without.eb, 0.0);
  EXPECT_EQ(without.esb, 0.0);
  EXPECT_EQ(without.et, 0.0);
  EXPECT_EQ(without.ec, with.ec);
}

// Hydrogens are placed towards their carbon for van der Waals distances
// only: the stretching energy is the same either way.
TEST(Xtotal, HydrogenRelocationChangesOnlyVanDerWaals) {
  MinMolecule m = isobutene();
  const StericParts relocated = partsOf(m);
  m.st.bnd.hfact = 1.0f;
  const StericParts own = partsOf(m);
  EXPECT_EQ(relocated.ec, own.ec);
  EXPECT_EQ(relocated.eb, own.eb);
  EXPECT_NE(relocated.e14 + relocated.ev, own.e14 + own.ev);
}

TEST(Xtotal, OverStretchedBondRaisesTheFlag) {
  // The C-H bond 1-5 at 0.05 A beyond its natural length stays below the
  // limit of 3 kcal/mol; at 0.25 A beyond it is above.
  for (double beyond : {0.05, 0.25}) {
    MinMolecule m = isobutene(true);
    auto& a = m.st.atoms;
    const double dx = a.x(5) - a.x(1), dy = a.y(5) - a.y(1), dz = a.z(5) - a.z(1);
    const double f = (1.113 + beyond) / std::sqrt(dx * dx + dy * dy + dz * dz);
    a.x(5) = static_cast<float>(a.x(1) + f * dx);
    a.y(5) = static_cast<float>(a.y(1) + f * dy);
    a.z(5) = static_cast<float>(a.z(1) + f * dz);
    m.st.bnd.bdlim = 3.0f;
    InternalUnits units(m.st);
    xtotal(m.st);
    EXPECT_EQ(m.st.bnd.bdflag, beyond > 0.1 ? 3.0f : 0.0f) << beyond;
  }
}

// The van der Waals energy switches to the P^2 wall just above P = 3.311.
TEST(Xtotal, VanDerWaalsSwitchesToTheWallAboveTheSwitchPoint) {
  std::vector<Atom> atoms{{0, 0, 0, kC3}, {1.5, 0, 0, kC3}, {3.0, 0, 0, kC3}, {4.5, 0, 0, kC3}};
  for (double p : {3.3109, 3.3111}) {
    MinMolecule m(atoms, {{1, 2, 3, 4}}, {});
    m.keepOnly(kVdw);
    m.st.bnd.rvdw(kC3) = static_cast<float>(4.5 * p / 2.0);  // R = 4.5 p: P = p for pair 1-4
    m.st.thet.nthet = 0;
    const double eps = m.st.bnd.eps(kC3);
    const double e14 = partsOf(m).e14;
    const double expected = p > 3.311 ? 336.176 * eps * p * p
                                      : eps * (290000.0 * std::exp(-12.5 / p) - 2.25 * std::pow(p, 6));
    EXPECT_NEAR(e14, expected, 1e-3 * std::fabs(expected)) << p;
  }
}

TEST(Xtotal, TorsionWithoutConstantsCostsNothingEvenEclipsed) {
  std::vector<Atom> atoms{{0, 0, 0, kC3}, {1.53, 0, 0, kC3}, {2.04, 1.44, 0, kC3},
                          {0.51, 1.44, 0, kC3}};
  MinMolecule m(atoms, {{1, 2, 3, 4}}, {});
  m.keepOnly(kTorsion);
  m.st.omeg.v1(1) = m.st.omeg.v2(1) = m.st.omeg.v3(1) = 1.0f;
  EXPECT_NEAR(partsOf(m).et, 2.0, 1e-6);  // (1 + 1) / 2 + 0 + (1 + 1) / 2
  m.st.omeg.icon(1) = 0;
  EXPECT_EQ(partsOf(m).et, 0.0);
}

// Dipoles that share an atom interact in mode 1 only.
TEST(Xtotal, DipolesSharingAnAtomCountInModeOneOnly) {
  MinMolecule one = isobutene();
  one.dipoles(1, {{1, 2, 0.5f}, {2, 3, 0.5f}});
  MinMolecule zero = isobutene();
  zero.dipoles(0, {{1, 2, 0.5f}, {2, 3, 0.5f}});
  EXPECT_NE(partsOf(one).eu, 0.0);
  EXPECT_EQ(partsOf(zero).eu, 0.0);
}

// Each driven dihedral is held towards its own target: at its target the
// restraint costs nothing, and elsewhere 10 V1/2 (1 - cos(w - w0)).
TEST(Xtotal, DrivenDihedralsEachPullTowardsTheirOwnTarget) {
  std::vector<Atom> atoms{{0, 0, 0, kC3},      {1.53, 0, 0, kC3},     {2.04, 1.44, 0, kC3},
                          {3.57, 1.44, 0, kC3}, {-0.51, 0.0, 1.44, kC3}};
  MinMolecule m(atoms, {{4, 3, 2, 1, 5}}, {});
  m.keepOnly(kTorsion);
  m.drive(1, 2, 3, 4, 180.0f);          // anti: at its target
  m.drive(5, 1, 2, 3, 60.0f, true);     // measured 90: 30 degrees off
  const double et = partsOf(m).et;
  EXPECT_NEAR(et, 10 * 200.0 * (1 - std::cos(30.0 / 57.29578)), 0.05);
  {
    InternalUnits units(m.st);
    xtotal(m.st);
  }
  EXPECT_NEAR(m.st.ddrive.tg1, 3.14159265, 1e-4);
  EXPECT_NEAR(m.st.ddrive.tg2, 60.0 / 57.29578, 1e-4);
}

TEST(Xtotal, OneAtomHasNoEnergy) {
  MinMolecule m({{0, 0, 0, kC3}}, {}, {});
  EXPECT_EQ(energyOf(m), 0.0);
}

// The minimizer works with its own constants in internal units: the
// stored ones in State keep their exact bits while it runs and after,
// and the minimizer's are the stored ones times the unit factors.
TEST(Xtotal, InternalUnitsLeaveTheStoredConstantsAlone) {
  MinMolecule m = isobutene();
  m.drive(5, 1, 2, 3, 150.0f);
  const State& st = m.st;
  const auto stored = [&] {
    std::vector<float> v;
    for (int n = 1; n <= st.bnd.nbond; ++n) v.push_back(st.bnd.ks(n));
    for (int k = 1; k <= st.thet.nthet; ++k) {
      v.insert(v.end(), {st.thet.tzero(k), st.thet.kb(k), st.thet.ksb(k)});
    }
    for (int k = 1; k <= kMaxOutOfPlane; ++k) v.push_back(st.thet.kopb(k));
    for (int s = 1; s <= st.omeg.nset; ++s) {
      v.insert(v.end(), {st.omeg.v1(s), st.omeg.v2(s), st.omeg.v3(s)});
    }
    return v;
  };
  const std::vector<float> before = stored();
  {
    InternalUnits units(m.st);
    prepareMinimizer(m.st);
    xtotal(m.st);
    EXPECT_EQ(stored(), before);
    const minimize::Workspace& w = minimize::constants(st);
    EXPECT_EQ(w.ks[1], st.bnd.ks(1) * 143.88f);
    EXPECT_EQ(w.tzero[2], st.thet.tzero(2) * 0.017453292f);
    EXPECT_EQ(w.kb[3], st.thet.kb(3) * 143.88f);
    EXPECT_EQ(w.ksb[3], st.thet.ksb(3) * 143.88f);
    EXPECT_EQ(w.kopb[1], st.thet.kopb(1) * 143.88f);
    EXPECT_EQ(w.v3[st.omeg.nset], st.omeg.v3(st.omeg.nset) * 0.5f);
    EXPECT_EQ(w.v1[st.omeg.nset], 150.0f);  // the restraint set, stored 300
  }
  EXPECT_EQ(stored(), before);
  // Outside a minimization its constants are not there to be used.
  EXPECT_THROW(xtotal(m.st), std::logic_error);
}

}  // namespace
}  // namespace korvel::testing
