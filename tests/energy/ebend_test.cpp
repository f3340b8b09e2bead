// Bending, stretch-bend and out-of-plane energy and the angle table.
#include "energy/energy.h"

#include <cmath>
#include <numbers>

#include "energy/energy_fixture.h"

namespace korvel::testing {
namespace {

// Converts degrees to radians in double and narrows to float, the precision in which the
// coordinates are placed.
float radians(double deg) { return static_cast<float>(deg * std::numbers::pi / 180.0); }

// Chain 1-2-3 bent at atom 2 to theta degrees, bond 1-2 of length r1 and
// bond 2-3 of length r2; atom 3 a hydrogen when hEnd is set. One angle,
// with its constants as the bending assignment would give them.
Molecule bentChain(double theta, float r1, float r2, bool hEnd) {
  Molecule m(3);
  m.chain({1, 2, 3});
  // The hydrogen end changes both the type of atom 3 and, below, the R0 and packed code of bond 2.
  if (hEnd) m.st->atoms.itype(3) = 5;
  place(m, 1, r1, 0.0f, 0.0f);
  place(m, 2, 0.0f, 0.0f, 0.0f);
  // Atom 1 lies on the x axis and atom 3 is turned by theta from it in the xy plane, so the angle
  // at atom 2 is theta.
  place(m, 3, r2 * std::cos(radians(theta)), r2 * std::sin(radians(theta)), 0.0f);
  m.build();
  auto& st = *m.st;
  st.bnd.r0(1) = 1.523f;
  st.bnd.r0(2) = hEnd ? 1.113f : 1.523f;
  st.thet.tzero(1) = 109.47f;
  st.thet.kb(1) = 0.36f;
  st.thet.ksb(1) = 0.12f;
  st.thet.iangc(1) = ipack(1, 0, 1, hEnd ? 0 : 2);
  st.thet.sf = 0.007f;
  return m;
}

TEST(Bend, TableWithStretchBendOverprints) {
  Molecule m = bentChain(110.0, 1.54f, 1.1f, true);
  // Both energies start at -1 so the assertions prove ebend overwrites them rather than adding to
  // them.
  float eb = -1.0f, esb = -1.0f;
  // The print flag 1 writes the angle table; with flag 0 the listing stays empty.
  ebend(*m.st, kListing, 1, eb, esb);
  // DT = 0.53 degrees; only the C-C bond enters the stretch-bend (0.017 A).
  EXPECT_NEAR(esb, 2.51118 * 0.12 * 0.53 * 0.017, 2e-6);
  EXPECT_NEAR(eb, 0.02191418 * 0.36 * 0.53 * 0.53, 2e-6);
  // Each angle gives its atom line followed by two "+" overprint lines: the stretch-bend columns
  // first, then KB and EB. The printed 0.0027 is 2.51118*0.12*0.53*0.017 ≈ 0.002715, and 0.0022 is
  // 0.02191418*0.36*0.53² ≈ 0.002216.
  EXPECT_EQ(m.listing(),
            (Lines{"",
                   "0    BOND ANGLES, BENDING AND STRETCH-BEND ENERGIES   (  1 ANGLES)",
                   "0         EB = 0.021914(KB)(DT)(DT)(1+SF*DT**4)",
                   " " + spaces(25) + "DT = THETA-TZERO",
                   " " + spaces(25) + "SF =  0.00700E-5",
                   " " + spaces(9) + "ESB(J) = 2.51124(KSB(J))(DT)(DR1+DR2)",
                   " " + spaces(25) + "DR(I) = R(I) - R0(I)",
                   "0" + spaces(10) + "A T O M S" + spaces(7) +
                       "THETA   TZERO     KB     EB      KSB   ESB",
                   "     C ( 1)-C ( 2)-H ( 3) 110.000 109.470",
                   "+" + spaces(55) + "  0.12  0.0027",
                   "+" + spaces(40) + "  0.360  0.0022"}));
}

// Per the formula in the table header, with SF printed as 0.00700E-5, DT = 10 gives 1 +
// 0.007e-5*10⁴ = 1.0007 times the harmonic energy.
TEST(Bend, SexticTermAddsSevenHundredthsOfAPerCentAtTenDegrees) {
  Molecule m = bentChain(119.47, 1.523f, 1.523f, false);
  float eb = 0.0f, esb = 0.0f;
  ebend(*m.st, kListing, 0, eb, esb);
  const double dt = 10.0;
  const double harmonic = 0.02191418 * 0.36 * dt * dt;
  EXPECT_NEAR(eb / harmonic, 1.0007, 2e-6);
  // Print flag 0 writes nothing, even though an energy was computed.
  EXPECT_TRUE(m.listing().empty());
}

TEST(Bend, StretchBendVanishesWithoutAngleOrBondStrain) {
  struct Case {
    const char* what;
    double theta;
    float r1, r2;
    bool hEnd;
    double esb;
  };
  // The stretch-bend is the product of the bond stretches and DT. Stretching both bonds by 0.01
  // and 0.02 gives a sum of 0.03. With a hydrogen end, only the C-C stretch of 0.01 counts, even
  // though the C-H bond is compressed to 1.3.
  const Case cases[] = {
      {"angle at its natural value, bonds stretched", 109.47, 1.60f, 1.60f, false, 0.0},
      {"angle strained, both bonds at R0", 119.47, 1.523f, 1.523f, false, 0.0},
      {"both bonds stretched", 119.47, 1.533f, 1.543f, false, 2.51118 * 0.12 * 10 * 0.03},
      {"hydrogen end: its bond does not count", 119.47, 1.533f, 1.3f, true,
       2.51118 * 0.12 * 10 * 0.01},
  };
  for (const Case& c : cases) {
    Molecule m = bentChain(c.theta, c.r1, c.r2, c.hEnd);
    float eb = 0.0f, esb = -1.0f;
    ebend(*m.st, kListing, 0, eb, esb);
    EXPECT_NEAR(esb, c.esb, 2e-5) << c.what;
  }
}

TEST(Bend, TetrahedralCentreListsSixAnglesInSlotPairOrder) {
  // Atom 3 is made a carbon; the other four atoms keep the type they were built with, which the
  // listing names H.
  Molecule m(5, 5);
  m.st->atoms.itype(3) = 1;
  // The bonds are given in a mixed order (1-3-2, then 3-4, then 5-3), yet the six angles are
  // listed by ascending pairs of the outer atoms.
  m.chain({1, 3, 2}).attach(3, 4).attach(5, 3);
  // With c = 0.6290, each bond is about 0.629·√3 ≈ 1.0895 A and each angle is tetrahedral, which
  // is printed as 109.471.
  const float c = 0.6290f;  // a regular tetrahedron around atom 3
  place(m, 1, c, c, c);
  place(m, 2, -c, -c, c);
  place(m, 3, 0.0f, 0.0f, 0.0f);
  place(m, 4, -c, c, -c);
  place(m, 5, c, -c, -c);
  m.build();
  ASSERT_EQ(m.st->thet.nthet, 6);
  for (int n = 1; n <= 6; ++n) m.st->thet.tzero(n) = 109.47f;
  float eb = 0.0f, esb = 0.0f;
  ebend(*m.st, kListing, 1, eb, esb);
  // Skips the eight header lines of the table (a blank line, the title, five formula lines and the
  // column header).
  const Lines lines = linesFrom(m, 8);
  const char* pairs[] = {"H ( 1)-C ( 3)-H ( 2)", "H ( 1)-C ( 3)-H ( 4)", "H ( 1)-C ( 3)-H ( 5)",
                         "H ( 2)-C ( 3)-H ( 4)", "H ( 2)-C ( 3)-H ( 5)", "H ( 4)-C ( 3)-H ( 5)"};
  ASSERT_EQ(lines.size(), 12u);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(lines[2 * n], "     " + std::string(pairs[n]) + " 109.471 109.470");
    // KB was never set here, so each angle's energy line shows 0.000 and 0.0000.
    EXPECT_EQ(lines[2 * n + 1], "+" + spaces(40) + "  0.000  0.0000");
  }
}

TEST(Bend, NoAnglesNoTable) {
  Molecule m(3);
  m.chain({1, 2});
  m.build();
  float eb = -1.0f, esb = -1.0f;
  // One bond gives no angle. Even with print flag 2 the energies are reset to zero and nothing is
  // written.
  ebend(*m.st, kListing, 2, eb, esb);
  EXPECT_EQ(eb, 0.0f);
  EXPECT_EQ(esb, 0.0f);
  EXPECT_TRUE(m.listing().empty());
}

// Trigonal centre 2 (type 2) bonded to atoms 1, 3 and 4, which lie on a
// unit circle 120 degrees apart in the xy plane; the centre sits at height
// h above their plane.
Molecule pyramid(float h) {
  Molecule m(4);
  auto& st = *m.st;
  // Registers atom 2 as the single trigonal centre; the matching type 2 is set next.
  st.parasp.nsp2 = 1;
  st.parasp.lsp2(1) = 2;
  st.atoms.itype(2) = 2;
  st.atoms.atsym(2) = Word2::of("C ");
  m.chain({1, 2, 3}).attach(2, 4);
  place(m, 1, 0.0f, 1.0f, 0.0f);
  // The bound atoms are 1 A from the axis, so a height of h makes each bond lean atan(h) out of
  // their plane.
  place(m, 2, 0.0f, 0.0f, h);
  place(m, 3, -0.8660254f, -0.5f, 0.0f);
  place(m, 4, 0.8660254f, -0.5f, 0.0f);
  m.build();
  for (int n = 1; n <= 3; ++n) {
    st.thet.tzero(n) = 120.0f;
    st.thet.kb(n) = 0.5f;
    st.thet.iangc(n) = ipack(0, 1, 0, 0);
  }
  st.thet.kopb(1) = 0.06f;
  st.thet.sf = 0.007f;
  return m;
}

TEST(Bend, PyramidalTrigonalCentreBendsInAndOutOfPlane) {
  // With h = tan(10°), each bound atom is 10 degrees out of plane. The projected angles stay at
  // 120, so only the out-of-plane term gives energy: 0.02191418*0.06*100*1.0007 ≈ 0.1316 per atom.
  Molecule m = pyramid(std::tan(radians(10.0)));
  float eb = 0.0f, esb = -1.0f;
  ebend(*m.st, kListing, 1, eb, esb);
  // In plane every angle is at its natural 120; out of plane each atom is
  // bent by 10 degrees.
  const double eOut = 0.02191418 * 0.06 * 100 * 1.0007;
  EXPECT_NEAR(eb, 3 * eOut, 3e-6);
  EXPECT_EQ(esb, 0.0f);
  // Each angle prints its true angle (117.050), then an IN-PLN line with the projected angle, then
  // an OUT-PL line naming the centre and the remaining bound atom.
  EXPECT_EQ(linesFrom(m, 8),
            (Lines{"     C ( 1)-C ( 2)-C ( 3) 117.050 120.000",
                   "        IN-PLN  1- 2- 3   120.000 120.000  0.500  0.0000",
                   "        OUT-PL  2- 4- 2    10.000" + spaces(8) + "  0.060  0.1316",
                   "     C ( 1)-C ( 2)-C ( 4) 117.050 120.000",
                   "        IN-PLN  1- 2- 4   120.000 120.000  0.500  0.0000",
                   "        OUT-PL  2- 3- 2    10.000" + spaces(8) + "  0.060  0.1316",
                   "     C ( 3)-C ( 2)-C ( 4) 117.050 120.000",
                   "        IN-PLN  3- 2- 4   120.000 120.000  0.500  0.0000",
                   "        OUT-PL  2- 1- 2    10.000" + spaces(8) + "  0.060  0.1316"}));
}

TEST(Bend, PlanarTrigonalCentreHasNoOutOfPlaneEnergy) {
  Molecule m = pyramid(0.0f);
  // The in-plane angle of 120 against a natural 110 gives DT = 10. With h = 0 there is no
  // out-of-plane energy, leaving only the sextic-corrected in-plane bend.
  m.st->thet.tzero(1) = 110.0f;  // in-plane 120 against a natural 110
  float eb = -1.0f, esb = 0.0f;
  ebend(*m.st, kListing, 0, eb, esb);
  EXPECT_NEAR(eb, 0.02191418 * 0.5 * 100 * 1.0007, 1e-5);
}

TEST(Bend, UnevaluableGeometryStopsWithTheAtomsNamed) {
  // The three atoms bound to the trigonal centre on one line.
  Molecule line = pyramid(0.3f);
  // Atoms 1, 3 and 4 now all lie on the y axis, at y = 1, 2 and -1.
  place(line, 3, 0.0f, 2.0f, 0.0f);
  place(line, 4, 0.0f, -1.0f, 0.0f);
  float eb = 0.0f, esb = 0.0f;
  EXPECT_EQ(geometryStop(line, [&] { ebend(*line.st, kListing, 0, eb, esb); }),
            "korvel: THE ATOMS C(1), C(3) AND C(4) BOUND TO THE TRIGONAL CENTRE C(2) ARE "
            "COLLINEAR OR COINCIDE; THEY DEFINE NO PLANE FOR ITS BENDING");

  // The centre straight above one of its bound atoms.
  Molecule above = pyramid(0.3f);
  // The centre is moved to (0, 1, 0.3), straight above atom 1.
  place(above, 2, 0.0f, 1.0f, 0.3f);
  EXPECT_EQ(geometryStop(above, [&] { ebend(*above.st, kListing, 0, eb, esb); }),
            "korvel: THE TRIGONAL CENTRE C(2) LIES ON THE NORMAL THROUGH C(1) TO THE PLANE OF ITS "
            "BOUND ATOMS; ITS IN-PLANE AND OUT-OF-PLANE ANGLES ARE UNDEFINED");

  // A bound atom on top of the centre.
  Molecule same = bentChain(110.0, 1.54f, 1.1f, false);
  // Atom 3 is put exactly on centre atom 2, so bond 2-3 has zero length.
  place(same, 3, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(geometryStop(same, [&] { ebend(*same.st, kListing, 0, eb, esb); }),
            "korvel: THE BONDED ATOMS C(3) AND C(2) COINCIDE; THE ANGLES AT C(2) ARE UNDEFINED");
}

}  // namespace
}  // namespace korvel::testing
