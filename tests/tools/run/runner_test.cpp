// korvel-run: splitting decks into jobs, running them, and what the
// results directory and the summary say.
#include <gtest/gtest.h>

#include <filesystem>

#include "results/listing.h"
#include "results/records.h"
#include "run/runner.h"
#include "run/split.h"
#include "support/run_korvel.h"
#include "tools/support/tool_run.h"

namespace fs = std::filesystem;
using namespace korvel::tools;
using korvel::testing::exampleJob;
using korvel::testing::readFile;
using korvel::testing::runTool;
using korvel::testing::sourcePath;
using korvel::testing::TempDir;
using korvel::testing::writeText;

namespace {

const std::string kParams = sourcePath("params");

// Every example deck, one job each, in one deck.
std::vector<std::string> exampleNames() {
  std::vector<std::string> names;
  for (const auto& path : korvel::testing::exampleDecks()) names.push_back(fs::path(path).filename());
  return names;
}

std::string allExamples() {
  std::string deck;
  for (const auto& name : exampleNames()) deck += exampleJob(name);
  return deck + "\n";
}

}  // namespace

TEST(SplitDeck, EveryExampleBecomesOneJobWithExactlyItsCards) {
  TempDir dir;
  writeText(dir / "all.kl", allExamples());
  const auto jobs = splitDeck(dir / "all.kl", kParams);
  const auto names = exampleNames();
  ASSERT_EQ(jobs.size(), names.size());
  long record = 1;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(jobs[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(jobs[i].firstRecord, record);
    EXPECT_EQ(jobs[i].cards, exampleJob(names[i]) + "\n");
    EXPECT_TRUE(jobs[i].stage1Error.empty());
    record = jobs[i].lastRecord + 1;
  }
}

TEST(SplitDeck, EndsOfDecks) {
  struct Case {
    const char* what;
    std::string deck;
    std::size_t jobs;
  };
  const std::string butane = exampleJob("butane.kl");
  const Case cases[] = {
      {"empty deck", "", 0},
      {"blank card only", "\n", 0},
      {"no blank card at the end", butane, 1},
      {"cards after the blank card are not read", butane + "\n" + butane, 1},
      {"two jobs", butane + butane + "\n", 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeText(dir / "d.kl", c.deck);
    const auto jobs = splitDeck(dir / "d.kl", kParams);
    ASSERT_EQ(jobs.size(), c.jobs);
    for (const auto& j : jobs) EXPECT_EQ(j.cards, butane + "\n");
  }
}

TEST(SplitDeck, AJobThatStage1RefusesKeepsTheRestOfTheDeck) {
  std::string bad = exampleJob("propene.kl");
  // A letter in the atom count of the header card.
  bad.replace(61, 4, "  x9");
  const std::string deck = exampleJob("butane.kl") + bad + exampleJob("toluene.kl") + "\n";
  TempDir dir;
  writeText(dir / "d.kl", deck);
  const auto jobs = splitDeck(dir / "d.kl", kParams);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].stage1Error.empty());
  EXPECT_NE(jobs[1].stage1Error.find("record"), std::string::npos) << jobs[1].stage1Error;
  EXPECT_EQ(jobs[1].cards, bad + exampleJob("toluene.kl") + "\n\n");
}

TEST(SplitDeck, UnreadableDeckIsNamed) {
  try {
    splitDeck("/nonexistent/deck.kl", kParams);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/deck.kl"), std::string::npos);
  }
}

TEST(JobNames, FromDeckJobAndTitle) {
  EXPECT_EQ(jobDirName("butane-drive", 1, "N-BUTANE, C1-C2 (OPTION 1)"),
            "butane-drive-001-n-butane-c1-c2-option-1");
  EXPECT_EQ(jobDirName("My Deck", 12, ""), "my-deck-012");
  EXPECT_EQ(jobDirName("", 1000, "  ***  "), "deck-1000");
  EXPECT_LE(jobDirName("d", 1, std::string(200, 'A')).size(), 50u);
}

