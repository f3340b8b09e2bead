#pragma once
// Runs korvel on the jobs of one or more decks, each job in a directory of
// its own under the results directory, and gathers their results.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/records.h"

namespace korvel::tools {

struct Installation {
  std::string korvel;      // the korvel binary (--korvel), when jobs are not run in process
  std::string params;      // the directory of the databases
  bool inProcess = true;   // jobs run on korvel-run's own workers, not as korvel processes
};

// A job planned for running: its record (order, deck, job, title, dir)
// and where its directory is.
struct PlannedJob {
  JobRecord record;
  std::string path;      // absolute path of the job's directory
  long firstRecord = 1;  // deck record of the job's header card
  bool done = false;     // --resume: the job's result is in place already
};

// What to do with the job directories an earlier run left.
enum class Existing {
  refuse,   // an existing job directory is an error
  replace,  // --force: every job runs again
  resume,   // --resume: only the jobs without a result run
};

// A directory name for a job: deck stem, job number and title, lower
// case letters, digits and dashes ("butane-drive-001-n-butane-c1-c2").
std::string slug(const std::string& text, std::size_t maxLength);
std::string jobDirName(const std::string& deckStem, int job, const std::string& title);

// The directory of the databases: the given one, else the installed
// share/korvel/params beside the binary's bin/, else the source tree's.
// Throws std::runtime_error naming a missing database.
std::string findParams(const std::string& given, const std::string& selfDir);
// The korvel binary: the given one, else korvel beside this program, else
// the one of the build. Throws std::runtime_error when none is found.
std::string findKorvel(const std::string& given, const std::string& selfDir);
// Directory of the running program.
std::string selfDirectory();

// Splits the decks and makes the job directories (input_temp.kl, map.json)
// under resultsDir. An existing job directory is an error, replaced, or
// with --resume kept when it holds a result of the same cards (a job
// interrupted, not run or of other cards runs again). Warnings (a deck
// without jobs) go to `log`. Locks the results directory first (see
// lockResults).
std::vector<PlannedJob> planJobs(const std::vector<std::string>& decks,
                                 const std::string& resultsDir, const Installation& inst,
                                 Existing existing, std::FILE* log);

// Takes the lock file ".korvel-run.lock" of a results directory (made
// when missing) for the rest of the process, so that two runs never write
// into one directory; throws naming the directory, the lock file and the
// process holding it.
void lockResults(const std::string& resultsDir);

// Text with every byte that is not part of valid UTF-8 replaced by '?'.
std::string validUtf8(const std::string& text);

// Runs one planned job in its directory and writes its result.json.
JobRecord runJob(const PlannedJob& job, const Installation& inst);

// Reads every database in paramsDir once and keeps the readings for the
// jobs this process and its workers run from now on, so that no job reads
// or links them again. False when one cannot be read: each job then reads
// them through links in its directory and meets the error as korvel does.
bool keepDatabases(const std::string& paramsDir);

// What a korvel run's status, console and listing say about a job.
struct Outcome {
  std::string status;
  std::string message;
};
Outcome classify(int exitCode, int signal, const std::string& errors,
                 const std::vector<std::string>& listingErrors);
// Rewrites "input_temp.kl", record N in a message of korvel's to the
// user's deck and the record there.
std::string toDeckRecord(const std::string& message, const std::string& deck, long firstRecord);

// Jobs done, failed, elapsed and time left: a bar redrawn in place on a
// terminal, one line per finished job otherwise.
class Progress {
 public:
  Progress(std::size_t total, std::FILE* out, bool terminal);
  void finished(const JobRecord& r);
  // Counts only (the Slurm progress line).
  void update(std::size_t done, std::size_t failed, const std::string& note);
  void end();

 private:
  void draw(const std::string& note);
  std::size_t total_, done_ = 0, failed_ = 0;
  std::FILE* out_;
  bool terminal_;
  double start_;
};

// Runs the jobs on `workers` worker processes, each running job after job
// in process (or, with Installation::korvel, a korvel process per job),
// reporting progress; jobs marked done keep their record. A worker that
// dies takes only its job with it (signal-N) and is replaced. SIGTERM,
// SIGINT and SIGHUP are passed on to the workers, whose jobs stop at a
// record boundary and end as signal-N; the jobs not started stay not-run.
// interruptedBy() then names the signal.
std::vector<JobRecord> runLocal(const std::vector<PlannedJob>& jobs, const Installation& inst,
                                int workers, Progress& progress);
int interruptedBy();

// The plan of a run as a file, for the array tasks of a cluster run.
nlohmann::json planToJson(const std::vector<PlannedJob>& jobs, const Installation& inst,
                          const std::string& resultsDir, int chunk);
// Runs the chunk `task` of a plan file; returns the number of failed jobs.
// When every job of the plan has its result, writes the summary.
int runPlanTask(const std::string& planPath, int task);

// summary.csv of a run: its jobs, in run order. Directories of earlier
// runs of other decks stay, but are not summarised.
void writeSummary(const std::string& resultsDir, const std::vector<JobRecord>& records);
// The table of a run's jobs.
void printSummary(const std::vector<JobRecord>& records, std::FILE* out);

}  // namespace korvel::tools
