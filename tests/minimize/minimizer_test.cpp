// The minimizer: the Newton step and its safe fallback, the atom step
// with its limit, restrictions and symmetry, the cycles and phases, the
// entry check, the cubic-stretch switch and the closing lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "support/gradient.h"
#include "minimize/fixture.h"

namespace korvel::testing {
namespace {

// Stored constants, to compare bit for bit.
std::vector<float> constants(const State& st) {
  std::vector<float> v;
  for (int n = 1; n <= st.bnd.nbond; ++n) v.push_back(st.bnd.ks(n));
  for (int m = 1; m <= st.thet.nthet; ++m) {
    v.push_back(st.thet.tzero(m));
    v.push_back(st.thet.kb(m));
    v.push_back(st.thet.ksb(m));
  }
  for (int k = 1; k <= 20; ++k) v.push_back(st.thet.kopb(k));
  for (int s = 1; s <= st.omeg.nset; ++s) {
    v.push_back(st.omeg.v1(s));
    v.push_back(st.omeg.v2(s));
    v.push_back(st.omeg.v3(s));
  }
  return v;
}

// The energy of the stored coordinates, as stage 1 leaves it for the
// minimizer.
void setInitialEnergy(State& st) {
  InternalUnits units(st);
  xtotal(st);
}

struct StepCase {
  const char* name;
  std::array<float, 3> g;
  std::array<float, 6> h;  // xx, xy, xz, yy, yz, zz
  std::array<bool, 3> free;
  std::array<double, 3> expected;
};

TEST(NewtonStep, SolvesTheFreeBlockOrFallsBackToADescentStep) {
  const StepCase cases[] = {
      // H = diag(2, 4, 8): h = -g / diag.
      {"definite", {2, -4, 8}, {2, 0, 0, 4, 0, 8}, {true, true, true}, {-1, 1, -1}},
      // Coupled definite block: [[4,1],[1,3]] h = -(1, 2) on x, y; z fixed.
      {"restricted z", {1, 2, 50}, {4, 1, 0, 3, 0, 1}, {true, true, false},
       {-1.0 / 11.0, -7.0 / 11.0, 0}},
      {"one free", {3, 9, 9}, {6, 1, 1, 1, 1, 1}, {true, false, false}, {-0.5, 0, 0}},
      // A zero pivot: along -g by g.g / g.H.g = 2 / 3.
      {"zero pivot", {1, 1, 0}, {0, 0, 0, 3, 0, 1}, {true, true, true},
       {-1.0 / 1.5, -1.0 / 1.5, 0}},
      // Indefinite, concave along g: 0.05 A downhill along -g.
      {"concave", {1, -3, 0}, {-2, 0, 0, -1, 0, 5}, {true, true, true}, {-0.0125, 0.0375, 0}},
      {"no gradient", {0, 0, 0}, {-1, 0, 0, -1, 0, -1}, {true, true, true}, {0, 0, 0}},
      {"all fixed", {1, 1, 1}, {1, 0, 0, 1, 0, 1}, {false, false, false}, {0, 0, 0}},
  };
  for (const StepCase& c : cases) {
    const bool freeCoord[3] = {c.free[0], c.free[1], c.free[2]};
    double h[3];
    newtonStep(c.g.data(), c.h.data(), freeCoord, h);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], c.expected[k], 1e-6) << c.name << " " << k;
  }
}

// The elimination in the order x, y, z without pivoting on a positive
// definite 3 x 3 block, as loops: the all-free step must give its bits.
std::array<double, 3> eliminated(const float g[3], const float hs[6]) {
  static constexpr int kSym[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  double M[3][3], y[3], sol[3];
  for (int r = 0; r < 3; ++r) {
    y[r] = -static_cast<double>(g[r]);
    for (int c = 0; c < 3; ++c) M[r][c] = hs[kSym[r][c]];
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = p + 1; r < 3; ++r) {
      const double f = M[r][p] / M[p][p];
      for (int c = p; c < 3; ++c) M[r][c] -= f * M[p][c];
      y[r] -= f * y[p];
    }
  }
  for (int r = 2; r >= 0; --r) {
    double s = y[r];
    for (int c = r + 1; c < 3; ++c) s -= M[r][c] * sol[c];
    sol[r] = s / M[r][r];
  }
  return {sol[0], sol[1], sol[2]};
}

