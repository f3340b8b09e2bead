// Stage 1 of a small ring molecule from the deck to the bond table and
// ring report, compared with a listing written out by hand from the
// record formats, column for column.
#include <gtest/gtest.h>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// The expected lines are in tests/e2e/data/cyclobutane_skeleton.listing,
// written out by hand from the record formats (trailing blanks included:
// the title and formula words are transmitted in full).
TEST(Stage1Listing, CyclobutaneSkeletonThroughTheRingReport) {
  const std::string deck = readFile(sourcePath("tests/e2e/data/cyclobutane_skeleton.kl"));
  RunResult r = runKorvel(deck);
  ASSERT_EQ(r.status, 0) << r.errors;

  const std::string header = splitLines(deck)[0];
  const std::string rings =
      "\n      THIS MOLECULE CONTAINS\n\n" + std::string(20, ' ') + " 1 4-MEMBERED RING(S)\n";
  // The ring counts come once from the bond table and once from the final report.
  EXPECT_EQ(r.console, " ***** korvel *****\n" + header + "\n" + rings + rings +
                           std::string(60, ' ') + "    0 0  000  0\n");

  const auto expected = splitLines(readFile(sourcePath("tests/e2e/data/cyclobutane_skeleton.listing")));
  const auto listing = r.lines("output.kl");
  ASSERT_EQ(expected.size(), 22u);
  ASSERT_GE(listing.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listing[i], expected[i]) << "line " << i + 1;
  }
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
