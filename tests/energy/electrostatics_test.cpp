// Bond dipole and point charge interactions and the molecular dipole.
#include "energy/energy.h"

#include <cmath>

#include "energy/energy_fixture.h"

namespace korvel::testing {
namespace {

// Atoms 1-4 carbon, oxygen, carbon, oxygen; bond dipoles 1->2 and 3->4
// (or as given), mode ielec, dielectric constant 1.5.
Molecule dipoles(std::initializer_list<std::array<float, 3>> at, int ielec,
                 std::initializer_list<std::array<int, 2>> pairs, float mu = 1.0f) {
  Molecule m(static_cast<int>(at.size()));
  State& st = *m.st;
  // Sets the symbol for type 6. The even-numbered atoms get this type below; the odd ones keep the
  // carbon symbol seen in the listings.
  st.atoms.atsym(6) = Word2::of("O ");
  int i = 0;
  for (const auto& p : at) {
    ++i;
    place(m, i, p[0], p[1], p[2]);
    if (i % 2 == 0) st.atoms.itype(i) = 6;
  }
  st.dipl.ielec = ielec;
  st.dipl.dielc = 1.5f;
  for (const auto& p : pairs) {
    // ndip is counted up from its value in the new state, and the pair and moment are stored at
    // that 1-based slot.
    ++st.dipl.ndip;
    st.dipl.idip1(st.dipl.ndip) = static_cast<int16_t>(p[0]);
    st.dipl.idip2(st.dipl.ndip) = static_cast<int16_t>(p[1]);
    st.dipl.mu(st.dipl.ndip) = mu;
  }
  return m;
}

// eu starts at -1, so a result of zero proves dipole wrote it.
float dipoleEnergy(Molecule& m, int ipr = 0) {
  float eu = -1.0f, xm = 0.0f, ym = 0.0f, zm = 0.0f;
  dipole(*m.st, kListing, ipr, eu, xm, ym, zm);
  return eu;
}

TEST(Dipole, PairGeometries) {
  struct Case {
    const char* what;
    std::array<float, 3> p, q;  // second dipole, from p to q
    double e;
  };
  // Every expected energy carries this factor over the dielectric constant 1.5, times the angular
  // term over r³. Side by side at 5 A this is ±1/125. On one line, the midpoints 0.5 and 6.5 are 6
  // A apart, giving ∓2/216.
  const double f = 14.388 / 1.5;
  const Case cases[] = {
      {"parallel, side by side 5 A apart", {0, 5, 0}, {1, 5, 0}, f / 125},
      {"antiparallel, side by side", {1, 5, 0}, {0, 5, 0}, -f / 125},
      {"end to end on one line, 6 A apart", {6, 0, 0}, {7, 0, 0}, -2 * f / 216},
      {"end to end, head to head", {7, 0, 0}, {6, 0, 0}, 2 * f / 216},
      {"crossed at right angles", {0.5f, 5, -0.5f}, {0.5f, 5, 0.5f}, 0.0},
  };
  for (const Case& c : cases) {
    Molecule m = dipoles({{0, 0, 0}, {1, 0, 0}, c.p, c.q}, 0, {{1, 2}, {3, 4}});
    EXPECT_NEAR(dipoleEnergy(m), c.e, 1e-7) << c.what;
  }
  Molecule m = dipoles({{0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {1, 5, 0}}, 0, {{1, 2}, {3, 4}});
  // Rounded to four places, the parallel energy f/125 ≈ 0.076736 matches the 0.0767 printed in the
  // table.
  EXPECT_EQ(std::round(dipoleEnergy(m) * 1e4f) / 1e4f, 0.0767f);
}

TEST(Dipole, TableAndMolecularMoment) {
  Molecule m = dipoles({{0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {1, 5, 0}}, 0, {{1, 2}, {3, 4}});
  float eu = 0.0f, xm = -1.0f, ym = -1.0f, zm = -1.0f;
  dipole(*m.st, kListing, 1, eu, xm, ym, zm);
  EXPECT_EQ(m.listing(),
            (Lines{"",
                   "0    DIPOLE INTERACTION ENERGY (DIELECTRIC CONSTANT = 1.50 )",
                   "0       DIPOLE(1)    MU(1)      DIPOLE(2)    MU(2)    R12(A)  E(KCAL*DC)",
                   "     +C ( 1)-O ( 2)  1.000   +C ( 3)-O ( 4)  1.000   5.00000   0.0767"}));
  // Both unit dipoles point along +x, so the molecular moment is 2 along x and zero elsewhere.
  EXPECT_FLOAT_EQ(m.st->dipl.dipm, 2.0f);
  EXPECT_FLOAT_EQ(xm, 2.0f);
  EXPECT_EQ(ym, 0.0f);
  EXPECT_EQ(zm, 0.0f);
}

// Mode 0 skips pairs that share an atom, leaving zero energy and an empty listing even at print
// flag 1. Mode 1 evaluates them.
TEST(Dipole, DipolesSharingAnAtomInteractOnlyInModeOne) {
  // C1-O2-C3 with both bond dipoles pointing at the oxygen.
  const std::initializer_list<std::array<float, 3>> ether{{-1, -1, 0}, {0, 0, 0}, {1, -1, 0}};
  for (int mode : {0, 1}) {
    Molecule m = dipoles(ether, mode, {{1, 2}, {3, 2}}, 1.2f);
    float eu = -1.0f, xm = 0.0f, ym = 0.0f, zm = 0.0f;
    dipole(*m.st, kListing, 1, eu, xm, ym, zm);
    // Perpendicular dipoles 1 A apart: e = 1.5 mu^2 14.388 / 1.5.
    EXPECT_NEAR(eu, mode == 1 ? 1.5 * 1.2 * 1.2 * 14.388 / 1.5 : 0.0, 1e-5) << mode;
    EXPECT_EQ(m.listing().empty(), mode == 0) << mode;
    // The molecular moment counts both dipoles in either mode.
    EXPECT_NEAR(m.st->dipl.dipm, 1.2 * std::sqrt(2.0), 1e-6) << mode;
    EXPECT_EQ(xm, 0.0f);
    // The unit directions (1,1,0)/√2 and (-1,1,0)/√2 sum to (0,√2,0), times 1.2.
    EXPECT_NEAR(ym, 1.2 * std::sqrt(2.0), 1e-6);
  }
}

TEST(Dipole, SingleDipoleHasNoPairsAndItsOwnMoment) {
  // The negative moment on the bond from the origin to (0,-2,0) points along +y, giving a
  // magnitude of 1.5. Atom 3 belongs to no dipole.
  Molecule m = dipoles({{0, 0, 0}, {0, -2, 0}, {5, 5, 5}}, 0, {{1, 2}}, -1.5f);
  float eu = -1.0f, xm = 0.0f, ym = 0.0f, zm = 0.0f;
  dipole(*m.st, kListing, 2, eu, xm, ym, zm);
  EXPECT_EQ(eu, 0.0f);
  EXPECT_EQ(m.st->dipl.dipm, 1.5f);
  EXPECT_EQ(ym, 1.5f);
  EXPECT_TRUE(m.listing().empty());
}

TEST(Dipole, UnevaluableGeometryStopsWithTheAtomsNamed) {
  // Atoms 1 and 2 share a position, so the first dipole has no length.
  Molecule zero = dipoles({{0, 0, 0}, {0, 0, 0}, {0, 5, 0}, {1, 5, 0}}, 0, {{1, 2}, {3, 4}});
  EXPECT_EQ(geometryStop(zero, [&] { dipoleEnergy(zero); }),
            "korvel: THE ATOMS C(1) AND O(2) OF A BOND DIPOLE COINCIDE; THE DIPOLE HAS NO "
            "DIRECTION");
  // Both dipoles are centred on the origin, so their separation is zero.
  Molecule crossed =
      dipoles({{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}}, 0, {{1, 2}, {3, 4}});
  EXPECT_EQ(geometryStop(crossed, [&] { dipoleEnergy(crossed); }),
            "korvel: THE BOND DIPOLES C(1)-O(2) AND C(3)-O(4) HAVE COINCIDENT MIDPOINTS; THEIR "
            "INTERACTION IS UNDEFINED");
}

// Charges +0.5 on atom 1 and -0.5 on atom 2, 1 A apart; atom 3 uncharged
// and far away. Atoms 1 and 2 bonded when `bonded` is set.
Molecule charges(bool bonded) {
  Molecule m(3);
  if (bonded) m.attach(1, 2);
  place(m, 1, 0.0f, 0.0f, 0.0f);
  place(m, 2, 1.0f, 0.0f, 0.0f);
  place(m, 3, 0.0f, 0.0f, 10.0f);
  m.build();
  State& st = *m.st;
  // Only mode 3 evaluates charges; the other modes leave everything unchanged.
  st.dipl.ielec = 3;
  // Here mu is read per atom as that atom's charge, not per dipole.
  st.dipl.mu(1) = 0.5f;
  st.dipl.mu(2) = -0.5f;
  st.dipl.mu(3) = 0.0f;
  return m;
}

TEST(Charge, OppositeChargesOneAngstromApart) {
  Molecule m = charges(false);
  float eu = 0.0f;
  charge(*m.st, kListing, 1, eu);
  // +0.5 × -0.5 at 1 A gives -0.25 times the constant, printed as -83.0135.
  EXPECT_FLOAT_EQ(eu, -0.25f * 332.05383f);
  // 0.5 charge × 1 A × 4.80298, the factor printed in the formula, gives 2.40149.
  EXPECT_FLOAT_EQ(m.st->dipl.dipm, 2.40149f);
  EXPECT_EQ(m.listing(),
            (Lines{"0    CHARGE INTERACTION ENERGY",
                   "0          E = 14.39418*4.80298**2*CHG(I)*CHG(K)/R(I,K)",
                   spaces(15) + "R(I,K) = DISTANCE BETWEEN ATOM I AND K",
                   spaces(18) + "CHG = CHARGE OF ATOM I OR ATOM K",
                   spaces(24) + "(UNIT = ELECTRONIC CHARGE)",
                   "0    ATOM PAIR I,K     CHG(I)    CHG(K)    R(I,K)     ENERGY",
                   "     +C ( 1)-C ( 2)    0.5000   -0.5000    1.0000   -83.0135",
                   "     +C ( 1)-C ( 3)    0.5000    0.0000   10.0000     0.0000",
                   "     +C ( 2)-C ( 3)   -0.5000    0.0000   10.0499     0.0000"}));

  float xm = 0.0f, ym = -1.0f, zm = -1.0f;
  // All charged atoms lie on the x axis, so the y and z components are zero.
  chargeDipole(*m.st, xm, ym, zm);
  EXPECT_FLOAT_EQ(xm, 2.40149f);
  EXPECT_EQ(ym, 0.0f);
  EXPECT_EQ(zm, 0.0f);
}

// A bonded pair contributes no charge energy, but the molecular moment still counts its charges.
TEST(Charge, BondedChargesGiveNoEnergyButTheirMoment) {
  Molecule m = charges(true);
  float eu = 0.0f;
  charge(*m.st, kListing, 0, eu);
  EXPECT_EQ(eu, 0.0f);
  EXPECT_FLOAT_EQ(m.st->dipl.dipm, 2.40149f);
  EXPECT_TRUE(m.listing().empty());
}

// eu and dipm are preset to 3 and 7 so that leaving them untouched can be seen.
TEST(Charge, OtherModesChangeNothing) {
  for (int mode : {0, 1, 2}) {
    Molecule m = charges(false);
    m.st->dipl.ielec = mode;
    m.st->dipl.dipm = 7.0f;
    float eu = 3.0f;
    charge(*m.st, kListing, 2, eu);
    EXPECT_EQ(eu, 3.0f);
    EXPECT_EQ(m.st->dipl.dipm, 7.0f);
    EXPECT_TRUE(m.listing().empty());
  }
}

TEST(Charge, CoincidentChargedAtomsStopWithTheAtomsNamed) {
  Molecule m = charges(false);
  // Atom 3, which has zero charge, is moved onto atom 2, and the run still stops naming both
  // atoms.
  place(m, 3, 1.0f, 0.0f, 0.0f);
  float eu = 0.0f;
  EXPECT_EQ(geometryStop(m, [&] { charge(*m.st, kListing, 0, eu); }),
            "korvel: THE CHARGED ATOMS C(2) AND C(3) COINCIDE; THEIR CHARGE INTERACTION IS "
            "UNDEFINED");
}

}  // namespace
}  // namespace korvel::testing
