// korvel-run: splitting decks into jobs, running them, and what the
// results directory and the summary say.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "format/run_files.h"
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

TEST(SplitDeck, AJobThatStage1RefusesKeepsItsOwnCardsAndTheNextJobsRun) {
  // A letter in the atom count of the header card; a letter in the
  // middle of a coordinate card.
  std::string badHeader = exampleJob("propene.kl");
  badHeader.replace(61, 4, "  x9");
  std::string badAtom = exampleJob("toluene.kl");
  const auto coords = badAtom.find('\n', badAtom.find('\n', badAtom.find('\n') + 1) + 1) + 1;
  badAtom.replace(coords + 3, 1, "Q");
  const std::vector<std::string> parts = {exampleJob("butane.kl"), badHeader, exampleJob("toluene.kl"), badAtom,
                                          exampleJob("propene.kl")};
  std::string deck;
  for (const auto& p : parts) deck += p;
  TempDir dir;
  writeText(dir / "d.kl", deck + "\n");
  const auto jobs = splitDeck(dir / "d.kl", kParams);
  ASSERT_EQ(jobs.size(), parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(jobs[k].number, static_cast<int>(k) + 1);
    EXPECT_EQ(jobs[k].cards, parts[k] + "\n");
    EXPECT_EQ(jobs[k].stage1Error.empty(), k != 1 && k != 3) << jobs[k].stage1Error;
  }
  EXPECT_NE(jobs[1].stage1Error.find("record"), std::string::npos) << jobs[1].stage1Error;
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
      {143, 0, "", {}, "signal-15", "stopped by signal 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Outcome o = classify(c.exitCode, c.signal, c.errors, c.listed);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.message, c.message);
  }
  EXPECT_EQ(toDeckRecord("korvel: read error in \"input_temp.kl\", record 3: bad", "my.kl", 40),
            "korvel: read error in \"my.kl\", record 42: bad");
  EXPECT_EQ(toDeckRecord("korvel: unexpected end of file in \"input_temp.kl\" after record 5", "my.kl", 40),
            "korvel: unexpected end of file in \"my.kl\" after record 44");
  EXPECT_EQ(toDeckRecord("korvel: \"input_temp.kl\" is empty", "my.kl", 40), "korvel: \"my.kl\" is empty");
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
  for (const std::string db : korvel::kDatabaseFiles) {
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

TEST(KorvelRun, ASecondRunSummarisesOnlyItsOwnDecks) {
  TempDir dir;
  writeText(dir / "b.kl", exampleJob("butane.kl") + "\n");
  writeText(dir / "a.kl", exampleJob("propene.kl") + "\n");
  ASSERT_EQ(runTool(KORVEL_RUN_BINARY, {"b.kl", "-o", "res"}, dir.path()).status, 0);
  ASSERT_EQ(runTool(KORVEL_RUN_BINARY, {"a.kl", "-o", "res"}, dir.path()).status, 0);
  // Both job directories stay, in run order; the summary is the second
  // run's, without the first run's job.
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].deck, "b.kl");
  EXPECT_EQ(records[1].deck, "a.kl");
  EXPECT_LT(records[0].order, records[1].order);
  const std::string csv = readFile(dir / "res/summary.csv");
  EXPECT_NE(csv.find("a.kl,1,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("b.kl,1,"), std::string::npos) << csv;
}

// Job 2 of 4 refused in stage 1 (a letter in a coordinate card): it fails
// alone, naming the user's deck and record, and jobs 3 and 4 run.
TEST(KorvelRun, AJobRefusedInStage1DoesNotSwallowTheNextJobs) {
  TempDir dir;
  std::string bad = exampleJob("propene.kl");
  const auto coords = bad.find('\n', bad.find('\n', bad.find('\n') + 1) + 1) + 1;
  bad.replace(coords + 3, 1, "Q");
  const std::string butane = exampleJob("butane.kl");
  writeText(dir / "d.kl", butane + bad + exampleJob("toluene.kl") + exampleJob("propene.kl") + "\n");
  const auto r = runTool(KORVEL_RUN_BINARY, {"d.kl", "-o", "res", "-j", "2"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), 4u);
  const char* statuses[] = {"ok", "read-error", "ok", "ok"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(records[static_cast<std::size_t>(k)].job, k + 1);
    EXPECT_EQ(records[static_cast<std::size_t>(k)].status, statuses[k]) << records[static_cast<std::size_t>(k)].message;
  }
  EXPECT_EQ(records[2].title, "TOLUENE");
  const long record = std::count(butane.begin(), butane.end(), '\n') +
                      std::count(bad.begin(), bad.begin() + static_cast<long>(coords), '\n') + 1;
  EXPECT_NE(records[1].message.find("\"d.kl\", record " + std::to_string(record)), std::string::npos)
      << records[1].message;
  EXPECT_EQ(records[1].message.find("input_temp"), std::string::npos);
  const std::string csv = readFile(dir / "res/summary.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
}

// A title that is not UTF-8 keeps its job's row; the directory name and
// the summary carry no stray bytes.
TEST(KorvelRun, ATitleThatIsNotUtf8KeepsItsRow) {
  TempDir dir;
  std::string deck = exampleJob("butane.kl");
  deck.replace(0, 12, "caf\xe9 \xff\x01tane ");
  writeText(dir / "t.kl", deck + "\n");
  const auto r = runTool(KORVEL_RUN_BINARY, {"t.kl", "-o", "res"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, "ok");
  EXPECT_EQ(records[0].title.substr(0, 12), "caf? ??tane ");
  EXPECT_EQ(records[0].dir.substr(0, 12), "t-001-caf-ta");
  const std::string csv = readFile(dir / "res/summary.csv");
  EXPECT_NE(csv.find("t.kl,1,caf? ??tane"), std::string::npos) << csv;
}

namespace {

std::size_t countResults(const fs::path& res) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(res, ec)) n += fs::exists(e.path() / "result.json") ? 1 : 0;
  return n;
}

}  // namespace

// SIGTERM mid-run: the running korvel is stopped and waited for, the
// summary lists every job (signal-15, not-run), the status is 128+15;
// --resume then runs only the jobs without a result.
TEST(KorvelRun, ASignalWritesTheSummaryAndResumeRunsTheRest) {
  TempDir dir;
  const int jobs = 40;
  std::string deck;
  for (int k = 0; k < jobs; ++k) deck += exampleJob("butane-drive.kl");
  writeText(dir / "s.kl", deck + "\n");
  const pid_t pid = korvel::testing::spawnTool(KORVEL_RUN_BINARY, {"s.kl", "-o", "res", "-j", "1"}, dir.path());
  ASSERT_GT(pid, 0);
  const fs::path res = dir / "res";
  for (int wait = 0; wait < 6000 && countResults(res) < 2; ++wait) ::usleep(10000);
  ASSERT_GE(countResults(res), 2u);
  ::kill(pid, SIGTERM);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM);

  const auto rows = readFile(dir / "res/summary.csv");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), jobs + 1);
  EXPECT_NE(rows.find(",not-run,"), std::string::npos) << rows;
  const auto before = readResults(dir / "res");
  std::size_t ok = 0;
  for (const auto& r : before) {
    EXPECT_TRUE(r.status == "ok" || r.status == "signal-15") << r.status;
    ok += r.status == "ok" ? 1 : 0;
  }
  ASSERT_GE(ok, 2u);
  ASSERT_LT(before.size(), static_cast<std::size_t>(jobs));
  const auto kept = fs::last_write_time(res / before[0].dir / "output.kl");

  // Not again without --resume or --force; a second run at the same time
  // is refused by the lock.
  const auto again = runTool(KORVEL_RUN_BINARY, {"s.kl", "-o", "res"}, dir.path());
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("--resume"), std::string::npos) << again.err;
  {
    const int fd = ::open((res / ".korvel-run.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto locked = runTool(KORVEL_RUN_BINARY, {"s.kl", "-o", "res", "--resume"}, dir.path());
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.err.find("in use by another korvel-run"), std::string::npos) << locked.err;
    EXPECT_NE(locked.err.find(".korvel-run.lock"), std::string::npos) << locked.err;
    ::close(fd);
  }

  const auto resumed = runTool(KORVEL_RUN_BINARY, {"s.kl", "-o", "res", "--resume", "-j", "2"}, dir.path());
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  const auto after = readResults(dir / "res");
  ASSERT_EQ(after.size(), static_cast<std::size_t>(jobs));
  for (const auto& r : after) EXPECT_EQ(r.status, "ok") << r.dir;
  EXPECT_EQ(fs::last_write_time(res / before[0].dir / "output.kl"), kept);
  EXPECT_NE(resumed.out.find(std::to_string(jobs) + " job(s), 0 failed"), std::string::npos) << resumed.out;
  // --resume with nothing left to run changes nothing.
  EXPECT_EQ(runTool(KORVEL_RUN_BINARY, {"s.kl", "-o", "res", "--resume"}, dir.path()).status, 0);
  EXPECT_EQ(fs::last_write_time(res / before[0].dir / "output.kl"), kept);
}
