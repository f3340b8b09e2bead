// Stretching constants, length corrections, bond dipoles and the bond
// numbers of the bonded-atom slots, from fixture databases and cards.
#include <gtest/gtest.h>

#include "forcefield/kbond.h"
#include "forcefield/param_fixture.h"

namespace korvel::testing {
namespace {

// A correction database whose record count is 0, followed by the three factors at 1.0, so every
// test that uses it keeps the file lengths uncorrected.
const std::string kNoCorrections = "0 1.0 1.0 1.0\n";

// Isobutane skeleton with the hydrogen of the centre: C1 bonded to C2,
// C3, C4 and H5. Bonds in order: 1-2, 1-3, 1-4, 1-5.
void isobutane(ParamMolecule& m) {
  // The chain 2-1-3 makes C1 the centre, so every bond starts at C1 and C1 fills all four
  // neighbour slots.
  m.types({1, 1, 1, 1, 5}).chain({2, 1, 3}).attach(1, 4).attach(1, 5);
  m.build();
}

TEST(Kbond, FileConstantsCorrectionsDipoleAndSlotNumbers) {
  ParamMolecule m(5);
  isobutane(m);
  writeFile("db-str.klv", counted({strRec(1, 1, 4.4, 1.523), strRec(1, 5, 4.6, 1.113, 0.3)}));
  // fct = (0.5, 0.8, 0.9): a bond atom with two C neighbours besides its
  // partner adds 2 * dcor * 0.8 / 2.
  writeFile("db-cor.klv", counted({corRec(1, 1, 1, 1, -0.004)}, " 0.5 0.8 0.9"));
  // The four counts are the numbers of stretching-type, specific-bond, dipole-type and
  // specific-dipole cards, as the later tests show; with all four at zero only the two databases
  // are read.
  kbond(*m.st, 0, 0, 0, 0, m.init);

  const Bnd& b = m.st->bnd;
  EXPECT_EQ(m.init, 0);
  EXPECT_TRUE(m.listing().empty());
  for (int n : {1, 2, 3}) {
    EXPECT_FLOAT_EQ(b.ks(n), 4.4f);
    // In each C-C bond C1 has two other carbons besides its partner and the terminal carbon has
    // none, so the shift is 2 * (-0.004) * 0.8 / 2 = -0.0032; the C-H bond has no correction
    // record and keeps 1.113.
    EXPECT_NEAR(b.r0(n), 1.523 - 0.0032, 1e-6) << n;
  }
  EXPECT_FLOAT_EQ(b.ks(4), 4.6f);
  EXPECT_FLOAT_EQ(b.r0(4), 1.113f);
  EXPECT_FLOAT_EQ(b.cs, -2.0f);

  // One dipole, from the atom of smaller type; with a single dipole no
  // atom counts any.
  const Dipl& d = m.st->dipl;
  // Only the 1-5 record carries a moment (0.3), so only the C1-H5 bond gets a dipole.
  ASSERT_EQ(d.ndip, 1);
  EXPECT_EQ(d.idip1(1), 1);
  EXPECT_EQ(d.idip2(1), 5);
  EXPECT_FLOAT_EQ(d.mu(1), 0.3f);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(d.ndipa(j), 0);

  // ibnd(atom, slot) is the number of the bond to the atom's slot-th neighbour: C1's neighbours
  // follow bonds 1-2 to 1-5, so slot n holds bond n.
  for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(b.ibnd(1, slot), slot);
  EXPECT_EQ(b.ibnd(2, 1), 1);
  // C4 and H5 each have C1 as their only neighbour, so their first slots hold bonds 3 and 4.
  EXPECT_EQ(b.ibnd(4, 1), 3);
  EXPECT_EQ(b.ibnd(5, 1), 4);
}

TEST(Kbond, StretchingAndDipoleCardsExtendTheTypes) {
  ParamMolecule m(5);
  m.types({1, 1, 2, 2, 5}).chain({1, 2, 3, 4}).attach(1, 5);  // bonds 1-2, 1-5, 2-3, 3-4
  m.build();
  writeFile("db-str.klv", counted({strRec(1, 1, 4.4, 1.523), strRec(1, 5, 4.6, 1.113, 0.3),
                                   strRec(1, 2, 4.4, 1.497)}));
  writeFile("db-cor.klv", kNoCorrections);
  // Two-value cards are stretching cards and one-value cards are dipole cards, in the order the
  // counts passed to kbond expect.
  m.deck({bondCard(1, 5, 4.7, 1.1), bondCard(2, 2, 9.6, 1.337),  // file type, new type
          bondCard(2, 2, 0.4), bondCard(2, 6, 0.1)});            // new type's moment, unknown type
  kbond(*m.st, 2, 0, 2, 0, m.init);

  // Each stretching echo ends with two 0.0000 columns; a dipole card for a type without stretching
  // constants is echoed first and then refused.
  const std::vector<std::string> expected{
      "",
      "0         THE FOLLOWING  2 STRETCHING PARAMETERS ARE READ IN",
      "               BOND TYPE    K(S)      L(0)",
      "                 1 -  5    4.700     1.1000     0.0000     0.0000",
      "                 2 -  2    9.600     1.3370     0.0000     0.0000",
      "",
      "0         THE FOLLOWING  2 DIPOLE PARAMETERS ARE READ IN",
      "               BOND TYPE  MOMENT",
      "                 2 -  2    0.400",
      "                 2 -  6    0.100",
      "0* * * * * ERROR - THERE ARE NO STRETCHING PARAMETERS FOR BOND TYPE  2 -  6",
      "                THEREFORE THE ABOVE DIPOLE CARD IS SKIPPED",
  };
  EXPECT_EQ(m.listing(), expected);
  // The refused 2-6 dipole card sets init to 1.
  EXPECT_EQ(m.init, 1);

  const Bnd& b = m.st->bnd;
  EXPECT_FLOAT_EQ(b.ks(2), 4.7f);   // 1-5 from the card
  EXPECT_FLOAT_EQ(b.r0(2), 1.1f);
  EXPECT_FLOAT_EQ(b.ks(4), 9.6f);   // 3-4 of the new type
  // The file moment of 1-5 survives its card; the new type has its own.
  const Dipl& d = m.st->dipl;
  // The 2-3 bond has the file type 1-2, whose record carries no moment, so only 1-5 and 3-4 have
  // dipoles.
  ASSERT_EQ(d.ndip, 2);
  EXPECT_EQ(d.idip1(1), 1);
  EXPECT_EQ(d.idip2(1), 5);
  EXPECT_FLOAT_EQ(d.mu(1), 0.3f);
  EXPECT_EQ(d.idip1(2), 3);
  EXPECT_EQ(d.idip2(2), 4);
  EXPECT_FLOAT_EQ(d.mu(2), 0.4f);
  // Two dipoles: each atom counts those it carries.
  const int counts[] = {1, 0, 1, 1, 1};
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(d.ndipa(j), counts[j - 1]) << j;
}

TEST(Kbond, MissingTypesAndTheDeckMarkerMustBeReadIn) {
  ParamMolecule m(3);
  m.types({1, 2, 6}).chain({1, 2, 3});
  m.build();
  // The only record is 1-2 with K(S) 999.0; the test expects that type to be reported as
  // must-be-read-in even though it is in the file.
  writeFile("db-str.klv", counted({strRec(1, 2, 999.0, 1.5)}));
  writeFile("db-cor.klv", kNoCorrections);
  kbond(*m.st, 0, 0, 0, 0, m.init);

  const std::vector<std::string> messages{
      "0* * * * * ERROR - CONSTANTS FOR BOND TYPE  1 -  2 MUST BE READ IN",
      "0* * * * * ERROR - CONSTANTS FOR BOND TYPE  2 -  6 MUST BE READ IN",
  };
  EXPECT_EQ(m.listing(), messages);
  // Each message appears both in the listing and in the error stream.
  EXPECT_EQ(m.errors(), messages);
  EXPECT_EQ(m.init, 1);
  // The reported 1-2 bond keeps the file's 999.0, while the 2-6 bond, which has no entry anywhere,
  // stays at zero.
  EXPECT_FLOAT_EQ(m.st->bnd.ks(1), 999.0f);
  EXPECT_FLOAT_EQ(m.st->bnd.ks(2), 0.0f);
  EXPECT_FLOAT_EQ(m.st->bnd.r0(2), 0.0f);
}

TEST(Kbond, BondsBetweenCyclopropaneCarbonsTakeTheRingLength) {
  struct Case {
    int ringSize;
    int icyc;
    float r0;
  };
  // With icyc set, type-22 bonds in 3- and 4-rings take 1.528 and 1.503 instead of the file's
  // 1.51; a 4-ring with icyc 0 and a 5-ring both keep 1.51.
  for (const Case& c : {Case{3, 1, 1.528f}, Case{4, 1, 1.503f}, Case{4, 0, 1.51f},
                        Case{5, 1, 1.51f}}) {
    // The second argument gives the atoms the type 22 of the only stretching record.
    ParamMolecule m(c.ringSize, 22);
    std::vector<int> ring;
    for (int i = 1; i <= c.ringSize; ++i) ring.push_back(i);
    for (int i = 1; i < c.ringSize; ++i) m.chain({i, i + 1});
    // Bonding the last atom back to atom 1 closes the ring.
    m.chain({1, c.ringSize});
    m.st->cyclc.icyc = c.icyc;
    m.build();
    writeFile("db-str.klv", counted({strRec(22, 22, 4.4, 1.51)}));
    writeFile("db-cor.klv", kNoCorrections);
    kbond(*m.st, 0, 0, 0, 0, m.init);
    for (int n = 1; n <= c.ringSize; ++n) {
      EXPECT_FLOAT_EQ(m.st->bnd.r0(n), c.r0) << c.ringSize << "-ring, icyc " << c.icyc;
    }
  }
}

TEST(Kbond, SpecificBondCardsSetOrDeriveTheConstants) {
  ParamMolecule m(4);
  m.types({1, 1, 1, 2}).chain({1, 2, 3, 4});  // bonds 1-2, 2-3, 3-4
  m.build();
  // The 1-1 record carries two further values after its zero moment, and these are used when a
  // card gives K(S) 0; the 1-2 record has no such values.
  writeFile("db-str.klv",
            counted({strRec(1, 1, 4.4, 1.523, 0, 2.0, 0.5), strRec(1, 2, 4.4, 1.497)}));
  writeFile("db-cor.klv", counted({corRec(1, 1, 1, 1, 0.01)}, " 1.0 1.0 1.0"));
  m.deck({bondCard(1, 2, 0.0, 1.523),    // derived at the natural length
          bondCard(-2, -3, 0.0, 1.573),  // derived, signs dropped
          bondCard(3, 4, 0.0, 1.5),      // type without slopes
          bondCard(3, 2, 5.0, 1.6),      // larger atom first
          bondCard(1, 3, 5.0, 1.6)});    // not bonded
  // Five specific-bond cards; the expected listing shows K(S) derived as 4.4 at the natural length
  // 1.523 and as 4.2 at 1.573.
  kbond(*m.st, 0, 5, 0, 0, m.init);

  // The card for a type without those values is refused with no echo, while the cards naming the
  // larger atom first or two unbonded atoms are each refused after their echo line.
  const std::vector<std::string> expected{
      "",
      "0         STRETCHING PARAMETERS FOR THE FOLLOWING  5 SPECIFIC BONDS ARE READ IN",
      "               BOND         K(S)      L(0)",
      "                 1 -  2    4.400     1.5230     1.0000     1.0000",
      "                 2 -  3    4.200     1.5730     0.9000     0.9000",
      "0* * * * * ERROR - THE MOLECULE DOES NOT CONTAIN A  3 -  4 SPECIFIC BOND.  THE ABOVE "
      "CARD IS SKIPPED.",
      "                 3 -  2    5.000     1.6000",
      "0* * * * * ERROR - THE MOLECULE DOES NOT CONTAIN A  3 -  2 SPECIFIC BOND.  THE ABOVE "
      "CARD IS SKIPPED.",
      "                 1 -  3    5.000     1.6000",
      "0* * * * * ERROR - THE MOLECULE DOES NOT CONTAIN A  1 -  3 SPECIFIC BOND.  THE ABOVE "
      "CARD IS SKIPPED.",
  };
  EXPECT_EQ(m.listing(), expected);
  EXPECT_EQ(m.init, 0);  // these messages leave init alone
  const Bnd& b = m.st->bnd;
  // Card values replace the corrected file length.
  EXPECT_FLOAT_EQ(b.ks(1), 4.4f);
  EXPECT_FLOAT_EQ(b.r0(1), 1.523f);
  EXPECT_NEAR(b.ks(2), 4.2f, 1e-5);
  EXPECT_FLOAT_EQ(b.r0(2), 1.573f);
  // The refused 3-4 card leaves that bond at the 1.497 of its 1-2 file record.
  EXPECT_FLOAT_EQ(b.r0(3), 1.497f);
}

TEST(Kbond, SpecificDipoleCardsTurnAddOrRefuse) {
  ParamMolecule m(4);
  m.types({1, 5, 1, 5}).chain({2, 1, 3, 4});  // bonds 1-2, 1-3, 3-4
  m.build();
  writeFile("db-str.klv", counted({strRec(1, 1, 4.4, 1.523), strRec(1, 5, 4.6, 1.113, 0.3)}));
  writeFile("db-cor.klv", kNoCorrections);
  // The single 1-5 record gives bonds 1-2 and 3-4 dipoles 1 and 2 before any card is read.
  m.deck({bondCard(2, 1, 0.5),    // turns the file dipole 1->2 round
          bondCard(1, 3, 0.2),    // a bond without a dipole gets one
          bondCard(2, 4, 0.1)});  // not a bond
  kbond(*m.st, 0, 0, 0, 3, m.init);

  const std::vector<std::string> expected{
      "",
      "0         DIPOLES FOR THE FOLLOWING  3 SPECIFIC BONDS ARE READ IN",
      "                   BOND    MOMENT",
      "                 2 -  1    0.500",
      "                 1 -  3    0.200",
      "                 2 -  4    0.100",
      "0* * * * * ERROR - THE MOLECULE DOES NOT CONTAIN A  2 -  4 BOND.  THE ABOVE CARD IS "
      "SKIPPED.",
  };
  EXPECT_EQ(m.listing(), expected);
  // Unlike the refused specific-bond cards, the refused dipole card sets init.
  EXPECT_EQ(m.init, 1);
  const Dipl& d = m.st->dipl;
  ASSERT_EQ(d.ndip, 3);
  EXPECT_EQ(d.idip1(1), 2);
  EXPECT_EQ(d.idip2(1), 1);
  EXPECT_FLOAT_EQ(d.mu(1), 0.5f);
  // The bond that had no dipole gets a new one, numbered after the two from the file.
  EXPECT_EQ(d.idip1(3), 1);
  EXPECT_EQ(d.idip2(3), 3);
  EXPECT_FLOAT_EQ(d.mu(3), 0.2f);
}

TEST(Kbond, NegativeCountsPrintHeadingsAndReadNoCards) {
  ParamMolecule m(5);
  isobutane(m);
  writeFile("db-str.klv", counted({strRec(1, 1, 4.4, 1.523), strRec(1, 5, 4.6, 1.113)}));
  writeFile("db-cor.klv", kNoCorrections);
  // Negative counts print their headings with the count but read no cards; the specific-bond count
  // of -1 prints no heading at all.
  kbond(*m.st, -1, -1, -2, -1, m.init);
  const std::vector<std::string> expected{
      "",
      "0         THE FOLLOWING -1 STRETCHING PARAMETERS ARE READ IN",
      "               BOND TYPE    K(S)      L(0)",
      "",
      "0         THE FOLLOWING -2 DIPOLE PARAMETERS ARE READ IN",
      "               BOND TYPE  MOMENT",
      "",
      "0         DIPOLES FOR THE FOLLOWING -1 SPECIFIC BONDS ARE READ IN",
      "                   BOND    MOMENT",
  };
  EXPECT_EQ(m.listing(), expected);
  EXPECT_EQ(m.init, 0);
}

TEST(Kbond, FullTablesAndCardTypesOutsideTheRangeAreRefused) {
  ParamMolecule m(5);
  isobutane(m);
  std::vector<std::string> records;
  for (int t1 = 1; t1 <= 6; ++t1) {
    // Both loops stop once the record count reaches kMaxStretchTypes, which fills the table; the
    // 6-6 card then counts as a new type and finds no room.
    for (int t2 = 1; t2 <= 99 && records.size() < kMaxStretchTypes; ++t2) {
      records.push_back(strRec(t1, t2, 4.4, 1.5));
    }
  }
  writeFile("db-str.klv", counted(records));
  writeFile("db-cor.klv", kNoCorrections);
  // A new type finds no room; types 0 and 102 would make the key of 1-2.
  m.deck({bondCard(6, 6, 4.0, 1.5), bondCard(0, 102, 9.0, 9.0)});
  kbond(*m.st, 2, 0, 0, 0, m.init);
  EXPECT_EQ(m.linesWith("ERROR"),
            (std::vector<std::string>{
                "0* * * * * ERROR - THE ARRAY OF BOND TYPES IS FILLED.  BOND CARD #  1 IS "
                "SKIPPED.",
                "0* * * * * ERROR - ATOM TYPE NUMBERS ARE 1 TO 99, ABOVE CARD IS SKIPPED"}));
  EXPECT_EQ(m.init, 1);
  // Entry 2 is the 1-2 record, the second one the loop wrote; it keeps 4.4, not the out-of-range
  // card's 9.0.
  EXPECT_FLOAT_EQ(m.st->param.str.sks(2), 4.4f);  // the 1-2 entry

  // One record more than the table holds makes kbond refuse the database, and the message names
  // the file.
  records.push_back(strRec(6, 6, 4.4, 1.5));
  writeFile("db-str.klv", counted(records));
  const std::string message = refusal([&] { kbond(*m.st, 0, 0, 0, 0, m.init); });
  EXPECT_NE(message.find("db-str.klv"), std::string::npos) << message;
  EXPECT_NE(message.find("501"), std::string::npos) << message;
}

}  // namespace
}  // namespace korvel::testing
