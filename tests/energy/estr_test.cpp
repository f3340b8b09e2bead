// Bond stretching energy and its table.
#include "energy/energy.h"

#include "energy/energy_fixture.h"

namespace korvel::testing {
namespace {

// C1-C2 at its natural length, C2-C3 stretched by 0.1 A.
Molecule stretchedChain() {
  Molecule m(3);
  m.chain({1, 2, 3});
  place(m, 1, 0.0f, 0.0f, 0.0f);
  place(m, 2, 1.53f, 0.0f, 0.0f);
  // C2-C3 runs along y with length 1.6 against R0 1.5, so DR = 0.1. C1-C2 is 1.53, its own R0, so
  // it adds nothing.
  place(m, 3, 1.53f, 1.6f, 0.0f);
  m.build();
  auto& b = m.st->bnd;
  b.ks(1) = 4.4f;
  b.r0(1) = 1.53f;
  b.ks(2) = 5.0f;
  b.r0(2) = 1.5f;
  // CS is one value for every bond and is printed in the table heading.
  b.cs = -2.0f;
  return m;
}

TEST(Stretch, TableAndCubicFactor) {
  Molecule m = stretchedChain();
  float es = -1.0f;
  estr(*m.st, kListing, 1, es);
  // Stretched by DR = 0.1 with CS = -2: the cubic factor is 1 - 0.2.
  const float dr = 1.6f - 1.5f;
  // 71.94 * 5 * 0.01 * 0.8 = 2.8776, the only nonzero bond, which is printed on the C2-C3 row.
  EXPECT_FLOAT_EQ(es, 71.94f * 5.0f * dr * dr * 0.8f);
  EXPECT_NEAR(es, 71.94 * 5.0 * 0.01 * 0.8, 1e-4);
  EXPECT_EQ(m.listing(),
            (Lines{"",
                   "0    BOND LENGTHS AND STRETCHING ENERGY   (  2 BONDS)",
                   "0          ENERGY = 71.94(KS)(DR)(DR)(1+(CS)(DR))",
                   " " + spaces(25) + "DR = R-RO",
                   " " + spaces(25) + "CS = -2.000",
                   "0         BOND         LENGTH     R(0)      K(S)     ENERGY",
                   "     C ( 1)-C ( 2)     1.5300    1.5300    4.4000    0.0000",
                   "     C ( 2)-C ( 3)     1.6000    1.5000    5.0000    2.8776"}));
}

TEST(Stretch, CompressedBondIsStiffenedByTheCubicTerm) {
  Molecule m = stretchedChain();
  m.st->bnd.r0(2) = 1.7f;  // C2-C3 now 0.1 A short of its natural length
  float es = 0.0f;
  estr(*m.st, kListing, 0, es);
  // DR = -0.1 turns the factor into 1 + 0.2 = 1.2, about 4.3164 kcal. Print level 0 lists nothing.
  EXPECT_NEAR(es, 71.94 * 5.0 * 0.01 * 1.2, 1e-4);
  EXPECT_TRUE(m.listing().empty());
}

TEST(Stretch, MoleculeWithoutBondsPrintsOnlyTheHeading) {
  Molecule m(3);
  m.build();
  // With no bonds the sum is zeroed from -1, and level 2 prints only the six heading lines, CS
  // included, with a count of 0.
  m.st->bnd.cs = -2.0f;
  float es = -1.0f;
  estr(*m.st, kListing, 2, es);
  EXPECT_EQ(es, 0.0f);
  ASSERT_EQ(m.listing().size(), 6u);
  EXPECT_EQ(m.listing()[1], "0    BOND LENGTHS AND STRETCHING ENERGY   (  0 BONDS)");
}

}  // namespace
}  // namespace korvel::testing