TEST(Outcomes, StatusAndMessageFromTheRun) {
  struct Case {
    int exitCode, signal;
    std::string errors;
    std::vector<std::string> listed;
    std::string status, message;
  };
  const Case cases[] = {
      {0, 0, "", {}, "ok", ""},
      {0, 0, "", {"* * * * * ERROR - ANGLE 1 2 3 9 DOES NOT EXIST"}, "error",
       "* * * * * ERROR - ANGLE 1 2 3 9 DOES NOT EXIST"},
      {2, 0, "banner\nkorvel: read error\n\n", {}, "read-error", "korvel: read error"},
      {3, 0, "korvel: too many atoms", {}, "capacity", "korvel: too many atoms"},
      {4, 0, "", {"* * * * * ERROR - TOTAL MASS"}, "stop", "* * * * * ERROR - TOTAL MASS"},
      {5, 0, "korvel: internal error: x", {}, "internal-error", "korvel: internal error: x"},
      {7, 0, "", {}, "exit-7", ""},
      {-1, 9, "", {}, "signal-9", "killed by signal 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Outcome o = classify(c.exitCode, c.signal, c.errors, c.listed);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.message, c.message);
  }
  EXPECT_EQ(toDeckRecord("korvel: read error in \"input_temp.kl\", record 3: bad", "my.kl", 40),
            "korvel: read error in \"my.kl\", record 42: bad");
}

// The runner splits and runs jobs on their own; every job must still come
// out as it does in one run of the whole deck.
TEST(KorvelRun, SameEnergiesAsOneRunOfTheWholeDeck) {
  TempDir dir;
  const std::string deck = allExamples();
  writeText(dir / "all.kl", deck);
  const auto whole = korvel::testing::runKorvel(deck);
  ASSERT_EQ(whole.status, 0) << whole.errors;
  const auto listed = parseListing(whole.file("output.kl"));
  ASSERT_EQ(listed.size(), exampleNames().size());
  fs::remove_all(whole.dir);

  const auto r = runTool(KORVEL_RUN_BINARY, {"all.kl", "-o", "res", "-j", "2"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), listed.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].dir);
    EXPECT_EQ(records[i].status, "ok");
    EXPECT_EQ(records[i].job, static_cast<int>(i) + 1);
    EXPECT_EQ(records[i].title, listed[i].title);
    ASSERT_TRUE(records[i].initialEnergy && listed[i].initial);
    EXPECT_EQ(*records[i].initialEnergy, listed[i].initial->total);
    ASSERT_FALSE(listed[i].finals.empty());
    ASSERT_TRUE(records[i].finalEnergy);
    EXPECT_EQ(*records[i].finalEnergy, listed[i].finals.back().energy->total);
    EXPECT_EQ(records[i].points, static_cast<int>(listed[i].finals.size()));
    // The job's directory holds its own files and nothing of the databases.
    const fs::path job = dir / ("res/" + records[i].dir);
    for (const char* f : {"output.kl", "outxyz.kl", "input_temp.kl", "result.json"}) {
      EXPECT_TRUE(fs::exists(job / f)) << f;
    }
    EXPECT_FALSE(fs::exists(job / "db-atm.klv"));
    EXPECT_FALSE(fs::exists(job / "unit12.kl"));
  }
  const std::string csv = readFile(dir / "res/summary.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "deck,job,title,status,initial_energy,final_energy,seconds,message,estimated");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(records.size()) + 1);
}

TEST(KorvelRun, FailedJobsAreReportedAndTheOthersGoOn) {
  TempDir dir;
  // Deck a: a driven dihedral the molecule lacks ends that job with an
  // error line (status 0 from korvel). Deck b: an ordinary job, then one
  // whose coordinate card cannot be read.
  std::string drive = exampleJob("butane-drive.kl");
  const auto lastCard = drive.rfind('\n', drive.size() - 2) + 1;
  drive.replace(lastCard, 20, "    5    1    4   12");
  writeText(dir / "a.kl", drive + "\n");
  std::string bad = exampleJob("propene.kl");
  const auto coords = bad.find('\n', bad.find('\n', bad.find('\n') + 1) + 1) + 1;
  bad.replace(coords + 3, 1, "Q");
  writeText(dir / "b.kl", exampleJob("butane.kl") + bad + "\n");

  const auto r = runTool(KORVEL_RUN_BINARY, {"a.kl", "b.kl", "-o", "res", "-j", "2"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].status, "error");
  EXPECT_NE(records[0].message.find("DOES NOT EXIST"), std::string::npos) << records[0].message;
  EXPECT_FALSE(records[0].finalEnergy);
  EXPECT_EQ(records[1].status, "ok");
  EXPECT_EQ(records[2].status, "read-error");
  // The record is the one of the user's deck, not of the job's own deck.
  const std::string butane = exampleJob("butane.kl");
  const long record = std::count(butane.begin(), butane.end(), '\n') +
                      std::count(bad.begin(), bad.begin() + static_cast<long>(coords), '\n') + 1;
  EXPECT_NE(records[2].message.find("\"b.kl\", record " + std::to_string(record)), std::string::npos)
      << records[2].message;
  EXPECT_NE(r.err.find("read-error"), std::string::npos);
  EXPECT_NE(r.out.find("3 job(s), 2 failed"), std::string::npos) << r.out;
}

