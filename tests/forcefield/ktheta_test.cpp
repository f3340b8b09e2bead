// Bending, stretch-bend and out-of-plane constants from fixture databases
// and bending cards.
#include <gtest/gtest.h>

#include "forcefield/kbond.h"
#include "forcefield/ktheta.h"
#include "forcefield/param_fixture.h"

namespace korvel::testing {
namespace {

// The position of angle ia-ib-ic in the rewritten angle list.
int angleOf(const State& st, int ia, int ib, int ic) {
  // Angles are stored packed with a zero first field, so the search compares whole packed values.
  for (int n = 1; n <= st.thet.nthet; ++n) {
    if (st.thet.iang(n) == ipack(0, ia, ib, ic)) return n;
  }
  // Returning 1 after the failure keeps the caller's indexing inside the list.
  ADD_FAILURE() << "no angle " << ia << "-" << ib << "-" << ic;
  return 1;
}

// kbond needs these stretching records; the 22-22 record serves the ring tests.
void writeStretchFiles() {
  writeFile("db-str.klv", counted({strRec(1, 1, 4.4, 1.523), strRec(1, 5, 4.6, 1.113),
                                   strRec(1, 2, 4.4, 1.497), strRec(2, 2, 9.6, 1.337),
                                   strRec(2, 5, 4.6, 1.101), strRec(22, 22, 4.4, 1.51)}));
  // A record count of 0, so no length corrections.
  writeFile("db-cor.klv", "0 1.0 1.0 1.0\n");
}

// 2-methylbutane in part: C3 carries C2, C4, C6 and H7; C4 carries H1, C3,
// C5 and H8. Bonds: 1-4 (1), 2-3 (2), 3-4 (3), 3-6 (4), 3-7 (5), 4-5 (6),
// 4-8 (7).
void methylbutane(ParamMolecule& m) {
  // Atoms 2 to 6 are carbons and atoms 1, 7 and 8 are hydrogens; the chain and the attaches give
  // the seven bonds listed above.
  m.types({5, 1, 1, 1, 1, 1, 5, 5}).chain({2, 3, 4, 5}).attach(3, 6).attach(3, 7);
  m.attach(4, 1).attach(4, 8);
  m.build();
  writeStretchFiles();
  // kbond runs before ktheta, and the stretch-bend entries checked later hold the bond numbers it
  // assigns.
  kbond(*m.st, 0, 0, 0, 0, m.init);
}

// An out-of-plane database with no records.
const std::string kOutOfPlane = counted({});

TEST(Ktheta, NaturalAngleByHydrogenCountStretchBendAndMissingTypes) {
  ParamMolecule m(8);
  methylbutane(m);
  // Each bending record holds K(B), theta(0) for J = 1, 2 and 3, and K(SB); the 1-1-5 record gives
  // only J = 1, which the cases show serving J = 2 as well.
  writeFile("db-ben.klv", counted({benRec(1, 1, 1, 0.67, 109.5, 110.2, 111.1, 0.12),
                                   benRec(1, 1, 5, 0.36, 109.39, 0, 0, 0.09)}));
  writeFile("db-out.klv", kOutOfPlane);
  ktheta(*m.st, 0, kDeckUnit, kListing, m.init);
  const Thet& th = m.st->thet;

  struct Case {
    int ia, ib, ic;
    float kb, tzero, ksb;
    int32_t iangc;
  };
  // J is one more than the centre's hydrogen count; iangc packs a leading 1 and the numbers of the
  // two bonds, with 0 at a hydrogen end, so 2-3-4 gives bonds 2 and 3 and 3-4-5 gives bonds 3 and
  // 6.
  const Case cases[] = {
      {2, 3, 4, 0.45f, 110.2f, 0.12f, ipack(1, 0, 2, 3)},  // one H on the centre: J = 2, spk
      {3, 4, 5, 0.67f, 111.1f, 0.12f, ipack(1, 0, 3, 6)},  // two H: J = 3
      {1, 4, 3, 0.36f, 109.39f, 0.09f, ipack(1, 0, 0, 3)}, // H-C-C: no bond at the H end
      {2, 3, 7, 0.36f, 109.39f, 0.09f, ipack(1, 0, 2, 0)}, // one natural angle for every J
      {1, 4, 8, 0.0f, 0.0f, 0.0f, 0},                      // H-C-H is missing
  };
  for (const Case& c : cases) {
    const int n = angleOf(*m.st, c.ia, c.ib, c.ic);
    EXPECT_FLOAT_EQ(th.kb(n), c.kb) << c.ia << "-" << c.ib << "-" << c.ic;
    EXPECT_FLOAT_EQ(th.tzero(n), c.tzero) << c.ia << "-" << c.ib << "-" << c.ic;
    EXPECT_FLOAT_EQ(th.ksb(n), c.ksb) << c.ia << "-" << c.ib << "-" << c.ic;
    EXPECT_EQ(th.iangc(n), c.iangc) << c.ia << "-" << c.ib << "-" << c.ic;
  }
  const std::vector<std::string> missing{
      "0* * * * * ERROR - CONSTANTS FOR ANGLE  1  4  8 (TYPE  5  1  5) MUST BE READ IN"};
  // Only the H-C-H angle lacks constants, and its report sets init.
  EXPECT_EQ(m.listing(), missing);
  EXPECT_EQ(m.errors(), missing);
  EXPECT_EQ(m.init, 1);
  EXPECT_FLOAT_EQ(th.sf, 0.007f);

  // C3 centres six angles, which are listed first, so C4's angles start at 7; atoms that centre no
  // angle stay 0.
  const int first[] = {0, 0, 1, 7, 0, 0, 0, 0};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(th.iangf(i), first[i - 1]) << i;
}

TEST(Ktheta, BendingCardsEchoAndReplaceConstants) {
  ParamMolecule m(8);
  methylbutane(m);
  writeFile("db-ben.klv", counted({benRec(1, 1, 1, 0.67, 109.5, 110.2, 111.1, 0.12),
                                   benRec(1, 1, 5, 0.36, 109.39, 0, 0, 0.09)}));
  writeFile("db-out.klv", kOutOfPlane);
  m.deck({bendCard(0, 1, 1, 1, 0.50, 111.0, 0.3, 2),  // special K(B) and theta(2) of 1-1-1
          bendCard(0, 5, 1, 5, 0.32, 109.0, 0.0, 0),  // a new type, one angle for every J
          bendCard(4, 1, 1, 1, 0.40, 88.0, 0.1, 0),   // 4-ring table
          bendCard(3, 22, 22, 22, 0.40, 60.0, 0.1, 1)});
  // Four bending cards; the first field marks 3- and 4-ring cards and the last field is J.
  ktheta(*m.st, 4, kDeckUnit, kListing, m.init);

  // J is echoed only when it is non-zero, and each '+' line overprints '*' or '+' on the echo
  // before it to mark a 4- or 3-ring card.
  const std::vector<std::string> expected{
      "",
      "0         THE FOLLOWING  4 BENDING PARAMETERS ARE READ IN",
      std::string(19, ' ') + "(* FOR 4-MEMBERED RING)" + std::string(19, ' ') +
          "(+ FOR 3-MEMBERED RING)",
      "0              ATOM TYPES     K(B)   THETA(0)    K(SB)     ED. TYPE",
      std::string(15, ' ') + "  1  1  1     0.500   111.000     0.300       2",
      std::string(15, ' ') + "  5  1  5     0.320   109.000     0.000",
      std::string(15, ' ') + "  1  1  1     0.400    88.000     0.100",
      "+" + std::string(56, ' ') + "*",
      std::string(15, ' ') + " 22 22 22     0.400    60.000     0.100       1",
      "+" + std::string(56, ' ') + "+",
  };
  EXPECT_EQ(m.listing(), expected);
  EXPECT_EQ(m.init, 0);

  const Thet& th = m.st->thet;
  int n = angleOf(*m.st, 2, 3, 4);  // J = 2: the card's special K(B) and angle
  EXPECT_FLOAT_EQ(th.kb(n), 0.50f);
  EXPECT_FLOAT_EQ(th.tzero(n), 111.0f);
  // The card's K(SB) of 0.3 does not replace the file's 0.12.
  EXPECT_FLOAT_EQ(th.ksb(n), 0.12f);
  n = angleOf(*m.st, 3, 4, 5);      // J = 3: the entry's K(B) is unchanged
  EXPECT_FLOAT_EQ(th.kb(n), 0.67f);
  EXPECT_FLOAT_EQ(th.tzero(n), 111.1f);
  n = angleOf(*m.st, 1, 4, 8);
  EXPECT_FLOAT_EQ(th.kb(n), 0.32f);
  EXPECT_FLOAT_EQ(th.tzero(n), 109.0f);
  // The new 5-1-5 type has K(SB) 0, so this angle gets no stretch-bend entry.
  EXPECT_EQ(th.iangc(n), 0);        // no stretch-bend
}

TEST(Ktheta, NaturalAngleOfTheHydrogenCountMissing) {
  ParamMolecule m(8);
  methylbutane(m);
  // The 1-1-1 record gives a J = 2 angle but none for J = 3, so the J = 3 angle 3-4-5 is reported.
  writeFile("db-ben.klv", counted({benRec(1, 1, 1, 0.67, 109.5, 110.2, 0, 0.12),
                                   benRec(1, 1, 5, 0.36, 109.39, 0, 0, 0.09),
                                   benRec(5, 1, 5, 0.32, 109.0, 0, 0, 0)}));
  writeFile("db-out.klv", kOutOfPlane);
  ktheta(*m.st, 0, kDeckUnit, kListing, m.init);
  const std::vector<std::string> missing{
      "0* * * * * ERROR - CONSTANTS FOR ANGLE  3  4  5 (TYPE  1  1  1) MUST BE READ IN WITH "
      "ANGLE TYPE J = 3"};
  EXPECT_EQ(m.listing(), missing);
  EXPECT_EQ(m.errors(), missing);
  EXPECT_EQ(m.init, 1);
  // The reported angle keeps theta(0) at zero.
  EXPECT_FLOAT_EQ(m.st->thet.tzero(angleOf(*m.st, 3, 4, 5)), 0.0f);
}

// A ring of `size` carbons of type `type`, without hydrogens.
void ring(ParamMolecule& m, int size, int icyc) {
  for (int i = 1; i < size; ++i) m.chain({i, i + 1});
  // Bonding atom 1 to the last atom closes the ring, and kbond then numbers its bonds.
  m.chain({1, size});
  m.st->cyclc.icyc = icyc;
  m.build();
  writeStretchFiles();
  kbond(*m.st, 0, 0, 0, 0, m.init);
}

TEST(Ktheta, RingAnglesAreLookedUpOnlyInTheirRingTable) {
  struct Case {
    int size, type, icyc;
    bool ringFile;    // the ring file holds the type
    float tzero;      // 0: must be read in
    std::string message;
  };
  const std::string fourRing =
      "0* * * * * ERROR - CONSTANTS FOR ANGLE  2  1  4 (TYPE  1  1  1) MUST BE READ IN";
  // A ring angle that the ring file lacks is reported rather than filled from the ordinary table;
  // with icyc 0 the ordinary 109.5 applies.
  const Case cases[] = {
      {4, 1, 1, true, 88.5f, ""},
      {4, 1, 1, false, 0.0f, fourRing},
      {4, 1, 0, false, 109.5f, ""},  // no ring search: the ordinary table, no ring file read
      {3, 22, 1, true, 60.0f, ""},
      {3, 22, 1, false, 0.0f,
       "0* * * * * ERROR - CONSTANTS FOR ANGLE  2  1  3 (TYPE 22 22 22) MUST BE READ IN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "-ring, icyc " + std::to_string(c.icyc));
    ParamMolecule m(c.size, c.type);
    ring(m, c.size, c.icyc);
    writeFile("db-ben.klv", counted({benRec(1, 1, 1, 0.67, 109.5, 0, 0, 0.12),
                                     benRec(22, 22, 22, 0.67, 111.0, 0, 0, 0.12)}));
    writeFile("db-out.klv", kOutOfPlane);
    // The 4-ring file is db-ben4.klv and the 3-ring file is d-ben3.klv; only the cases with ring
    // search on write one.
    const std::string ringFile = c.size == 4 ? "db-ben4.klv" : "d-ben3.klv";
    if (c.icyc != 0) {
      writeFile(ringFile, c.ringFile ? counted({benRec(1, 1, 1, 0.4, 88.5, 0, 0, 0.1),
                                                benRec(22, 22, 22, 0.4, 60.0, 0, 0, 0.1)})
                                     : counted({}));
    }
    ktheta(*m.st, 0, kDeckUnit, kListing, m.init);
    // Angle 1 is the first ring angle in the list.
    EXPECT_FLOAT_EQ(m.st->thet.tzero(1), c.tzero);
    if (c.message.empty()) {
      EXPECT_TRUE(m.listing().empty());
      continue;
    }
    // Every ring angle is reported; the first one here.
    ASSERT_EQ(m.errors().size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(m.errors().front(), c.message);
    std::vector<std::string> lines{c.message};
    // Only the 4-ring reports get the overprinted ring note.
    if (c.size == 4) lines.push_back("+" + std::string(88, ' ') + "FOR 4-MEMBERED RING");
    ASSERT_GE(m.listing().size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(m.listing().begin(), m.listing().begin() + lines.size()),
              lines);
  }
}

// Propene skeleton: C1=C2-C3 with H4 on the trigonal centre C2.
void propene(ParamMolecule& m) {
  // nsp2 and lsp2 list type 2 as the only trigonal type.
  m.st->parasp.nsp2 = 1;
  m.st->parasp.lsp2(1) = 2;
  m.types({2, 2, 1, 5}).chain({1, 2, 3}).attach(2, 4);
  m.build();
  writeStretchFiles();
  kbond(*m.st, 0, 0, 0, 0, m.init);
  // Records for the three angle types at C2, the trigonal centre.
  writeFile("db-ben.klv", counted({benRec(1, 2, 2, 0.5, 122.0), benRec(1, 2, 5, 0.36, 118.0),
                                   benRec(2, 2, 5, 0.36, 121.0)}));
}

TEST(Ktheta, OutOfPlaneConstantsFromFileAndCardsLastForTheRun) {
  ParamMolecule m(4);
  propene(m);
  writeFile("db-out.klv", counted({outRec(2, 2, 0.05), outRec(2, 5, 0.024)}));
  // A zero first type marks an out-of-plane card, here with centre type 2 and outside type 1.
  m.deck({bendCard(0, 0, 2, 1, 0.08, 0, 0, 0)});  // centre type 2, out-of-plane type 1
  ktheta(*m.st, 1, kDeckUnit, kListing, m.init);
  // An out-of-plane echo shows only its two types and its constant.
  EXPECT_EQ(m.listing().back(), std::string(18, ' ') + "  2  1     0.080");
  EXPECT_EQ(m.init, 0);

  const auto check = [&](ParamMolecule& mol) {
    const Thet& th = mol.st->thet;
    // Each angle at C2 carries the constant of the atom outside it.
    EXPECT_EQ(th.iangc(angleOf(*mol.st, 1, 2, 3)), ipack(0, 2, 0, 0));
    EXPECT_EQ(th.iangc(angleOf(*mol.st, 1, 2, 4)), ipack(0, 3, 0, 0));
    EXPECT_EQ(th.iangc(angleOf(*mol.st, 3, 2, 4)), ipack(0, 1, 0, 0));
    EXPECT_FLOAT_EQ(th.kopb(3), 0.08f);
  };
  check(m);

  // The next job has no card: the card's entry after the file entries is
  // still there.
  m.st->thet.nthet = 0;
  // Clearing nthet and calling theta gives the second ktheta call a newly listed set of angles.
  theta(*m.st);
  m.deck({});
  ktheta(*m.st, 0, kDeckUnit, kListing, m.init);
  check(m);
  EXPECT_EQ(m.init, 0);
}

TEST(Ktheta, MissingOutOfPlaneConstant) {
  ParamMolecule m(4);
  propene(m);
  writeFile("db-out.klv", counted({outRec(2, 2, 0.05), outRec(2, 5, 0.024)}));
  ktheta(*m.st, 0, kDeckUnit, kListing, m.init);
  // There is no 2-1 out-of-plane entry; the message names the type with a leading 0, along with
  // the angle whose outside atom is C3.
  const std::vector<std::string> missing{
      "0* * * * * ERROR - CONSTANTS FOR OUT-OF-PLANE TYPE  0  2  1 MUST BE READ IN",
      std::string(21, ' ') + "USED IN ANGLE NUMBER  1  2  4"};
  EXPECT_EQ(m.listing(), missing);
  EXPECT_EQ(m.errors(), missing);
  EXPECT_EQ(m.init, 1);
  // The angle keeps iangc 0.
  EXPECT_EQ(m.st->thet.iangc(angleOf(*m.st, 1, 2, 4)), 0);
}

TEST(Ktheta, CardsThatCannotBeStoredAreSkipped) {
  ParamMolecule m(4, 1);
  ring(m, 4, 1);
  writeFile("db-ben.klv", counted({benRec(1, 1, 1, 0.67, 109.5)}));
  std::vector<std::string> ringRecords, outRecords;
  // kMaxRingBendTypes distinct t-1-99 records fill the 4-ring table without a 1-1-1 entry.
  for (int t = 1; t <= kMaxRingBendTypes; ++t) ringRecords.push_back(benRec(t, 1, 99, 0.4, 88.0));
  for (int c = 1; c <= 6; ++c) {
    // Both loops stop when the count reaches kMaxOutOfPlane; centre types stay within 1 to 6, so
    // the 7-7 card is a new type.
    for (int o = 1; o <= 99 && outRecords.size() < kMaxOutOfPlane; ++o) {
      outRecords.push_back(outRec(c, o, 0.05));
    }
  }
  writeFile("db-ben4.klv", counted(ringRecords));
  writeFile("db-out.klv", counted(outRecords));
  m.deck({bendCard(4, 1, 1, 1, 0.4, 88.0, 0, 0),   // 4-ring table full
          bendCard(0, 0, 7, 7, 0.05, 0, 0, 0),     // out-of-plane table full
          bendCard(0, 1, 1, 1, 0.4, 88.0, 0, 4),   // J beyond 3
          bendCard(0, 1, 100, 1, 0.4, 88.0, 0, 0)}); // centre type beyond 99
  ktheta(*m.st, 4, kDeckUnit, kListing, m.init);
  EXPECT_EQ(m.linesWith("ERROR - THE ARRAY"),
            (std::vector<std::string>{
                "0* * * * * ERROR - THE ARRAY OF ANGLE TYPES IS FILLED.  ANGLE CARD  1 IS SKIPPED",
                "0* * * * * ERROR - THE ARRAY OF OUT-OF-PLANE ANGLE TYPES IS FILLED.  ANGLE CARD  "
                "2 IS SKIPPED"}));
  EXPECT_EQ(m.linesWith("ERROR - ANGLE TYPE J"),
            (std::vector<std::string>{"0* * * * * ERROR - ANGLE TYPE J MUST BE 0, 1, 2 OR 3.  "
                                      "ANGLE CARD  3 IS SKIPPED"}));
  // Only the card with centre type 100 gives an atom-type error.
  EXPECT_EQ(m.linesWith("ERROR - ATOM TYPE").size(), 1u);
  EXPECT_EQ(m.init, 1);
  // The ring angles stay unassigned; the skipped J card changed nothing.
  EXPECT_FLOAT_EQ(m.st->param.ben.t0(1, 1), 109.5f);
  EXPECT_EQ(m.linesWith("FOR 4-MEMBERED RING").size(), 5u);  // heading and four angles
}

TEST(Ktheta, DatabaseBeyondItsTableIsRefused) {
  ParamMolecule m(4, 1);
  ring(m, 4, 1);
  writeFile("db-ben.klv", counted({benRec(1, 1, 1, 0.67, 109.5)}));
  writeFile("db-out.klv", kOutOfPlane);
  // One record more than the ring table holds makes ktheta refuse the file, and the message names
  // it.
  std::vector<std::string> records(kMaxRingBendTypes + 1, benRec(1, 1, 1, 0.4, 88.0));
  writeFile("db-ben4.klv", counted(records));
  const std::string message = refusal([&] { ktheta(*m.st, 0, kDeckUnit, kListing, m.init); });
  EXPECT_NE(message.find("db-ben4.klv"), std::string::npos) << message;
}

}  // namespace
}  // namespace korvel::testing
