// Crystal coordinates end to end: fractional coordinates on the deck are
// converted with the cell card, listed, and punched on request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// Three carbons in fractional coordinates, an initial-energy job reading
// the cell card after the coordinates.
std::vector<std::string> crystalDeck(const std::vector<AtomCard>& atoms, const std::string& cell) {
  std::vector<std::string> cards{headerCard("CRYSTAL", static_cast<int>(atoms.size()), 0, 0, 0, 1),
                                 optionCard({.ncon = 1, .ncalc = 1})};
  cards.push_back(i5Cards({1, 2, 3})[0]);
  for (auto& c : coordinateCards(atoms)) cards.push_back(c);
  cards.push_back(cell);
  cards.push_back("");
  return cards;
}

// The listing from the cell heading through the converted atoms.
std::vector<std::string> conversion(const std::vector<std::string>& listing, std::size_t count) {
  for (std::size_t k = 0; k < listing.size(); ++k) {
    if (listing[k].find("REDUCED CRYSTAL COORDINATES") == std::string::npos) continue;
    return {listing.begin() + static_cast<long>(k),
            listing.begin() + static_cast<long>(std::min(listing.size(), k + count))};
  }
  return {};
}

TEST(CrystalCoordinates, OrthogonalCellListsAndPunchesTheConvertedAtoms) {
  // (0.1, 0.2, 0.3) of a 10 x 20 x 30 cell is (1, 4, 9).
  RunResult r = runKorvel(joinCards(crystalDeck(
      {{0.1, 0.2, 0.3, 1}, {0.25, 0.2, 0.3, 1}, {0.3, 0.25, 0.3, 1}},
      cellCard(10, 20, 30, 90, 90, 90, 1))));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::vector<std::string> expected{
      "0     THE ABOVE ARE REDUCED CRYSTAL COORDINATES.  TO CONVERT THEM TO",
      "      CARTESIAN COORDINATES, THE FOLLOWING PARAMETERS ARE USED0",
      "             A    =    10.00000       B    =    20.00000       C    =    30.00000",
      "           ALPHA  =    90.00000     BETA   =    90.00000     GAMMA  =    90.00000",
      "0     CONVERTED ATOMIC COORDINATES",
      "           ATOM        X           Y           Z",
      "          C ( 1)     1.00000     4.00000     9.00000   ( 1)",
      "+                                                              (PUNCHED)",
      "          C ( 2)     2.50000     4.00000     9.00000   ( 1)",
      "+                                                              (PUNCHED)",
      "          C ( 3)     3.00000     5.00000     9.00000   ( 1)",
      "+                                                              (PUNCHED)",
  };
  const auto listing = r.lines("output.kl");
  EXPECT_EQ(conversion(listing, expected.size()), expected);
  // The punched cards come before the stage's re-punched header.
  const auto punch = r.lines("outxyz.kl");
  ASSERT_GE(punch.size(), 3u);
  EXPECT_EQ(punch[0], "   1.00000   4.00000   9.00000    1");
  EXPECT_EQ(punch[2], "   3.00000   5.00000   9.00000    1");
  // Everything after works with the converted coordinates: bond 1-2 is 1.5 A.
  bool found = false;
  for (const auto& l : listing) found = found || l.find("C ( 1)-C ( 2)     1.5000") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(CrystalCoordinates, HexagonalCellAndThePunchFlag) {
  struct Case {
    int npnch;
    bool marked;
    bool punched;
  };
  for (const Case c : {Case{0, false, false}, Case{-1, false, true}, Case{2, true, true}}) {
    SCOPED_TRACE(c.npnch);
    // a = 2: the atom at (1, 0, 0) goes to (2 sin 120, 2 cos 120, 0).
    RunResult r = runKorvel(joinCards(crystalDeck(
        {{1, 0, 0, 1}, {0.5, 0.1, 0, 1}, {0, 0, 0.5, 1}}, cellCard(2, 15, 3, 90, 90, 120, c.npnch))));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto listing = conversion(r.lines("output.kl"), 9);
    ASSERT_EQ(listing.size(), 9u);
    EXPECT_EQ(listing[6], "          C ( 1)     1.73205    -1.00000     0.00000   ( 1)");
    EXPECT_EQ(listing[7] == "+                                                              (PUNCHED)", c.marked);
    const auto punch = r.lines("outxyz.kl");
    ASSERT_FALSE(punch.empty());
    EXPECT_EQ(punch[0] == "   1.73205  -1.00000   0.00000    1", c.punched) << punch[0];
  }
}

TEST(CrystalCoordinates, ACellNoCrystalCanHaveIsRefused) {
  const struct {
    const char* name;
    std::string cell;
    const char* message;
  } cases[] = {
      {"no gamma", cellCard(10, 20, 30, 90, 90, 0), "gamma (columns 51-60)"},
      {"no alpha", cellCard(10, 20, 30, 0, 90, 90), "alpha (columns 31-40)"},
      {"flat gamma", cellCard(10, 20, 30, 90, 90, 180), "on one line"},
      {"angles that do not close", cellCard(10, 20, 30, 30, 150, 90), "no three cell edges"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runKorvel(joinCards(crystalDeck({{0.1, 0.2, 0.3, 1}, {0.2, 0.2, 0.3, 1},
                                                   {0.3, 0.2, 0.3, 1}}, c.cell)));
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.errors.find("\"input_temp.kl\", record 6"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_NE(r.file("output.kl").find("INITIAL ATOMIC COORDINATES"), std::string::npos);
    EXPECT_EQ(r.file("output.kl").find("CONVERTED ATOMIC COORDINATES"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvel::testing
