// Torsional energy and the dihedral table.
#include "energy/energy.h"

#include <cmath>
#include <numbers>

#include "energy/energy_fixture.h"

namespace korvel::testing {
namespace {

// Chain 1-2-3-4 about the bond 2-3 along x; atom 1 on +y, atom 4 turned
// by phi degrees from it (clockwise seen from 2 towards 3).
Molecule torsion(double phi, float v1, float v2, float v3) {
  Molecule m(4);
  m.chain({1, 2, 3, 4});
  const double p = phi * std::numbers::pi / 180.0;
  place(m, 1, -0.5f, 1.0f, 0.0f);
  place(m, 2, 0.0f, 0.0f, 0.0f);
  place(m, 3, 1.5f, 0.0f, 0.0f);
  // At phi = 0 atom 4 has y = 1 and z = 0 like atom 1, the eclipsed case; at phi = 180 it sits at
  // y = -1, the trans case.
  place(m, 4, 2.0f, static_cast<float>(std::cos(p)), static_cast<float>(std::sin(p)));
  // The constants go into torsion slot 1 after build. icon(1) = 1 gives that torsion its
  // constants, and the tests below clear it to get the linear entry.
  m.build();
  auto& om = m.st->omeg;
  om.nset = 1;
  om.icon(1) = 1;
  om.v1(1) = v1;
  om.v2(1) = v2;
  om.v3(1) = v3;
  return m;
}

float energyAt(double phi, float v1, float v2, float v3) {
  Molecule m = torsion(phi, v1, v2, v3);
  // Starting at -1 shows that eomga writes et rather than leaving it. Print level 0 computes the
  // energy without a table.
  float et = -1.0f;
  eomga(*m.st, kListing, 0, et);
  return et;
}

TEST(Torsion, EclipsedTransAndGauche) {
  // At 0 degrees every cosine is 1, so the terms are 1, 0 and 1 and ET = 2. At 180 degrees cos w
  // and cos 3w are -1 and cos 2w is 1, so all three terms vanish.
  EXPECT_EQ(energyAt(0.0, 1.0f, 1.0f, 1.0f), 2.0f);
  EXPECT_NEAR(energyAt(180.0, 1.0f, 1.0f, 1.0f), 0.0f, 1e-6);
  // At 60 degrees: V1 term 0.75, V2 term 0.75, V3 term 0.
  EXPECT_NEAR(energyAt(60.0, 1.0f, 1.0f, 1.0f), 1.5f, 1e-6);
  // 0.2/2 * 1.5 = 0.15 and 0.27/2 * (1 - cos 120) = 0.135 * 1.5 = 0.2025, while cos 180 = -1
  // cancels the V3 term.
  EXPECT_NEAR(energyAt(60.0, 0.2f, 0.27f, 0.093f), 0.15 + 0.2025 + 0.0, 1e-6);
}

TEST(Torsion, TableWithSignedAngles) {
  Molecule m = torsion(60.0, 1.0f, 1.0f, 1.0f);
  float et = 0.0f;
  eomga(*m.st, kListing, 1, et);
  EXPECT_EQ(m.listing(),
            (Lines{"",
                   "0    DIHEDRAL ANGLES, TORSIONAL ENERGY (ET)   (  1 ANGLES)",
                   "0          ET = (V1/2)(1+COS(W))+(V2/2)(1-COS(2W))+(V3/2)(1+COS(3W))",
                   "0          SIGN OF ANGLE A-B-C-D 0 WHEN LOOKING THROUGH B TOWARD C,",
                   spaces(11) + "IF D IS COUNTERCLOCKWISE FROM A, NEGATIVE.",
                   "0" + spaces(11) + "A T O M S         OMEGA    V1     V2     V3      ET",
                   "    C ( 1)C ( 2)C ( 3)C ( 4)",
                   "+" + spaces(27) + "  60.000  1.000  1.000  1.000   1.500"}));

  // Atom 4 turned the other way gives a negative OMEGA. Zero constants give exactly 0, replacing
  // the 1.5 that the first call left in et.
  Molecule anti = torsion(-60.0, 0.0f, 0.0f, 0.0f);
  eomga(*anti.st, kListing, 1, et);
  EXPECT_EQ(et, 0.0f);
  EXPECT_EQ(anti.listing().back(), "+" + spaces(27) + " -60.000  0.000  0.000  0.000   0.000");
}

TEST(Torsion, TorsionWithoutConstantsIsListedAsLinear) {
  Molecule m = torsion(60.0, 1.0f, 1.0f, 1.0f);
  // With icon cleared and the constants still 1, there is no energy and the LINEAR entry replaces
  // the angle columns.
  m.st->omeg.icon(1) = 0;
  float et = -1.0f;
  eomga(*m.st, kListing, 1, et);
  EXPECT_EQ(et, 0.0f);
  EXPECT_EQ(m.listing().back(), "+" + spaces(27) + "  LINEAR");
}

TEST(Torsion, CollinearTripleLeavesTheDihedralUndefined) {
  // Atom 4 on the line of the bond 2-3: without constants the torsion
  // costs nothing and is listed as linear; with constants the run stops.
  Molecule free = torsion(0.0, 0.0f, 0.0f, 0.0f);
  // Atom 4 at (2.5, 0, 0) lies on the x axis with atoms 2 and 3.
  place(free, 4, 2.5f, 0.0f, 0.0f);
  float et = -1.0f;
  eomga(*free.st, kListing, 1, et);
  EXPECT_EQ(et, 0.0f);
  EXPECT_EQ(free.listing().back(), "+" + spaces(27) + "  LINEAR");

  // A nonzero V3 alone is enough for the undefined angle to stop the run, with the three atoms and
  // the torsion named.
  Molecule bent = torsion(0.0, 0.0f, 0.0f, 0.5f);
  place(bent, 4, 2.5f, 0.0f, 0.0f);
  EXPECT_EQ(geometryStop(bent, [&] { eomga(*bent.st, kListing, 0, et); }),
            "korvel: THE ATOMS C(2), C(3) AND C(4) ARE COLLINEAR OR COINCIDE; THE DIHEDRAL "
            "ANGLE 1-2-3-4 IS UNDEFINED");
}

// A three-atom chain has no 1-2-3-4 torsion, so even print level 2 lists nothing, and et still
// goes from -1 to 0.
TEST(Torsion, NoTorsionsNoTable) {
  Molecule m(3);
  m.chain({1, 2, 3});
  m.build();
  float et = -1.0f;
  eomga(*m.st, kListing, 2, et);
  EXPECT_EQ(et, 0.0f);
  EXPECT_TRUE(m.listing().empty());
}

}  // namespace
}  // namespace korvel::testing
