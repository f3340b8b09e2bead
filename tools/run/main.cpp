// korvel-run: runs every job of one or more decks, each in a directory of
// its own with the installed databases, in parallel or as a Slurm job
// array, and writes a summary of the results.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/version.h"
#include "run/runner.h"
#include "run/slurm.h"

namespace fs = std::filesystem;
using namespace korvel::tools;

namespace {

constexpr const char* kExamples = R"(
Examples:
  korvel-run butane.kl -o results
      every job of butane.kl; results/<deck>-<job>-<title>/ holds each job's
      listing (output.kl) and punch file (outxyz.kl); results/summary.csv
  korvel-run decks/*.kl -o results -j 8
      many decks, eight jobs at a time
  korvel-run big.kl -o results --slurm --chunk 20
      a Slurm job array of 20 jobs per task; waits and collects the results
  korvel-run big.kl -o results --slurm-script big.sbatch
      writes the batch script only; `sbatch big.sbatch` runs it, and its
      last task writes results/summary.csv

  korvel-run butane.kl -o results --resume
      again into the same results: only the jobs without a result run
      (not run, interrupted, or whose cards changed); --force runs all

Each of the -j workers runs job after job in process, the databases read
once. SIGTERM or SIGINT (Ctrl-C) is passed on to the workers; the summary
is written with their running jobs as signal-N and the jobs not started
as not-run. A worker that dies takes only its job with it (signal-N). Only one korvel-run at a time writes into a results
directory (lock file RESULTS/.korvel-run.lock); the summary lists this
run's jobs only.

Exit status: 0 every job ok, 1 some job failed, 2 the run could not start,
128+N stopped by signal N.)";

// Parses the command line, then takes one of four paths: a single Slurm array task (--slurm-task),
// writing a batch script only, submitting and waiting for a Slurm array, or running locally. It
// returns 0 when every job is ok, 1 when any failed, 2 on a parse or start error, and 128+N after
// signal N.
int run(int argc, char** argv) {
  CLI::App app{"korvel-run: runs the jobs of korvel decks and collects their results"};
  app.footer(kExamples);
  app.set_version_flag("--version", std::string("korvel-run ") + korvel::tools::kVersion);

  std::vector<std::string> decks;
  std::string results, params, korvelBinary, slurmScriptPath, planPath;
  // hardware_concurrency() may report 0 when unknown; the max keeps at least one worker.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // chunk 0 means no --chunk was given, so a default is chosen later; taskIndex -1 means no
  // --task-index was given.
  int chunk = 0, taskIndex = -1;
  bool slurm = false, force = false, resume = false;

  app.add_option("DECK", decks, "input decks (80-column cards, many jobs each)");
  app.add_option("-o,--output", results, "results directory (made when missing)");
  app.add_option("-j,--jobs", jobs, "jobs run at the same time (default: the number of cores)")
      ->check(CLI::PositiveNumber);
  app.add_option("--params", params,
                 "directory of the parameter databases (default: the installed ones)");
  app.add_option("--korvel", korvelBinary,
                 "run this korvel program once per job (default: korvel-run's own workers run the jobs)");
  auto* forceFlag = app.add_flag("--force", force, "replace job directories left by an earlier run");
  app.add_flag("--resume", resume,
               "run only the jobs without a result (not run, interrupted, or of changed cards); "
               "keep the others")
      ->excludes(forceFlag);
  auto* slurmFlag = app.add_flag("--slurm", slurm, "run the jobs as one Slurm job array and wait for it");
  app.add_option("--chunk", chunk, "jobs per Slurm array task (default: 10, more above 10000 jobs)")
      ->check(CLI::PositiveNumber);
  app.add_option("--slurm-script", slurmScriptPath,
                 "write the Slurm batch script to FILE instead of running");
  // The array tasks call korvel-run back with these.
  app.add_option("--slurm-task", planPath)->group("");
  // The empty group name hides both task options from --help.
  app.add_option("--task-index", taskIndex)->group("");
  (void)slurmFlag;

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error text; --help and --version give 0, and every
    // other parse error becomes status 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    // Array-task mode needs neither decks nor -o; the plan file holds everything the task needs.
    if (!planPath.empty()) {
      if (taskIndex < 0) throw std::runtime_error("--slurm-task needs --task-index (SLURM_ARRAY_TASK_ID)");
      runPlanTask(planPath, taskIndex);
      return 0;
    }
    if (decks.empty()) throw std::runtime_error("no deck given (korvel-run DECK... -o RESULTS)");
    if (results.empty()) throw std::runtime_error("no results directory given (-o RESULTS)");
    // Checked before any deck is read, so a misplaced --chunk changes nothing on disk.
    if (chunk != 0 && !slurm && slurmScriptPath.empty()) {
      throw std::runtime_error("--chunk applies to --slurm and --slurm-script only");
    }

    const std::string self = selfDirectory();
    // Without --korvel the jobs run on korvel-run's own workers.
    Installation inst{korvelBinary.empty() ? std::string() : findKorvel(korvelBinary, self),
                      findParams(params, self), korvelBinary.empty()};
    // --resume and --force exclude each other at parse time; with neither, planJobs refuses
    // existing job directories.
    std::vector<PlannedJob> planned = planJobs(
        decks, results, inst, force ? Existing::replace : resume ? Existing::resume : Existing::refuse, stderr);
    if (planned.empty()) throw std::runtime_error("the decks hold no jobs");

    // Progress draws one redrawn bar line on a terminal and plain lines otherwise, for example in
    // a Slurm log.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    std::vector<JobRecord> records;
    if (slurm || !slurmScriptPath.empty()) {
      // Default chunk: at least 10 jobs per task, or ceil(jobs/1000) above that. 5,000 jobs give
      // max(10, 5) = 10 per task; 25,000 jobs give (25000+999)/1000 = 25 per task.
      if (chunk == 0) chunk = std::max<int>(10, static_cast<int>((planned.size() + 999) / 1000));
      // Absolute, because the array tasks run from wherever Slurm starts them and read these paths
      // from the plan.
      const fs::path logDir = fs::absolute(results) / ".korvel-run";
      fs::create_directories(logDir);
      const std::string plan = (logDir / "plan.json").string();
      // The replace handler turns invalid UTF-8 into replacement characters instead of letting
      // dump throw.
      writeTextAtomically(plan, planToJson(planned, inst, results, chunk).dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
      const std::string script = slurmScriptPath.empty() ? (logDir / "array.sbatch").string()
                                                         : fs::absolute(slurmScriptPath).string();
      const std::size_t tasks = arrayTasks(planned.size(), chunk);
      writeTextAtomically(script, slurmScript((fs::path(self) / "korvel-run").string(), plan,
                                              logDir.string(), tasks, planned.size(), chunk));
      // Adds execute bits only; the other permission bits of the script stay as they were.
      fs::permissions(script, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
      // --slurm-script alone: the script and plan are written and nothing runs, so no summary is
      // written here.
      if (!slurm) {
        std::printf("wrote %s: %zu job(s) in %zu array task(s); submit it with: sbatch %s\n",
                    script.c_str(), planned.size(), tasks, script.c_str());
        return 0;
      }
      const std::string id = submitScript(script);
      std::fprintf(stderr, "korvel-run: submitted Slurm job %s (%zu task(s) of up to %d job(s))\n",
                   id.c_str(), tasks, chunk);
      Progress progress(planned.size(), stderr, terminal);
      // The same Progress display as local runs, fed from the array's results.
      records = waitForArray(id, planned, logDir.string(), progress);
      progress.end();
    } else {
      Progress progress(planned.size(), stderr, terminal);
      records = runLocal(planned, inst, jobs, progress);
      progress.end();
    }
    // Written before the exit status is chosen, so an interrupted run still leaves a summary with
    // its unfinished jobs.
    writeSummary(results, records);
    printSummary(records, stdout);
    std::printf("summary: %s\n", (fs::path(results) / kSummaryFile).string().c_str());
    // A stop signal takes precedence over job failures for the exit status; stdout is flushed
    // first so the summary table comes before the message.
    if (const int sig = interruptedBy()) {
      std::fflush(stdout);
      std::fprintf(stderr, "korvel-run: stopped by signal %d; `korvel-run --resume` runs the jobs left\n", sig);
      return 128 + sig;
    }
    // Any status other than "ok", including not-run and signal-N, makes the exit status 1.
    for (const auto& r : records) {
      if (r.status != "ok") return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "korvel-run: error: %s\n", e.what());
    return 2;
  }
}

}  // namespace

// All work, including every exit status, goes through run().
int main(int argc, char** argv) { return run(argc, argv); }