TEST(NewtonStep, AllFreeDefiniteStepHasTheBitsOfTheElimination) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  const bool allFree[3] = {true, true, true};
  for (int n = 0; n < 2000; ++n) {
    // H = L L^T + e I, nearly singular for small e.
    float l[6];
    for (float& v : l) v = u(rng);
    const float e = n % 4 == 0 ? 1e-4f : std::fabs(u(rng));
    const float hs[6] = {l[0] * l[0] + e,
                         l[0] * l[1],
                         l[0] * l[3],
                         l[1] * l[1] + l[2] * l[2] + e,
                         l[1] * l[3] + l[2] * l[4],
                         l[3] * l[3] + l[4] * l[4] + l[5] * l[5] + e};
    const float g[3] = {u(rng), u(rng), u(rng)};
    double h[3];
    newtonStep(g, hs, allFree, h);
    const auto want = eliminated(g, hs);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(h[k], want[static_cast<std::size_t>(k)]) << n << " " << k;
  }
}

TEST(Minimizer, ReachesATrueMinimumAndRestoresTheConstantsExactly) {
  MinMolecule m = isobutene();
  m.dipoles(0, {{1, 2, 0.3f}, {2, 3, 0.4f}, {4, 10, -0.4f}});
  m.jiggle(0.08, 3);
  setInitialEnergy(m.st);
  const std::vector<float> before = constants(m.st);
  const float initial = m.st.blank.energy;
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_EQ(constants(m.st), before);
  EXPECT_LT(m.st.blank.energy, initial);
  EXPECT_GT(iters, 5);
  EXPECT_LT(rmsGradient(m.st), 0.05);
  // The energy left is that of the final coordinates.
  const float final = m.st.blank.energy;
  setInitialEnergy(m.st);
  EXPECT_FLOAT_EQ(m.st.blank.energy, final);
  const auto& lines = m.mol.listing();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3],
            "0     * * * * * ENERGY IS MINIMIZED WITHIN 0.0010 KCAL * * * * *");
  EXPECT_EQ(lines[lines.size() - 2], "");
  char buf[128];
  std::snprintf(buf, sizeof buf, "             * * * * * ENERGY IS%10.4f KCAL * * * * *", final);
  EXPECT_EQ(lines.back(), buf);
}

// Without torsions the minimizer starts in the single phase with cycles
// of five passes and stops at the first cycle that gains no more than
// the tolerance.
TEST(Minimizer, WithoutTorsionsRunsCyclesOfFivePasses) {
  std::vector<Atom> atoms{{0, 0, 0, kC3},          {0.7, 0.7, 0.6, kH},   {-0.6, -0.7, 0.7, kH},
                          {-0.7, 0.6, -0.7, kH},   {0.6, -0.6, -0.6, kH}};
  MinMolecule m(atoms, {}, {{1, 2}, {1, 3}, {1, 4}, {1, 5}});
  ASSERT_EQ(m.st.omeg.nomeg, 0);
  setInitialEnergy(m.st);
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_EQ(iters % 5, 0);
  EXPECT_LT(rmsGradient(m.st), 0.02);
}

TEST(Minimizer, RestrictedCoordinatesStay) {
  MinMolecule m = isobutene();
  m.jiggle(0.05, 5);
  auto& a = m.st.atoms;
  a.nrest = 2;
  a.irest(1, 3) = a.irest(2, 3) = a.irest(3, 3) = 1;  // atom 3 fixed
  a.irest(2, 1) = 1;                                   // atom 1 fixed in y
  a.irest(1, 7) = 1;                                   // a hydrogen of atom 3, fixed in x
  const float x3 = a.x(3), y3 = a.y(3), z3 = a.z(3), y1 = a.y(1), x1 = a.x(1), x7 = a.x(7);
  setInitialEnergy(m.st);
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_EQ(a.x(3), x3);
  EXPECT_EQ(a.y(3), y3);
  EXPECT_EQ(a.z(3), z3);
  EXPECT_EQ(a.y(1), y1);
  EXPECT_NE(a.x(1), x1);
  EXPECT_EQ(a.x(7), x7);  // not carried along with its carbon either
  EXPECT_LT(rmsGradient(m.st), 0.05);
}

