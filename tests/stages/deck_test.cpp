// The cards of a job as stage 1 reads them: the listing they produce,
// the state each job sets afresh, and the decks that are refused.
#include <gtest/gtest.h>

#include <fstream>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

std::vector<std::string> propaneSkeleton(const std::string& title = "PROPANE SKELETON") {
  std::vector<std::string> cards{headerCard(title, 3), optionCard({.ncon = 1})};
  for (auto& c : i5Cards({1, 2, 3})) cards.push_back(c);
  for (auto& c : coordinateCards({{0, 0, 0, 1}, {1.53, 0, 0, 1}, {2.03997, 1.44251, 0, 1}}))
    cards.push_back(c);
  return cards;
}

void append(std::vector<std::string>& deck, const std::vector<std::string>& more) {
  deck.insert(deck.end(), more.begin(), more.end());
}

TEST(Deck, TitlePageConnectivityAndCoordinatesAreExact) {
  auto cards = propaneSkeleton();
  cards.push_back("");
  RunResult r = runKorvel(joinCards(cards));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console, " ***** korvel *****\n" + cards[0] + "\n" + std::string(60, ' ') +
                           "    0 0  000  0\n");
  const std::string title = "PROPANE SKELETON" + std::string(44, ' ');
  const std::vector<std::string> expected{
      "1     " + title,
      " " + std::string(50, ' ') + "C ( 3)" + std::string(24, ' '),
      " " + std::string(80, ' '),
      "0     CONFORMATIONAL ENERGY, PART 10  GEOMETRY AND STERIC ENERGY",
      " " + std::string(37, ' ') + "OF INITIAL CONFORMATION.",
      "0     CONNECTED ATOMS",
      "           1- 2- 3-",
      "0     INITIAL ATOMIC COORDINATES",
      "           ATOM        X           Y           Z       TYPE",
      "          C ( 1)     0.00000     0.00000     0.00000   ( 1)",
      "          C ( 2)     1.53000     0.00000     0.00000   ( 1)",
      "          C ( 3)     2.03997     1.44251     0.00000   ( 1)",
  };
  auto listing = r.lines("output.kl");
  ASSERT_GE(listing.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(listing[i], expected[i]) << i;
}

TEST(Deck, TwoJobsEachSetTheirOwnFields) {
  // Job 1: a label card for type 5, two connected lists, a restriction.
  std::vector<std::string> deck{headerCard("JOB ONE", 4, 0, 1), optionCard({.ncon = 2, .label = 1})};
  deck.push_back("    5   D    2.01400");
  append(deck, i5Cards({1, 2, 3}));
  append(deck, i5Cards({3, 4}));
  append(deck, coordinateCards({{0, 0, 0, 1}, {1.53, 0, 0, 1}, {2, 1.4, 0, 1}, {3, 1.9, 0, 5}}));
  append(deck, i5Cards({1}));
  deck.push_back("    2101");
  // Job 2: one list, no restriction cards, no label cards.
  deck.push_back(headerCard("JOB TWO", 4));
  deck.push_back(optionCard({.ncon = 1}));
  append(deck, i5Cards({4, 3, 2, 1}));
  append(deck, coordinateCards({{0, 0, 0, 5}, {1.1, 0, 0, 1}, {1.6, 1.4, 0, 1}, {3, 1.9, 0, 1}}));
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string listing = r.file("output.kl");
  const auto second = listing.find("1     JOB TWO");
  ASSERT_NE(second, std::string::npos);
  const std::string one = listing.substr(0, second);
  const std::string two = listing.substr(second);

  EXPECT_NE(one.find("           1- 2- 3-\n           3- 4-\n"), std::string::npos) << one;
  EXPECT_NE(one.find("          D ( 4)"), std::string::npos);
  EXPECT_NE(one.find("                 C ( 2)          YES     NO    YES"), std::string::npos);

  EXPECT_NE(two.find("0     CONNECTED ATOMS\n           4- 3- 2- 1-\n0     INITIAL"),
            std::string::npos)
      << two;
  EXPECT_NE(two.find("          H ( 1)"), std::string::npos);
  EXPECT_EQ(two.find("RESTRICTED"), std::string::npos);
}

