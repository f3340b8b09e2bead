// The run as a whole: banner, run files, the normal ends of the job loop
// and the run-ending errors.
#include <gtest/gtest.h>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// Files every run leaves behind; the empty-deck test expects each of them to exist and be empty.
const char* const kRunFiles[] = {"output.kl", "outxyz.kl", "xyz_temp.kl", "errout.kl",
                                 "unit12.kl"};

TEST(Run, EmptyDeckWritesBannerAndEmptyFiles) {
  // An empty deck still gives status 0, with only the banner on the console and nothing on the
  // error stream.
  RunResult r = runKorvel("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " ***** korvel *****\n");
  EXPECT_EQ(r.errors, "");
  for (const char* f : kRunFiles) {
    EXPECT_TRUE(r.exists(f)) << f;
    EXPECT_EQ(r.file(f), "") << f;
  }
}

TEST(Run, MissingDeckIsCreatedEmpty) {
  // With no deck at all the run still succeeds, and input_temp.kl must exist afterwards.
  RunResult r = runKorvelNoDeck();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " ***** korvel *****\n");
  EXPECT_TRUE(r.exists("input_temp.kl"));
}

TEST(Run, MissingDatabaseEndsRunNamingIt) {
  // Each database is left out in turn: the run must fail, the error must name the missing file,
  // and the console holds only the banner.
  for (const char* db : {"db-atm.klv", "db-vdw.klv"}) {
    RunOptions o;
    o.omit = {db};
    RunResult r = runKorvel("", o);
    EXPECT_NE(r.status, 0) << db;
    EXPECT_NE(r.errors.find(db), std::string::npos) << r.errors;
    EXPECT_EQ(r.console, " ***** korvel *****\n");
  }
}

TEST(Run, ShortAtomTypeDatabaseEndsRun) {
  std::string shortFile = "TITLE\n";
  // A title line followed by 50 one-atom records is refused, and the error names the atom-type
  // database.
  for (int n = 1; n <= 50; ++n) shortFile += "    C \n";
  RunOptions o;
  o.files = {{"db-atm.klv", shortFile}};
  RunResult r = runKorvel("", o);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.errors.find("db-atm.klv"), std::string::npos) << r.errors;
}

TEST(Run, DatabaseCountAboveItsTableIsRefused) {
  RunOptions o;
  // A first record holding 302 is refused, and the error must point at record 1 of the file.
  o.files = {{"db-vdw.klv", "302\nHEADING\n"}};
  RunResult r = runKorvel("", o);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.errors.find("\"db-vdw.klv\", record 1"), std::string::npos) << r.errors;
}

TEST(Run, BlankFirstCardEchoesAndEnds) {
  // The blank first card is echoed as 60 spaces followed by the zero fields, and the card after it
  // is never read.
  RunResult r = runKorvel("\nthis card is never read\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " ***** korvel *****\n" + std::string(60, ' ') + "    0 0  000  0\n");
  EXPECT_EQ(r.file("output.kl"), "");
}

TEST(Run, DeckWithoutClosingBlankCardEndsAtEndOfFile) {
  // Header, options, atom-number cards and three coordinate cards with no closing blank card: end
  // of file ends the job with status 0.
  std::vector<std::string> cards{headerCard("ETHANE SKELETON", 3), optionCard({.ncon = 1})};
  for (auto& c : i5Cards({1, 2, 3})) cards.push_back(c);
  for (auto& c : coordinateCards({{0, 0, 0, 1}, {1.53, 0, 0, 1}, {2.04, 1.44, 0, 1}}))
    cards.push_back(c);
  RunResult r = runKorvel(joinCards(cards));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
}

}  // namespace
}  // namespace korvel::testing