// Isobutene is symmetric under y -> -y: methyl 4 is the image of 3.
MinMolecule mirroredIsobutene() {
  std::vector<Atom> atoms{{0.0, 0.0, 0.0, kC2},    {1.34, 0.0, 0.0, kC2},
                          {2.10, 1.28, 0.0, kC3},  {2.10, -1.28, 0.0, kC3},
                          {-0.56, 0.94, 0.0, kH},  {-0.56, -0.94, 0.0, kH},
                          {1.45, 2.15, 0.0, kH},   {2.75, 1.35, 0.89, kH},
                          {2.75, 1.35, -0.89, kH}, {1.45, -2.15, 0.0, kH},
                          {2.75, -1.35, 0.89, kH}, {2.75, -1.35, -0.89, kH}};
  MinMolecule m(atoms, {{1, 2, 3}, {2, 4}},
                {{1, 5}, {1, 6}, {3, 7}, {3, 8}, {3, 9}, {4, 10}, {4, 11}, {4, 12}});
  auto& a = m.st.atoms;
  const int pairs[][2] = {{3, 4}, {5, 6}, {7, 10}, {8, 11}, {9, 12}};
  for (const auto& p : pairs) {
    ++a.nsym;
    a.isym(1, a.nsym) = static_cast<int16_t>(p[0]);
    a.isym(2, a.nsym) = static_cast<int16_t>(p[1]);
    a.rsym(a.nsym, 1, 1) = 1.0f;
    a.rsym(a.nsym, 2, 2) = -1.0f;
    a.rsym(a.nsym, 3, 3) = 1.0f;
  }
  return m;
}

// Atom B of a pair moves only as the image of atom A, and the step of A
// accounts for its image's energy: the symmetric molecule still reaches
// a true minimum.
TEST(Minimizer, SymmetryPartnerAlwaysSitsAtTheImageOfItsAtom) {
  MinMolecule m = mirroredIsobutene();
  auto& a = m.st.atoms;
  a.x(3) += 0.1f;  // both methyls displaced alike
  a.x(4) += 0.1f;
  setInitialEnergy(m.st);
  const float x4 = a.x(4);
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_NE(a.x(4), x4);
  for (int j = 1; j <= a.nsym; ++j) {
    const int p = a.isym(1, j), q = a.isym(2, j);
    EXPECT_EQ(a.x(q), a.x(p)) << q;
    EXPECT_EQ(a.y(q), -a.y(p)) << q;
    EXPECT_EQ(a.z(q), a.z(p)) << q;
  }
  EXPECT_LT(rmsGradient(m.st), 0.05);
}

TEST(Minimizer, StepIsLimitedToAQuarterAngstrom) {
  MinMolecule m = isobutene();
  m.st.atoms.x(5) -= 0.6f;  // a hydrogen pulled far off its carbon
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  const float x = m.st.atoms.x(5), y = m.st.atoms.y(5), z = m.st.atoms.z(5);
  moveAtom(m.st, 5);
  const double moved = std::fabs(m.st.atoms.x(5) - x) + std::fabs(m.st.atoms.y(5) - y) +
                       std::fabs(m.st.atoms.z(5) - z);
  EXPECT_NEAR(moved, 0.25, 1e-6);
}

TEST(Minimizer, CarriedHydrogensMoveWithTheirCarbon) {
  MinMolecule m = isobutene();
  m.st.atoms.x(3) += 0.1f;
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  std::vector<float> before;
  for (int k : {3, 7, 8, 9}) before.push_back(m.st.atoms.x(k) - m.st.atoms.x(3));
  moveAtom(m.st, 3);
  std::size_t n = 0;
  for (int k : {3, 7, 8, 9}) {
    EXPECT_NEAR(m.st.atoms.x(k) - m.st.atoms.x(3), before[n++], 1e-6) << k;
  }
}

TEST(Minimizer, EnergyThatDiffersFromStageOneLeavesTheMoleculeAlone) {
  MinMolecule m = isobutene();
  setInitialEnergy(m.st);
  const float actual = m.st.blank.energy;
  m.st.blank.energy = actual + 0.5f * 12 + 5.5f;  // beyond 0.5 natoms + 5
  const auto x = m.coords(0);
  const std::vector<float> before = constants(m.st);
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_EQ(iters, 0);
  EXPECT_EQ(m.coords(0), x);
  EXPECT_EQ(m.st.blank.energy, actual);
  EXPECT_EQ(constants(m.st), before);
  const auto& lines = m.mol.listing();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3],
            "0* * * * * ERROR - ABOVE ENERGY DIFFERS SIGNIFICANTLY FROM INITIAL ENERGY OF PART 1.");
  EXPECT_EQ(lines.back(), " " + std::string(80, '*'));
}