TEST(Deck, OneAtomPerCardAndOddAtomCount) {
  std::vector<std::string> deck{headerCard("ONE PER CARD", 3, 0, 0, 1), optionCard({.ncon = 1})};
  append(deck, i5Cards({1, 2, 3}));
  append(deck, coordinateCards({{0, 0, 0, 1}, {1.5, 0, 0, 1}, {2, 1.5, 0, 2}}, true));
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.file("output.kl").find("          C ( 3)     2.00000     1.50000     0.00000   ( 2)"),
            std::string::npos);
}

TEST(Deck, SymmetryCardWithoutAtomsGivesDataErrorPage) {
  std::vector<std::string> deck{headerCard("SYMMETRY", 3), optionCard({.ncon = 1, .nsym = 1})};
  append(deck, i5Cards({1, 2, 3}));
  append(deck, coordinateCards({{0, 0, 0, 1}, {1.5, 0, 0, 1}, {2, 1.5, 0, 1}}));
  deck.push_back("");  // the symmetry card is blank: atom numbers 0
  deck.push_back(headerCard("NEVER READ", 3));
  RunResult r = runKorvel(joinCards(deck));
  EXPECT_EQ(r.status, 0);
  const auto listing = r.lines("output.kl");
  ASSERT_GE(listing.size(), 3u);
  const std::vector<std::string> tail(listing.end() - 3, listing.end());
  EXPECT_EQ(tail[0], "1     * * * * DATA ERROR * * * *");
  EXPECT_EQ(tail[1], "      * * * * DATA MAY CONTAIN EXTRA OR INSUFFICIENT CARDS. * * * * * ");
  EXPECT_EQ(tail[2], "      * * * * OR HEADER CARD CONTAINS NO NUMBER OF ATOMS ");
  EXPECT_EQ(r.console.find("NEVER READ"), std::string::npos);
}