TEST(KorvelRun, MapEntryOfTheJobIsCopiedIntoItsDirectory) {
  TempDir dir;
  writeText(dir / "two.kl", exampleJob("butane.kl") + exampleJob("propene.kl") + "\n");
  writeText(dir / "two.kl.map.json", R"({"version": 1, "deck": "two.kl", "jobs": [
      {"job": 2, "title": "propene", "source": "propene.smi", "record": 1, "conformer": 1,
       "smiles": "C=CC", "atoms": [], "bonds": [], "drive": []}]})");
  const auto r = runTool(KORVEL_RUN_BINARY, {"two.kl", "-o", "res"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / ("res/" + records[0].dir + "/map.json")));
  const auto map = nlohmann::json::parse(readFile(dir / ("res/" + records[1].dir + "/map.json")));
  EXPECT_EQ(map.at("smiles"), "C=CC");
  EXPECT_EQ(map.at("job"), 2);
}

TEST(KorvelRun, RefusalsLeaveTheResultsAsTheyWere) {
  TempDir dir;
  writeText(dir / "b.kl", exampleJob("butane.kl") + "\n");
  fs::create_directories(dir / "partial");
  for (const auto& db : kDatabaseFiles) {
    if (db != "db-tor4.zp4") fs::copy_file(kParams + "/" + db, dir / ("partial/" + db));
  }
  ASSERT_EQ(runTool(KORVEL_RUN_BINARY, {"b.kl", "-o", "res"}, dir.path()).status, 0);
  const std::string before = readFile(dir / "res/summary.csv");

  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"missing.kl", "-o", "res2"}, "missing.kl"},
      {{"b.kl"}, "-o RESULTS"},
      {{"-o", "res2"}, "no deck"},
      {{"b.kl", "-o", "res2", "--params", "partial"}, "db-tor4.zp4"},
      {{"b.kl", "-o", "res2", "--params", "nowhere"}, "nowhere"},
      {{"b.kl", "-o", "res2", "--korvel", "b.kl"}, "b.kl"},
      {{"b.kl", "-o", "res"}, "--force"},
      {{"b.kl", "-o", "res2", "--chunk", "3"}, "--chunk"},
      {{"b.kl", "-o", "res2", "-j", "0"}, "jobs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto r = runTool(KORVEL_RUN_BINARY, c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "res2"));
  EXPECT_EQ(readFile(dir / "res/summary.csv"), before);
  // --force replaces the job's directory.
  EXPECT_EQ(runTool(KORVEL_RUN_BINARY, {"b.kl", "-o", "res", "--force"}, dir.path()).status, 0);
}

TEST(KorvelRun, HelpAndVersion) {
  const auto help = runTool(KORVEL_RUN_BINARY, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  EXPECT_NE(help.out.find("--slurm-script"), std::string::npos);
  EXPECT_EQ(help.out.find("--task-index"), std::string::npos);
  const auto version = runTool(KORVEL_RUN_BINARY, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("korvel-run "), std::string::npos);
}

TEST(KorvelRun, ASecondRunIntoTheSameResultsAddsToTheSummary) {
  TempDir dir;
  writeText(dir / "b.kl", exampleJob("butane.kl") + "\n");
  writeText(dir / "a.kl", exampleJob("propene.kl") + "\n");
  ASSERT_EQ(runTool(KORVEL_RUN_BINARY, {"b.kl", "-o", "res"}, dir.path()).status, 0);
  ASSERT_EQ(runTool(KORVEL_RUN_BINARY, {"a.kl", "-o", "res"}, dir.path()).status, 0);
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].deck, "b.kl");
  EXPECT_EQ(records[1].deck, "a.kl");
  EXPECT_LT(records[0].order, records[1].order);
  const std::string csv = readFile(dir / "res/summary.csv");
  EXPECT_LT(csv.find("b.kl,1,"), csv.find("a.kl,1,")) << csv;
}
