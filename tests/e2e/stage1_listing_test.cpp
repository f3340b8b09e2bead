// Stage 1 of a small ring molecule from the deck to the bond table and
// ring report, compared with a listing written out by hand from the
// record formats, column for column.
#include <gtest/gtest.h>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

TEST(Stage1Listing, CyclobutaneSkeletonThroughTheRingReport) {
  std::vector<std::string> deck{headerCard("CYCLOBUTANE SKELETON", 4, 2),
                                optionCard({.ncon = 1, .icyc = 2})};
  for (auto& c : i5Cards({1, 2, 3, 4, 1})) deck.push_back(c);
  for (auto& c : coordinateCards({{0, 0, 0, 1}, {1.55, 0, 0, 1}, {1.55, 1.55, 0, 1}, {0, 1.55, 0, 1}}))
    deck.push_back(c);
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck));
  ASSERT_EQ(r.status, 0) << r.errors;

  // The ring counts appear once for stage 1 and once more for the final
  // report of stage 3.
  const std::string rings =
      "\n      THIS MOLECULE CONTAINS\n\n" + std::string(20, ' ') + " 1 4-MEMBERED RING(S)\n";
  EXPECT_EQ(r.console, " ***** korvel *****\n" + deck[0] + "\n" + rings + rings +
                           std::string(60, ' ') + "    0 0  000  0\n");

  const std::vector<std::string> expected{
      pad("1     CYCLOBUTANE SKELETON", 66),
      pad(" " + std::string(50, ' ') + "C ( 4)", 81),
      std::string(81, ' '),
      "0     CONFORMATIONAL ENERGY, PART 10  GEOMETRY AND STERIC ENERGY",
      "                                      OF INITIAL CONFORMATION.",
      "0     CONNECTED ATOMS",
      "           1- 2- 3- 4- 1-",
      "0     INITIAL ATOMIC COORDINATES",
      "           ATOM        X           Y           Z       TYPE",
      "          C ( 1)     0.00000     0.00000     0.00000   ( 1)",
      "          C ( 2)     1.55000     0.00000     0.00000   ( 1)",
      "          C ( 3)     1.55000     1.55000     0.00000   ( 1)",
      "          C ( 4)     0.00000     1.55000     0.00000   ( 1)",
      "0     ATOMIC BOND TABLE",
      "           ATOM    IS BOUND TO ATOMS",
      "          C ( 1)    2,   4,",
      "          C ( 2)    1,   3,",
      "          C ( 3)    2,   4,",
      "          C ( 4)    1,   3,",
      "",
      "        THE 4-MEMBED RINGS ARE 0",
      "                   1020304",
  };
  const auto listing = r.lines("output.kl");
  ASSERT_GE(listing.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(listing[i], expected[i]) << "line " << i + 1;
}

TEST(Stage1Listing, InitialEnergyJobPrintsCentreOfMassBeforeTheBondTable) {
  std::vector<std::string> deck{headerCard("PROPANE SKELETON", 3, 0, 0, 0, 1),
                                optionCard({.ncon = 1})};
  for (auto& c : i5Cards({1, 2, 3})) deck.push_back(c);
  for (auto& c : coordinateCards({{-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}})) deck.push_back(c);
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string listing = r.file("output.kl");
  const auto only = listing.find("          ONLY AN INITIAL ENERGY IS SPECIFIED.\n");
  const auto centre = listing.find(
      "0     CENTER OF MASS\n          X =  0.00000   Y =  0.00000   Z =  0.00000\n");
  const auto bonds = listing.find("0     ATOMIC BOND TABLE\n");
  ASSERT_NE(only, std::string::npos) << listing;
  ASSERT_NE(centre, std::string::npos) << listing;
  ASSERT_NE(bonds, std::string::npos) << listing;
  EXPECT_LT(only, centre);
  EXPECT_LT(centre, bonds);
}

}  // namespace
}  // namespace korvel::testing
