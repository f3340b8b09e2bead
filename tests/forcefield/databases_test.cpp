// Kept database readings: a replay fills the tables exactly as reading the
// files does, opens no file, and never keeps a reading that ended the run;
// a checked replay is used only while the file's text is unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "forcefield/databases.h"
#include "forcefield/param_fixture.h"
#include "main/run.h"
#include "model/state.h"
#include "support/run_korvel.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::WorkDir;
using testing::writeFile;

void copyDatabases() {
  for (const auto& e : fs::directory_iterator(testing::sourcePath("params"))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("db-", 0) == 0 || name.rfind("d-", 0) == 0) fs::copy_file(e.path(), name);
  }
}

void removeDatabases() {
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("db-", 0) == 0 || name.rfind("d-", 0) == 0) fs::remove(e.path());
  }
}

// Runs the deck in this process; returns the status, the listing in `listing`.
int runDeck(const std::string& deck, std::string& listing) {
  writeFile("input_temp.kl", deck);
  auto st = std::make_unique<State>();
  const int status = runProgram(*st);
  listing = testing::readFile("output.kl");
  return status;
}

// Switches kept readings off again whatever the test's outcome.
struct KeepReadings {
  KeepReadings() { keepDatabaseReadings(true); }
  ~KeepReadings() { keepDatabaseReadings(false); }
};

TEST(KeptDatabaseReadings, ReplayGivesTheSameListingsWithoutTheFiles) {
  WorkDir dir;
  copyDatabases();
  // A 3- and a 4-membered ring between them read every database.
  const std::string decks[] = {testing::readFile(testing::sourcePath("examples/cyclopropane.kl")),
                               testing::readFile(testing::sourcePath("examples/cyclobutane.kl"))};
  std::string fresh[2];
  for (int k = 0; k < 2; ++k) ASSERT_EQ(runDeck(decks[k], fresh[k]), 0);

  KeepReadings keep;
  std::string listing;
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(runDeck(decks[k], listing), 0);
    EXPECT_EQ(listing, fresh[k]);
  }
  removeDatabases();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(runDeck(decks[k], listing), 0);
    EXPECT_EQ(listing, fresh[k]);
  }
  // Switched off, the readings are forgotten and the files needed again.
  keepDatabaseReadings(false);
  EXPECT_NE(runDeck(decks[0], listing), 0);
}

TEST(KeptDatabaseReadings, AReadingThatEndedTheRunIsNotKept) {
  WorkDir dir;
  copyDatabases();
  const std::string deck = testing::readFile(testing::sourcePath("examples/cyclobutane.kl"));
  std::string fresh, listing;
  ASSERT_EQ(runDeck(deck, fresh), 0);
  const std::string good = testing::readFile("db-str.klv");

  KeepReadings keep;
  writeFile("db-str.klv", good.substr(0, good.find('\n') + 1) + "heading\n        01 01");
  EXPECT_NE(runDeck(deck, listing), 0);
  writeFile("db-str.klv", good);
  ASSERT_EQ(runDeck(deck, listing), 0);
  EXPECT_EQ(listing, fresh);
}

// Checked readings for the test's duration.
struct CheckedReadings {
  CheckedReadings() { keepCheckedDatabaseReadings(); }
  ~CheckedReadings() { keepDatabaseReadings(false); }
};

TEST(CheckedDatabaseReadings, ReplayedWhileTheTextIsUnchangedAndReadAgainWhenItChanges) {
  WorkDir dir;
  copyDatabases();
  const std::string deck = testing::readFile(testing::sourcePath("examples/cyclobutane.kl"));
  const std::string good = testing::readFile("db-atm.klv");
  // The alkane carbon's van der Waals radius from 1.930 to 1.990 A.
  std::string changed = good;
  const std::size_t at = changed.find("1.930");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 5, "1.990");
  std::string fresh, freshChanged, listing;
  ASSERT_EQ(runDeck(deck, fresh), 0);
  writeFile("db-atm.klv", changed);
  ASSERT_EQ(runDeck(deck, freshChanged), 0);
  ASSERT_NE(freshChanged, fresh);
  writeFile("db-atm.klv", good);

  CheckedReadings checked;
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(runDeck(deck, listing), 0);
    EXPECT_EQ(listing, fresh);
  }
  // A file changed between jobs is read again, and so is the original
  // once it is back.
  writeFile("db-atm.klv", changed);
  ASSERT_EQ(runDeck(deck, listing), 0);
  EXPECT_EQ(listing, freshChanged);
  writeFile("db-atm.klv", good);
  ASSERT_EQ(runDeck(deck, listing), 0);
  EXPECT_EQ(listing, fresh);
  // Every job still needs the files.
  removeDatabases();
  EXPECT_NE(runDeck(deck, listing), 0);
}

}  // namespace
}  // namespace korvel