// With the driver option 2 the entry check is not made: the minimizer
// runs even from an energy far from the stage-1 one, and its closing
// lines say that the driven dihedral's energy is left out.
TEST(Minimizer, DrivenJobSkipsTheEntryCheckAndSaysSoAtTheEnd) {
  MinMolecule m = isobutene();
  m.drive(5, 1, 2, 3, 170.0f);
  m.st.ddrive.idrive = 2;
  setInitialEnergy(m.st);
  m.st.blank.energy += 100.0f;
  const auto x = m.coords(0);
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_GT(iters, 0);
  EXPECT_NE(m.coords(0), x);
  const auto& lines = m.mol.listing();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 5].find("0     * * * * * ENERGY IS MINIMIZED WITHIN 0.0010 KCAL"), 0u);
  EXPECT_EQ(lines[lines.size() - 2],
            "0               ABOVE ENERGY DOES NOT CONTAIN TORSIONAL ENERGY FOR THE GIVEN");
  EXPECT_EQ(lines.back(), "                DIHEDRAL ANGLE.  THE CORRECT VALUE IS SHOWN IN PART 3.");
}

// A bond stretched so far that its stretching energy passes the limit:
// the cubic term, which turns over at long range, stays out of the
// derivatives until the bond has come back, and the minimization still
// ends at the minimum of the full energy.
TEST(Minimizer, OverStretchedBondSwitchesTheCubicTermOff) {
  MinMolecule m = isobutene();
  m.st.atoms.x(2) += 0.35f;  // the C=C bond 0.35 A long
  m.st.atoms.x(3) += 0.35f;
  m.st.atoms.x(4) += 0.35f;
  for (int k = 7; k <= 12; ++k) m.st.atoms.x(k) += 0.35f;
  {
    InternalUnits units(m.st);
    prepareMinimizer(m.st);
    m.st.bnd.bdlim = 3.0f;
    xtotal(m.st);
    ASSERT_EQ(m.st.bnd.bdflag, 3.0f);
  }
  setInitialEnergy(m.st);
  int32_t iters = 0;
  davejr(m.st, iters);
  EXPECT_LT(rmsGradient(m.st), 0.05);
  EXPECT_NE(m.st.ddv.cs15, 0.0f);
}

// Early in the carried phase of a molecule of more than 30 atoms the van
// der Waals derivatives leave out pairs beyond 12 A^2 (but never the first
// pair of a position); once the energy falls slowly the cut-off is
// dropped for the rest of the minimization.
TEST(Minimizer, DerivativeCutOffEarlyInTheCarriedPhase) {
  MinMolecule m = isobutene();
  m.keepOnly(kVdw);
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  auto& ddv = m.st.ddv;
  ddv.within = 0.001f;
  ddv.iters = 1;
  m.st.bnd.icut = 0;
  const Derivatives early = analytic(m.st, 5, 1);
  EXPECT_EQ(ddv.idec, 0);
  m.st.bnd.icut = 1;
  const Derivatives full = analytic(m.st, 5, 1);
  EXPECT_NE(early.g, full.g);
  m.st.bnd.icut = 0;
  ddv.iters = 9;  // past the early passes, and the energy no longer falls
  const Derivatives late = analytic(m.st, 5, 1);
  EXPECT_EQ(ddv.idec, 1);
  EXPECT_EQ(late.g, full.g);
  EXPECT_EQ(late.h, full.h);
}

TEST(Minimizer, CoalescedAtomsStopTheRun) {
  MinMolecule m = isobutene();
  m.st.atoms.x(12) = m.st.atoms.x(5);
  m.st.atoms.y(12) = m.st.atoms.y(5);
  m.st.atoms.z(12) = m.st.atoms.z(5);
  m.st.bnd.hfact = 1.0f;  // hydrogens at their own positions
  InternalUnits units(m.st);
  try {
    xtotal(m.st);
    FAIL() << "no stop";
  } catch (const RunEnd& e) {
    // A stop on bad geometry is a failure of the run: non-zero status.
    EXPECT_EQ(e.status(), kStatusStop);
  }
  EXPECT_EQ(m.mol.console().back(), "TWO ATOMS COALESCED");
}

}  // namespace
}  // namespace korvel::testing
