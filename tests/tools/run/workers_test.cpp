// korvel-run's workers: many jobs in one process each, every job's files
// exactly those korvel alone writes for it, and a worker that dies taking
// only its own job with it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "format/run_files.h"
#include "results/records.h"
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

// The decks of the golden listings, in their list's order.
std::vector<std::string> goldenDecks() {
  std::vector<std::string> decks;
  std::ifstream list(sourcePath("tests/golden/decks.txt"));
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line[0] != '#') decks.push_back(sourcePath(line));
  }
  return decks;
}

std::string withCoordinateCard(std::string job, int card, int column, const std::string& text) {
  std::size_t at = 0;
  for (int k = 0; k < card; ++k) at = job.find('\n', at) + 1;
  job.replace(at + static_cast<std::size_t>(column), text.size(), text);
  return job;
}


// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return out;
}

}  // namespace

// Every golden deck as one job of one deck, with a job that stage 1
// refuses (a letter in a coordinate card) and one that stops on two atoms
// at one place among them, run by two workers: each job's run files and
// console are byte for byte those of korvel run alone on the job's cards,
// and a refused or stopped job ends only itself.
TEST(Workers, EveryJobWritesExactlyWhatKorvelAloneWrites) {
  std::vector<std::string> jobs;
  for (const auto& deck : goldenDecks()) jobs.push_back(korvel::testing::deckCards(deck));
  const std::string butane = exampleJob("butane.kl");
  const std::string unreadable = withCoordinateCard(butane, 5, 3, "Q");
  // Atom 2 where atom 1 is.
  const std::string stopped = withCoordinateCard(butane, 5, 40, "0.00000");
  jobs.insert(jobs.begin() + 1, unreadable);
  jobs.insert(jobs.begin() + 3, stopped);
  std::string deck;
  for (const auto& j : jobs) deck += j;

  TempDir dir;
  writeText(dir / "all.kl", deck + "\n");
  const auto run = runTool(KORVEL_RUN_BINARY, {"all.kl", "-o", "res", "-j", "2"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), jobs.size());

  std::set<std::string> statuses;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const JobRecord& r = records[i];
    SCOPED_TRACE(r.dir);
    statuses.insert(r.status);
    const fs::path job = dir / ("res/" + r.dir);
    EXPECT_EQ(readFile(job / korvel::kDeckFile), jobs[i] + "\n");
    const auto alone = korvel::testing::runKorvel(readFile(job / korvel::kDeckFile));
    EXPECT_EQ(r.exitCode, alone.status);
    EXPECT_EQ(r.status, i == 1 ? "read-error" : i == 3 ? "stop" : "ok") << r.message;
    for (const char* f : {korvel::kListingFile, korvel::kPunchFile, korvel::kCoordFile, korvel::kErrorFile}) {
      ASSERT_EQ(fs::exists(job / f), alone.exists(f)) << f;
      if (alone.exists(f)) {
        EXPECT_TRUE(readFile(job / f) == alone.file(f)) << f << " differs";
      }
    }
    EXPECT_EQ(readFile(job / "console.txt"), alone.console);
    EXPECT_EQ(fs::exists(job / "errors.txt") ? readFile(job / "errors.txt") : "", alone.errors);
    // Nothing else is left in the job's directory: no databases, no
    // scratch file.
    for (const auto& e : fs::directory_iterator(job)) {
      const std::string name = e.path().filename();
      EXPECT_TRUE(name == korvel::kDeckFile || name == korvel::kListingFile || name == korvel::kPunchFile ||
                  name == korvel::kCoordFile || name == korvel::kErrorFile || name == "console.txt" ||
                  name == "errors.txt" || name == kResultFile)
          << name;
    }
    fs::remove_all(alone.dir);
  }
  EXPECT_EQ(statuses, (std::set<std::string>{"ok", "read-error", "stop"}));

  // A korvel process per job (--korvel) gives the same results.
  const auto spawned = runTool(KORVEL_RUN_BINARY, {"all.kl", "-o", "res2", "-j", "2", "--korvel", KORVEL_BINARY},
                               dir.path());
  EXPECT_EQ(spawned.status, 1) << spawned.err;
  const auto again = readResults(dir / "res2");
  ASSERT_EQ(again.size(), records.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    SCOPED_TRACE(again[i].dir);
    EXPECT_EQ(again[i].status, records[i].status);
    EXPECT_EQ(again[i].message, records[i].message);
    EXPECT_EQ(again[i].finalEnergy, records[i].finalEnergy);
    EXPECT_EQ(readFile(dir / ("res2/" + again[i].dir + "/output.kl")),
              readFile(dir / ("res/" + records[i].dir + "/output.kl")));
  }
}

// A worker killed in the middle of a job: that job is reported as
// signal-9, a new worker runs the rest, and --resume then runs only the
// killed job again.
TEST(Workers, AKilledWorkerLosesOnlyItsJob) {
  TempDir dir;
  const int jobs = 30;
  std::string deck;
  for (int k = 0; k < jobs; ++k) deck += exampleJob("butane-drive.kl");
  writeText(dir / "d.kl", deck + "\n");
  const pid_t run = korvel::testing::spawnTool(KORVEL_RUN_BINARY, {"d.kl", "-o", "res", "-j", "1"}, dir.path());
  ASSERT_GT(run, 0);

  // A job under way: its console is open, its result not yet written.
  const fs::path res = dir / "res";
  pid_t victim = 0;
  for (int wait = 0; wait < 6000 && victim == 0; ++wait) {
    std::size_t done = 0;
    bool running = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(res, ec)) {
      const bool result = fs::exists(e.path() / kResultFile);
      done += result ? 1 : 0;
      running = running || (!result && fs::exists(e.path() / "console.txt"));
    }
    if (done >= 2 && running) {
      const auto workers = childrenOf(run);
      if (workers.size() == 1) victim = workers.front();
    }
    if (victim == 0) ::usleep(2000);
  }
  ASSERT_GT(victim, 0) << "no worker found under way";
  ASSERT_EQ(::kill(victim, SIGKILL), 0);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(run, &wstatus, 0), run);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);

  const auto records = readResults(dir / "res");
  ASSERT_EQ(records.size(), static_cast<std::size_t>(jobs));
  std::size_t killed = 0;
  for (const auto& r : records) {
    if (r.status == "signal-9") {
      ++killed;
      EXPECT_EQ(r.message, "killed by signal 9");
    } else {
      EXPECT_EQ(r.status, "ok") << r.dir;
    }
  }
  EXPECT_EQ(killed, 1u);
  const std::string csv = readFile(dir / "res/summary.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), jobs + 1);

  const auto resumed = runTool(KORVEL_RUN_BINARY, {"d.kl", "-o", "res", "--resume"}, dir.path());
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  // One line of progress: the killed job's.
  std::size_t lines = 0;
  for (auto at = resumed.err.find("korvel-run: ["); at != std::string::npos; at = resumed.err.find("korvel-run: [", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << resumed.err;
  for (const auto& r : readResults(dir / "res")) EXPECT_EQ(r.status, "ok") << r.dir;
}
