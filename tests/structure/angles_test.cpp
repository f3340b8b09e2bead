// Bond-angle and torsion lists.
#include <gtest/gtest.h>

#include <string>

#include "structure/molecule.h"

namespace korvel::testing {
namespace {

using Ints = std::vector<int>;

TEST(Angles, ButaneAnglesAndTorsion) {
  Molecule m(4);
  m.chain({1, 2, 3, 4});
  m.build();
  EXPECT_EQ(m.angles(), (Ints{ipack(0, 1, 2, 3), ipack(0, 2, 3, 4)}));
  EXPECT_EQ(m.torsions(), Ints{9483610});
  EXPECT_EQ(m.st->omeg.icon(1), 0);
}

TEST(Angles, TrigonalCentreCarriesItsThirdAtom) {
  // Centre 2 of type 3, a trigonal type; bound atoms 1, 3, 4.
  Molecule m(4);
  m.st->parasp.nsp2 = 2;
  m.st->parasp.lsp2(1) = 2;
  m.st->parasp.lsp2(2) = 3;
  m.st->atoms.itype(2) = 3;
  m.chain({1, 2, 3}).attach(2, 4);
  m.build();
  EXPECT_EQ(m.angles(), (Ints{37620670, 28226740, 9527920}));

  // The same centre with two bound atoms, and a non-trigonal type.
  Molecule two(3);
  two.st->parasp.nsp2 = 1;
  two.st->parasp.lsp2(1) = 3;
  two.st->atoms.itype(2) = 3;
  two.chain({1, 2, 3});
  two.build();
  EXPECT_EQ(two.angles(), Ints{44946});

  Molecule tetra(4);
  tetra.chain({1, 2, 3}).attach(2, 4);
  tetra.build();
  EXPECT_EQ(tetra.angles(), (Ints{ipack(0, 1, 2, 3), ipack(0, 1, 2, 4), ipack(0, 3, 2, 4)}));
}

TEST(Angles, FourBoundAtomsGiveSixAnglesInOrder) {
  Molecule m(5, 3);
  m.st->parasp.nsp2 = 1;
  m.st->parasp.lsp2(1) = 3;   // a full centre is never trigonal
  m.chain({2, 1, 3}).attach(1, 5).attach(4, 1);
  m.build();
  EXPECT_EQ(m.angles(), (Ints{ipack(0, 2, 1, 3), ipack(0, 2, 1, 4), ipack(0, 2, 1, 5),
                              ipack(0, 3, 1, 4), ipack(0, 3, 1, 5), ipack(0, 4, 1, 5)}));
  EXPECT_EQ(m.st->omeg.nomeg, 0);
}

TEST(Angles, TorsionsComeSortedWithTheSmallerEndFirst) {
  // Chain 1-3-2-4: angle (3,2,4) is met before (1,3,2), which builds the
  // torsion as 4-2-3-1; it is stored reversed.
  Molecule rev(4);
  rev.chain({1, 3, 2, 4});
  rev.build();
  EXPECT_EQ(rev.torsions(), Ints{ipack(1, 3, 2, 4)});

  // Chain 5-3-1-2-4 finds 3-1-2-4 before 2-1-3-5; the list is sorted.
  Molecule m(5);
  m.chain({5, 3, 1, 2, 4});
  m.build();
  EXPECT_EQ(m.torsions(), (Ints{ipack(2, 1, 3, 5), ipack(3, 1, 2, 4)}));
}

TEST(Angles, ThreeRingHasNoTorsionBetweenRingAtoms) {
  Molecule m(4);
  m.chain({1, 2, 3, 1}).attach(1, 4);
  m.build();
  EXPECT_EQ(m.st->thet.nthet, 5);
  EXPECT_EQ(m.torsions(), (Ints{ipack(2, 3, 1, 4), ipack(3, 2, 1, 4)}));
}

TEST(Angles, OnlyAttachedPairsGiveNoTorsionList) {
  Molecule m(4);
  m.st->omeg.nomeg = 7;
  m.attach(1, 2).attach(2, 3).attach(3, 4);
  m.build();
  EXPECT_EQ(m.st->thet.nthet, 2);
  EXPECT_EQ(m.st->omeg.nomeg, 0);
  EXPECT_EQ(m.pairClass(1, 4), 5);   // no torsion list: never marked 1,4
}

TEST(AnglesRefusals, AtomAbove210InAnAngle) {
  Molecule m(212);
  m.chain({210, 211, 212});
  EXPECT_EQ(refusal([&] { m.build(); }),
            "korvel: bond angle 210-211-212: names atom 211; angle and torsion codes hold atom "
            "numbers up to 210");
}

TEST(AnglesRefusals, MoreThan720Angles) {
  // 121 centres with four bound atoms each make 726 angles.
  Molecule m(301);
  Atoms& a = m.st->atoms;
  for (int i = 1; i <= 121; ++i) {
    a.nbound(i) = 4;
    for (int k = 1; k <= 4; ++k) a.ibound(i, k) = static_cast<int16_t>(121 + k);
  }
  EXPECT_NE(refusal([&] { theta(*m.st); }).find("more than 720 bond angles"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
