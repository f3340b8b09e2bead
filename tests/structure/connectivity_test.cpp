// Bound-atom table, bond table listing, ring perception and pair classes.
#include <gtest/gtest.h>

#include <string>

#include "structure/molecule.h"

namespace korvel::testing {
namespace {

using Ints = std::vector<int>;

TEST(Connectivity, ButaneChainClassesAndCounts) {
  Molecule m(4);
  m.chain({1, 2, 3, 4});
  m.build();
  EXPECT_EQ(m.bound(1), Ints{2});
  EXPECT_EQ(m.bound(2), (Ints{1, 3}));
  EXPECT_EQ(m.bound(3), (Ints{2, 4}));
  EXPECT_EQ(m.st->atoms.ibound(2, 3), 0);
  EXPECT_EQ(m.pairClass(1, 2), 1);
  EXPECT_EQ(m.pairClass(2, 3), 1);
  EXPECT_EQ(m.pairClass(1, 3), 3);
  EXPECT_EQ(m.pairClass(2, 4), 3);
  EXPECT_EQ(m.pairClass(1, 4), 4);
  EXPECT_EQ(m.st->bnd.nbond, 3);
  EXPECT_EQ(m.st->bnd.nvdw, 1);
  EXPECT_TRUE(m.listing().empty());   // no bond table unless asked for
  EXPECT_TRUE(m.console().empty());   // icyc = 0: no ring search
}

TEST(Connectivity, ThreeRingClosedByRepeatingTheFirstAtom) {
  Molecule m(3);
  m.st->cyclc.icyc = 1;
  m.chain({1, 2, 3, 1});
  m.build();
  EXPECT_EQ(m.bound(1), (Ints{2, 3}));
  EXPECT_EQ(m.st->cyclc.nring3, 1);
  EXPECT_EQ(m.st->cyclc.nring4, 0);
  EXPECT_EQ(m.pairClass(1, 3), 1);
  EXPECT_EQ(m.st->thet.nthet, 3);
  EXPECT_EQ(m.st->omeg.nomeg, 0);
  EXPECT_EQ(m.st->bnd.nvdw, 0);
  EXPECT_EQ(m.console(), (Lines{"", "      THIS MOLECULE CONTAINS", "",
                                std::string(21, ' ') + "1 3-MEMBERED RING(S)"}));
  EXPECT_TRUE(m.listing().empty());   // icyc = 1 lists no codes
}

TEST(Connectivity, CyclobutaneRingCodeAndListing) {
  Molecule m(4);
  m.st->cyclc.icyc = 2;
  m.st->cyclc.iring(2) = 99;   // left from an earlier job
  m.chain({1, 2, 3, 4, 1});
  m.build();
  EXPECT_EQ(m.st->cyclc.nring4, 1);
  EXPECT_EQ(m.st->cyclc.nring3, 0);
  EXPECT_EQ(m.st->cyclc.iring(1), 1020304);
  EXPECT_EQ(m.st->cyclc.iring(2), 0);
  EXPECT_EQ(m.listing(), (Lines{"", "        THE 4-MEMBED RINGS ARE 0",
                                std::string(19, ' ') + "1020304"}));
  EXPECT_EQ(m.console(), (Lines{"", "      THIS MOLECULE CONTAINS", "",
                                std::string(21, ' ') + "1 4-MEMBERED RING(S)"}));
  EXPECT_EQ(m.pairClass(1, 3), 3);
  EXPECT_EQ(m.pairClass(2, 4), 3);
  EXPECT_EQ(m.st->bnd.nvdw, 0);
}

TEST(Connectivity, RingListingHeadingWithoutRingsAndNoConsoleSummary) {
  Molecule m(4);
  m.st->cyclc.icyc = 2;
  m.st->cyclc.nring4 = 3;   // counts are set afresh on every call
  m.chain({1, 2, 3, 4});
  m.build();
  EXPECT_EQ(m.st->cyclc.nring4, 0);
  ASSERT_GE(m.listing().size(), 2u);
  EXPECT_EQ(m.listing()[1], "        THE 4-MEMBED RINGS ARE 0");
  for (std::size_t i = 2; i < m.listing().size(); ++i) EXPECT_EQ(m.listing()[i], "");
  EXPECT_TRUE(m.console().empty());
}

TEST(Connectivity, FourFromTheListsPassOverARepeatedBond) {
  // Atom 1 is full from the lists; the pair 1-2 repeats a bond it holds
  // (a fifth atom is refused: ConnectivityRefusals).
  Molecule m(6);
  m.chain({2, 1, 3}).chain({4, 1, 5}).attach(1, 2).attach(6, 2);
  m.build();
  EXPECT_EQ(m.bound(1), (Ints{2, 3, 4, 5}));
  EXPECT_EQ(m.bound(2), (Ints{1, 1, 6}));   // atom 2 still reads its pair
}

TEST(Connectivity, BondGivenTwiceIsListedTwice) {
  Molecule m(3);
  m.chain({1, 2, 3}).attach(1, 2);
  m.build(/*init=*/1);
  EXPECT_EQ(m.bound(1), (Ints{2, 2}));
  EXPECT_EQ(m.bound(2), (Ints{1, 1, 3}));
  EXPECT_EQ(m.listing(), (Lines{"0     ATOMIC BOND TABLE",
                                "           ATOM    IS BOUND TO ATOMS",
                                "          C ( 1)    2,   2,",
                                "          C ( 2)    1,   1,   3,",
                                "          C ( 3)    2,"}));
  // The pair is still one bond; the angle 2-1-2 names no pair.
  EXPECT_EQ(m.st->bnd.nbond, 2);
  EXPECT_EQ(m.pairClass(1, 3), 3);
  EXPECT_EQ(m.st->bnd.nvdw, 0);
}

TEST(Connectivity, BondTableListsEveryAtomIncludingUnbondedOnes) {
  Molecule m(3);
  m.chain({1, 2});
  bondtb(*m.st, kListing, 0, 2);
  EXPECT_EQ(m.listing().back(), "          C ( 3) ");
  EXPECT_EQ(m.st->atoms.nbound(3), 0);
}

TEST(Connectivity, SpecialPairsMarkOnlyOneFourAndFartherPairs) {
  // Chain 1-2-3-4-5; types 7, 1, 8, 8, 8; the third special pair is 7-8.
  // The second lists the same types larger first and never matches.
  Molecule m(5, 8);
  m.st->atoms.itype(1) = 7;
  m.st->atoms.itype(2) = 1;
  m.st->hbvdw.nhb = 3;
  m.st->hbvdw.khb(1) = 101;
  m.st->hbvdw.khb(2) = 807;
  m.st->hbvdw.khb(3) = 708;
  m.chain({1, 2, 3, 4, 5});
  m.build();
  EXPECT_EQ(m.pairClass(1, 2), 1);
  EXPECT_EQ(m.pairClass(1, 3), 3);    // 1,3 of the special types stays 3
  EXPECT_EQ(m.pairClass(1, 4), 34);
  EXPECT_EQ(m.pairClass(1, 5), 35);
  EXPECT_EQ(m.pairClass(2, 5), 4);    // types 1 and 8: not special
  EXPECT_EQ(m.st->bnd.nvdw, 10 - 4 - 3);
}

TEST(Connectivity, SingleAtomHasNoPairs) {
  Molecule m(1);
  m.build();
  EXPECT_EQ(m.st->bnd.nbond, 0);
  EXPECT_EQ(m.st->bnd.nvdw, 0);
  EXPECT_EQ(m.st->atoms.nbound(1), 0);
}

TEST(ConnectivityRefusals, FiveBoundAtoms) {
  // Three from the first two lists, then a list that adds two at once.
  Molecule m(7);
  m.chain({2, 7, 3}).chain({7, 4}).chain({5, 7, 6});
  EXPECT_EQ(refusal([&] { m.build(); }),
            "korvel: atom 7: more than 4 bound atoms (connected-atom lists and attached pairs "
            "name 5)");
}

TEST(ConnectivityRefusals, FifthAtomAfterFourFromAListOrPair) {
  // Atom 1 holds four; a later list or attached pair naming a fifth atom
  // would leave that bond listed at one end only.
  const std::string five =
      "korvel: atom 1: more than 4 bound atoms (connected-atom lists and attached pairs name 5)";
  Molecule byPair(6);
  byPair.chain({2, 1, 3}).chain({4, 1, 5}).attach(1, 6);
  EXPECT_EQ(refusal([&] { byPair.build(); }), five);
  Molecule byList(6);
  byList.chain({2, 1, 3}).chain({4, 1, 5}).chain({6, 1});
  EXPECT_EQ(refusal([&] { byList.build(); }), five);
  Molecule byPairs(6);
  byPairs.chain({2, 1, 3}).attach(1, 4).attach(5, 1).attach(1, 6);
  EXPECT_EQ(refusal([&] { byPairs.build(); }), five);
}

TEST(ConnectivityRefusals, AtomWithoutCoordinates) {
  Molecule m(3);
  m.chain({1, 2, 4});
  EXPECT_NE(refusal([&] { m.build(); }).find("atom 4 has no coordinates"), std::string::npos);
  Molecule p(3);
  p.chain({1, 2}).attach(3, 9);
  EXPECT_NE(refusal([&] { p.build(); }).find("attached pair 1: atom 9"), std::string::npos);
}

TEST(ConnectivityRefusals, ElevenFourMemberedRings) {
  Molecule m(44);
  m.st->cyclc.icyc = 1;
  for (int r = 0; r < 11; ++r) m.chain({4 * r + 1, 4 * r + 2, 4 * r + 3, 4 * r + 4, 4 * r + 1});
  EXPECT_EQ(refusal([&] { m.build(); }),
            "korvel: molecule: more than 10 four-membered rings (the next is 41-42-43-44)");
}

TEST(ConnectivityRefusals, MoreThan360Bonds) {
  // A ladder of two 150-atom rails with a rung at every atom: 448 bonds.
  Molecule m(300);
  Atoms& a = m.st->atoms;
  const auto bond = [&](int i, int k) {
    a.ibound(i, ++a.nbound(i)) = static_cast<int16_t>(k);
    a.ibound(k, ++a.nbound(k)) = static_cast<int16_t>(i);
  };
  for (int i = 1; i <= 150; ++i) {
    if (i < 150) {
      bond(i, i + 1);
      bond(i + 150, i + 151);
    }
    bond(i, i + 150);
  }
  EXPECT_EQ(refusal([&] { bonds(*m.st); }), "korvel: molecule: 448 bonds; the bond tables hold 360");
}

}  // namespace
}  // namespace korvel::testing
