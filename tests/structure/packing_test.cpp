// Packed atom-tuple codes, the pair slot formula and the rank sort.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "structure/molecule.h"

namespace korvel::testing {
namespace {

TEST(Packing, CodesAndTheirAtoms) {
  struct Case {
    std::array<int32_t, 4> atoms;
    int32_t code;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, 44946},            // a plain angle
      {{1, 2, 3, 4}, 9483610},          // the butane torsion
      {{4, 1, 2, 3}, 37620670},         // an angle with a fourth atom
      {{210, 210, 210, 210}, 1982119440},
      {{0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ipack(c.atoms[0], c.atoms[1], c.atoms[2], c.atoms[3]), c.code);
    std::array<int32_t, 4> back{};
    unpack(c.code, back[0], back[1], back[2], back[3]);
    EXPECT_EQ(back, c.atoms) << c.code;
  }
}

TEST(Packing, AtomNumbersOutsideTheCodeAreRefused) {
  EXPECT_NE(refusal([] { ipack(0, 1, 211, 2); }).find("atom 211"), std::string::npos);
  EXPECT_NE(refusal([] { ipack(-1, 1, 2, 3); }).find("atom -1"), std::string::npos);
}

TEST(Packing, PairSlotsRunRowByRow) {
  const int n = 5;
  int expected = 1;
  for (int i = 1; i < n; ++i) {
    for (int k = i + 1; k <= n; ++k) EXPECT_EQ(pairSlot(i, k, n), expected++) << i << "," << k;
  }
  EXPECT_EQ(pairSlot(300, 301, 301), 301 * 300 / 2);
}

TEST(Ksort, SortsStablyAndMovesTheCompanionOnlyWhenItsFirstWordIsSet) {
  std::vector<int32_t> list{30, 10, 20, 10};
  std::vector<int32_t> companion{1, 2, 3, 4};
  ksort(4, list, companion);
  EXPECT_EQ(list, (std::vector<int32_t>{10, 10, 20, 30}));
  EXPECT_EQ(companion, (std::vector<int32_t>{2, 4, 3, 1}));   // equal 10s keep their order

  std::vector<int32_t> list2{3, 1, 2};
  std::vector<int32_t> idle{0, 7, 8};
  ksort(3, list2, idle);
  EXPECT_EQ(list2, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(idle, (std::vector<int32_t>{0, 7, 8}));
}

TEST(Ksort, MoreThanTheTorsionListIsRefused) {
  std::vector<int32_t> list(1000, 1), companion(1000, 0);
  EXPECT_NE(refusal([&] { ksort(999, list, companion); }).find("998"), std::string::npos);
  std::vector<int32_t> small(3, 1);
  refusal([&] { ksort(4, small, companion); });
}

}  // namespace
}  // namespace korvel::testing