TEST(Deck, SymmetryMatricesAndRestrictionsAreListed) {
  std::vector<std::string> deck{headerCard("SYM AND REST", 3, 0, 1),
                                optionCard({.ncon = 1, .nsym = 1})};
  append(deck, i5Cards({1, 2, 3}));
  append(deck, coordinateCards({{0, 0, 0, 1}, {1.5, 0, 0, 1}, {2, 1.5, 0, 5}}));
  char sym[96];
  std::snprintf(sym, sizeof sym, "%4d%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f", 1, 3, -1.0,
                0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
  deck.push_back(sym);
  append(deck, i5Cards({2}));
  deck.push_back("    1111");
  deck.push_back("    3 1");
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string listing = r.file("output.kl");
  const std::string expected =
      "0     SYMMETRY MATRICES                XA        YA        ZA\n"
      "0         C ( 1),H ( 3)          XB  -1.00000   0.00000   0.00000\n"
      "                                 YB   0.00000   1.00000   0.00000\n"
      "                                 ZB   0.00000   0.00000   1.00000\n"
      " \n"
      "      THE MOTION OF THE FOLLOWING ATOMS (AND THOSE RELATED\n"
      "      TO THEM BY SYMMETRY) HAS BEEN RESTRICTED AS SHOWN0\n"
      "\n"
      "          MOVEMENT PARALLEL TO  X-AXIS Y-AXIS Z-AXIS\n"
      "\n"
      "                 C ( 1)          YES    YES    YES\n"
      "                 H ( 3)           NO    YES     NO\n";
  EXPECT_NE(listing.find(expected), std::string::npos) << listing;
}

TEST(Deck, RestrictionsOfAnEarlierJobDoNotHoldBackTheNextOne) {
  // Butane with atom 1 held fixed, then the same butane without
  // restriction cards: the second job must minimize exactly as it does
  // alone.
  std::ifstream in(sourcePath("examples/butane.kl"));
  std::vector<std::string> butane;
  for (std::string line; std::getline(in, line) && !line.empty();) butane.push_back(line);
  ASSERT_EQ(butane.size(), 12u);
  auto restricted = butane;
  restricted[0].resize(80, ' ');
  restricted[0].replace(67, 3, "  1");
  append(restricted, i5Cards({1}));
  restricted.push_back("    1111");
  std::vector<std::string> both = restricted;
  append(both, butane);
  both.push_back("");
  butane.push_back("");

  RunResult alone = runKorvel(joinCards(butane));
  RunResult r = runKorvel(joinCards(both));
  ASSERT_EQ(alone.status, 0) << alone.errors;
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string listing = r.file("output.kl");
  // The first job has two title pages, initial and final.
  auto second = listing.find("1     N-BUTANE", 1);
  if (second != std::string::npos) second = listing.find("1     N-BUTANE", second + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(listing.substr(second), alone.file("output.kl"));
}

struct BadDeck {
  const char* name;
  std::vector<std::string> cards;
  int record;  // the card the message must name
};

TEST(Deck, UnreadableOrTruncatedDeckEndsRunNamingTheCard) {
  auto withBadSymmetry = propaneSkeleton();
  withBadSymmetry[1] = optionCard({.ncon = 1, .nsym = 1});
  withBadSymmetry.push_back("   1   3 1.0000x");
  auto truncated = propaneSkeleton();
  truncated.pop_back();
  const BadDeck cases[] = {
      {"letter in the atom count", {headerCard("BAD", 3).replace(62, 1, "X")}, 1},
      {"letter in a symmetry coefficient", withBadSymmetry, 6},
      {"deck ends inside the coordinates", truncated, 4},
  };
  for (const auto& c : cases) {
    RunResult r = runKorvel(joinCards(c.cards));
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_NE(r.errors.find("input_temp.kl"), std::string::npos) << c.name << ": " << r.errors;
    EXPECT_NE(r.errors.find(std::to_string(c.record)), std::string::npos)
        << c.name << ": " << r.errors;
  }
  // What was written before the bad card stays in the listing.
  RunResult r = runKorvel(joinCards(withBadSymmetry));
  EXPECT_NE(r.file("output.kl").find("INITIAL ATOMIC COORDINATES"), std::string::npos);
}

TEST(Deck, DecksBreakingACapacityOrContinuingADriverSeriesAreRefused) {
  auto tooMany = propaneSkeleton();
  tooMany[0] = headerCard("TOO MANY ATOMS", 302);
  auto badType = propaneSkeleton();
  badType.back() = coordinateCards({{2.0, 1.4, 0, 100}})[0];
  auto zeroType = propaneSkeleton();
  zeroType.back() = coordinateCards({{2.0, 1.4, 0, 0}})[0];
  auto tooManyLists = propaneSkeleton();
  tooManyLists[1] = optionCard({.ncon = 292});
  auto badLabel = propaneSkeleton();
  badLabel[1] = optionCard({.ncon = 1, .label = 1});
  badLabel.insert(badLabel.begin() + 2, "  100   X    1.00000");
  // A driver option of 2 or more would continue a series never set up.
  auto staleSeries = propaneSkeleton();
  staleSeries[1] = optionCard({.ncon = 1, .idrive = 2});
  auto bigAtom = propaneSkeleton();
  bigAtom[2] = i5Cards({1, 2, 302})[0];
  const BadDeck cases[] = {
      {"302 atoms", tooMany, 1},          {"type 100", badType, 5},
      {"type 0", zeroType, 5},            {"292 connected lists", tooManyLists, 2},
      {"label type 100", badLabel, 3},    {"atom number 302 in a list", bigAtom, 3},
      {"driver option 2", staleSeries, 2},
  };
  for (const auto& c : cases) {
    RunResult r = runKorvel(joinCards(c.cards));
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_NE(r.errors.find("\"input_temp.kl\", record " + std::to_string(c.record)),
              std::string::npos)
        << c.name << ": " << r.errors;
  }
}

}  // namespace
}  // namespace korvel::testing
