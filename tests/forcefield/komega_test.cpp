// Torsional constant sets from fixture databases and torsion cards.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "forcefield/keys.h"
#include "forcefield/komega.h"
#include "forcefield/param_fixture.h"

namespace korvel::testing {
namespace {

// An n-carbon chain (atoms 1..n, type 1) with its hydrogens (type 5)
// numbered after the carbons: 3n + 2 atoms.
void alkane(ParamMolecule& m, int n) {
  // Each carbon i is bonded to i + 1, which forms the backbone.
  for (int i = 1; i < n; ++i) m.chain({i, i + 1});
  int h = n;
  for (int c = 1; c <= n; ++c) {
    // carbons counts the carbon neighbours, 1 at either end and 2 inside, and hydrogens fill each
    // carbon up to four bonds; for n = 5 that is 3 + 2 + 2 + 2 + 3 = 12 hydrogens, 17 atoms.
    const int carbons = (c > 1) + (c < n);
    for (int k = carbons; k < 4; ++k) {
      // Hydrogens take the numbers after the carbons, in the order of the carbons they sit on.
      m.attach(c, ++h);
      m.st->atoms.itype(h) = 5;
    }
  }
  m.build();
}

struct Torsion {
  int a, b, c, d;
};

Torsion torsion(const State& st, int i) {
  Torsion t{};
  // unpack splits the packed iomeg entry into its four atom numbers.
  unpack(st.omeg.iomeg(i), t.a, t.b, t.c, t.d);
  return t;
}

// The key is built from the atom types in normal order, so a torsion and its reverse give the same
// key.
int32_t typeKey(const State& st, int i) {
  const Torsion t = torsion(st, i);
  const auto& ty = st.atoms.itype;
  return torsionKey(ty(t.a), ty(t.b), ty(t.c), ty(t.d));
}

// Three file types: C-C-C-C, C-C-C-H and H-C-C-H.
const std::string kRecords = counted({torRec(1, 1, 1, 1, 0.2, 0.27, 0.093),
                                      torRec(1, 1, 1, 5, 0.0, 0.0, 0.267),
                                      torRec(5, 1, 1, 5, 0.0, 0.0, 0.237)});

TEST(Komega, TorsionsOfOneTypeShareASetUnlessBothEndsCarryAtoms) {
  ParamMolecule m(17);
  alkane(m, 5);
  writeFile("db-tor.klv", kRecords);
  komega(*m.st, 0, m.init);
  const State& st = *m.st;
  EXPECT_EQ(m.init, 0);
  EXPECT_TRUE(m.listing().empty());

  std::map<int32_t, std::set<int>> setsOfKey;
  // Maps each type key to the set numbers its torsions use.
  for (int i = 1; i <= st.omeg.nomeg; ++i) setsOfKey[typeKey(st, i)].insert(st.omeg.icon(i));
  // Both C-C-C-C torsions have sets of their own, with the same constants.
  const std::set<int>& cccc = setsOfKey[four(1, 1, 1, 1)];
  ASSERT_EQ(cccc.size(), 2u);
  for (int s : cccc) {
    EXPECT_FLOAT_EQ(st.omeg.v1(s), 0.2f);
    EXPECT_FLOAT_EQ(st.omeg.v3(s), 0.093f);
  }
  EXPECT_EQ(setsOfKey[four(1, 1, 1, 5)].size(), 1u);
  EXPECT_EQ(setsOfKey[four(5, 1, 1, 5)].size(), 1u);
  // Two individual C-C-C-C sets plus one shared set each for C-C-C-H and H-C-C-H make four.
  EXPECT_EQ(st.omeg.nset, 4);
  EXPECT_FLOAT_EQ(st.omeg.v3(*setsOfKey[four(5, 1, 1, 5)].begin()), 0.237f);

  // itorf: the first torsion that starts at each atom.
  for (int i = 1; i <= st.omeg.nomeg; ++i) {
    const int a = torsion(st, i).a;
    // Only the torsion where the first atom changes is checked, since itorf points to the first
    // torsion of each run.
    if (i == 1 || torsion(st, i - 1).a != a) {
      EXPECT_EQ(st.omeg.itorf(a), i);
    }
  }
  // Atom 17, the last hydrogen, starts no torsion, so its entry stays 0.
  EXPECT_EQ(st.omeg.itorf(17), 0);
}

TEST(Komega, CardsInEitherDirectionStoreOneType) {
  ParamMolecule m(14);
  alkane(m, 4);
  writeFile("db-tor.klv", kRecords);
  // The first field marks a 4-ring card (4) or an ordinary one (0); the first card gives its type
  // in reverse order.
  m.deck({torsionCard(0, 5, 1, 1, 1, 0.1, 0.2, 0.3), torsionCard(0, 1, 1, 1, 5, 0.0, 0.0, 0.28),
          torsionCard(4, 1, 1, 1, 1, 0.0, 0.0, 1.0)});
  komega(*m.st, 3, m.init);

  // The final '+' line overprints an asterisk on the last echo, marking it as the 4-ring card.
  const std::vector<std::string> expected{
      "",
      "0         THE FOLLOWING  3 TORSIONAL PARAMETERS ARE READ IN",
      std::string(19, ' ') + "(* FOR 4-MEMBERED RING)",
      std::string(15, ' ') + "ATOM TYPE NOS.     V1      V2      V3",
      std::string(12, ' ') + "   5   1   1   1     0.100   0.200   0.300",
      std::string(12, ' ') + "   1   1   1   5     0.000   0.000   0.280",
      std::string(12, ' ') + "   1   1   1   1     0.000   0.000   1.000",
      "+" + std::string(56, ' ') + "*",
  };
  EXPECT_EQ(m.listing(), expected);
  const State& st = *m.st;
  for (int i = 1; i <= st.omeg.nomeg; ++i) {
    const int s = st.omeg.icon(i);
    // Both ordinary cards name 1-1-1-5 and the later one replaces the earlier, so V1 is 0.0, not
    // 0.1.
    if (typeKey(st, i) == four(1, 1, 1, 5)) {
      EXPECT_FLOAT_EQ(st.omeg.v1(s), 0.0f);
      EXPECT_FLOAT_EQ(st.omeg.v3(s), 0.28f);
    }
    if (typeKey(st, i) == four(1, 1, 1, 1)) {
      // The 4-ring card leaves the ordinary C-C-C-C entry alone, so it keeps the file's 0.093.
      EXPECT_FLOAT_EQ(st.omeg.v3(s), 0.093f);
    }
  }
}

TEST(Komega, TorsionAboutTwoLinearAtomsHasNoConstants) {
  ParamMolecule m(10);
  // 2-butyne: C1-C2#C3-C4 with C2, C3 of the linear type 4.
  m.st->parasp.nsp1 = 1;
  m.st->parasp.lsp1(1) = 4;
  m.types({1, 4, 4, 1, 5, 5, 5, 5, 5, 5}).chain({1, 2, 3, 4});
  m.attach(1, 5).attach(1, 6).attach(1, 7).attach(4, 8).attach(4, 9).attach(4, 10);
  m.build();
  // The only record, 5-1-4-4, covers the H-C-C-C torsions about the outer bonds; the 1-4-4-1
  // torsion about C2-C3 has no record.
  writeFile("db-tor.klv", counted({torRec(5, 1, 4, 4, 0, 0, 0)}));
  komega(*m.st, 0, m.init);
  const State& st = *m.st;
  EXPECT_EQ(m.init, 0);
  int linear = 0;
  for (int i = 1; i <= st.omeg.nomeg; ++i) {
    const Torsion t = torsion(st, i);
    const bool about = (t.b == 2 && t.c == 3) || (t.b == 3 && t.c == 2);
    // The torsion about the two linear atoms gets set 0 and, since init stays 0, raises no error
    // for its missing type.
    EXPECT_EQ(st.omeg.icon(i) == 0, about) << t.a << "-" << t.b << "-" << t.c << "-" << t.d;
    linear += about;
  }
  EXPECT_EQ(linear, 1);
}

TEST(Komega, FourRingTorsionsUseOnlyTheRingTable) {
  struct Case {
    const char* name;
    int icyc;
    bool methyl;       // a bare carbon on atom 1: its torsions are ordinary ones
    bool ringRecord;   // "db-tor4.zp4" holds 1-1-1-1
    float ringV3;      // V3 of the ring torsions
  };
  const Case cases[] = {
      {"ring table", 1, false, true, 1.5f},
      {"missing in the ring table", 1, false, false, 0.0f},
      {"ring search off", 0, false, false, 0.093f},
      {"terminal carbon", 1, true, true, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamMolecule m(c.methyl ? 5 : 4);
    // Returning to atom 1 closes a 4-ring of type-1 atoms, as the ordinary 0.093 case shows.
    m.chain({1, 2, 3, 4, 1});
    if (c.methyl) m.attach(1, 5);
    m.st->cyclc.icyc = c.icyc;
    m.build();
    writeFile("db-tor.klv", kRecords);
    writeFile("db-tor4.zp4", counted(c.ringRecord ? std::vector<std::string>{torRec(
                                                        1, 1, 1, 1, 0.0, 0.0, 1.5)}
                                                  : std::vector<std::string>{}));
    komega(*m.st, 0, m.init);
    const State& st = *m.st;
    for (int i = 1; i <= st.omeg.nomeg; ++i) {
      const Torsion t = torsion(st, i);
      // Only atom 5 lies outside the ring, so a torsion ending there is not a ring torsion.
      const bool inRing = t.a != 5 && t.d != 5;
      // A torsion to the terminal carbon is no ring torsion: it takes the
      // ordinary constants, even though a ring torsion of its type came
      // first.
      EXPECT_FLOAT_EQ(st.omeg.v3(st.omeg.icon(i)), inRing ? c.ringV3 : 0.093f)
          << t.a << "-" << t.b << "-" << t.c << "-" << t.d;
    }
    // With icyc 0 the ordinary table applies and nothing is reported, even though the ring file
    // lacks the record.
    if (c.ringRecord || c.icyc == 0) {
      EXPECT_TRUE(m.listing().empty());
      EXPECT_EQ(m.init, 0);
    } else {
      const std::string message =
          "0* * * * * ERROR - CONSTANTS FOR ANGLE   1   2   3   4   (TYPE   1  1  1  1) MUST BE "
          "READ IN";
      // One error for each of the four ring torsions; they are not filled from the ordinary 0.093.
      ASSERT_EQ(m.errors().size(), 4u);
      EXPECT_EQ(m.errors().front(), message);
      EXPECT_EQ(m.listing()[0], message);
      // The '+' line overprints the ring note onto the error line.
      EXPECT_EQ(m.listing()[1], "+" + std::string(93, ' ') + "FOR 4-MEMBERED RING");
      EXPECT_EQ(m.init, 1);
    }
    if (!c.methyl) {
      // 1-2-3-4, 1-4-3-2, 2-1-4-3, 3-2-1-4
      const int first[] = {1, 3, 4, 0};
      for (int a = 1; a <= 4; ++a) EXPECT_EQ(st.omeg.itorf(a), first[a - 1]) << a;
    }
  }
}

TEST(Komega, FullTablesAreRefused) {
  ParamMolecule m(14);
  alkane(m, 4);
  std::vector<std::string> records;
  // c starts at b so that no two records repeat a centre pair, and both loops stop when the table
  // is full.
  for (int b = 1; records.size() < kMaxTorsionTypes; ++b) {
    for (int c = b; c <= 99 && records.size() < kMaxTorsionTypes; ++c) {
      records.push_back(torRec(2, b, c, 2, 0, 0, 1));
    }
  }
  writeFile("db-tor.klv", counted(records));
  // The first card is a new type with no room left; the second names type 100, which is out of
  // range.
  m.deck({torsionCard(0, 1, 1, 1, 1, 0, 0, 1), torsionCard(0, 1, 1, 1, 100, 0, 0, 1)});
  komega(*m.st, 2, m.init);
  EXPECT_EQ(m.linesWith("ERROR - THE ARRAY"),
            std::vector<std::string>{"0* * * * * ERROR - THE ARRAY OF TORSIONAL ANGLE TYPES IS "
                                     "FILLED.  TORSIONAL CARD #  1 IS SKIPPED"});
  EXPECT_EQ(m.linesWith("ERROR - ATOM TYPE").size(), 1u);
  EXPECT_EQ(m.init, 1);

  // One record more than the table holds makes komega refuse the database.
  records.push_back(torRec(1, 1, 1, 1, 0, 0, 1));
  writeFile("db-tor.klv", counted(records));
  const std::string message = refusal([&] { komega(*m.st, 0, m.init); });
  EXPECT_NE(message.find("db-tor.klv"), std::string::npos) << message;
}

TEST(Komega, MoreConstantSetsThanTheTableHoldsIsRefused) {
  // Four atoms that all carry further atoms: every torsion listed over
  // them is individual and needs a set of its own.
  ParamMolecule m(4);
  // In a 4-ring every atom carries two further atoms, so every torsion listed over the ring needs
  // a set of its own.
  m.chain({1, 2, 3, 4, 1});
  m.build();
  State& st = *m.st;
  st.omeg.nomeg = kMaxTorsionSets + 1;
  // Each of the kMaxTorsionSets + 1 entries is the same torsion 1-2-3-4, one more than the set
  // table holds.
  for (int i = 1; i <= st.omeg.nomeg; ++i) st.omeg.iomeg(i) = ipack(1, 2, 3, 4);
  writeFile("db-tor.klv", kRecords);
  const std::string message = refusal([&] { komega(st, 0, m.init); });
  // The refusal names the torsion that found no room.
  EXPECT_NE(message.find("torsion 1-2-3-4"), std::string::npos) << message;
  EXPECT_NE(message.find("951"), std::string::npos) << message;
}

// The expected keys put the centre pair in ascending order and, when the two centres are equal,
// put the smaller end type first: 5-2-1-1 becomes 1-1-2-5, while 5-1-2-1 stays as it is.
TEST(Komega, TypeKeyInNormalOrder) {
  EXPECT_EQ(torsionKey(5, 1, 1, 1), four(1, 1, 1, 5));
  EXPECT_EQ(torsionKey(1, 1, 1, 5), four(1, 1, 1, 5));
  EXPECT_EQ(torsionKey(5, 2, 1, 1), four(1, 1, 2, 5));
  EXPECT_EQ(torsionKey(5, 1, 2, 1), four(5, 1, 2, 1));
  // Each type after the first takes two decimal digits: 1, 02, 02, 05 gives 1020205, and 1, 22, 03
  // gives 12203.
  EXPECT_EQ(four(1, 2, 2, 5), 1020205);
  EXPECT_EQ(kang(1, 22, 3), 12203);
}

}  // namespace
}  // namespace korvel::testing
