/*
 * Builds, submits and watches a Slurm job array for a planned run. arrayTasks sizes the array from
 * the job count and chunk, and slurmScript writes a shell script whose array tasks each re-run
 * this program with --slurm-task, the plan path and their task index. submitScript hands the
 * script to sbatch and returns the numeric job id. waitForArray then polls the job directories for
 * results and squeue for the array's state, feeding the counts to Progress, and returns one record
 * per planned job in plan order.
 */
#include "run/slurm.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/text.h"

namespace fs = std::filesystem;

namespace korvel::tools {

namespace {

// Wraps the text in single quotes; each embedded quote closes the quoting, adds an escaped quote
// and reopens it, so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

struct Captured {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs the command through the shell with standard error merged into the output; status is the
// exit code only when the shell exited normally, and stays -1 if popen fails or the shell is
// killed.
Captured capture(const std::string& command) {
  Captured c;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return c;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) c.output.append(buf, n);
  const int rc = ::pclose(p);
  c.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return c;
}

}  // namespace

std::size_t arrayTasks(std::size_t jobs, int chunk) {
  // A chunk below 1 counts as 1, and the division rounds up: 10 jobs in chunks of 3 give 4 tasks.
  const std::size_t c = static_cast<std::size_t>(chunk < 1 ? 1 : chunk);
  return (jobs + c - 1) / c;
}

std::string slurmScript(const std::string& self, const std::string& planPath,
                        const std::string& logDir, std::size_t tasks, std::size_t jobs, int chunk) {
  std::string s;
  s += "#!/bin/sh\n";
  s += "# korvel-run: " + std::to_string(jobs) + " job(s), " + std::to_string(chunk) +
       " per array task. Submit with: sbatch " + "<this file>\n";
  s += "# Each task runs its jobs one after another in their directories and\n";
  s += "# the last task to finish writes summary.csv.\n";
  s += "#SBATCH --job-name=korvel-run\n";
  // Task indices run from 0 to tasks-1; zero tasks still yield the range 0-0.
  s += "#SBATCH --array=0-" + std::to_string(tasks == 0 ? 0 : tasks - 1) + "\n";
  s += "#SBATCH --ntasks=1\n";
  s += "#SBATCH --cpus-per-task=1\n";
  s += "#SBATCH --output=" + (fs::path(logDir) / "slurm-%A_%a.out").string() + "\n";
  // The task id is double-quoted so the shell expands it when each array task starts, not when the
  // script is written.
  s += "exec " + shellQuote(self) + " --slurm-task " + shellQuote(planPath) +
       " --task-index \"$SLURM_ARRAY_TASK_ID\"\n";
  return s;
}

std::string submitScript(const std::string& scriptPath) {
  const Captured c = capture("sbatch --parsable " + shellQuote(scriptPath));
  if (c.status != 0) {
    const std::string said = trim(c.output);
    throw std::runtime_error("sbatch refused the job array" + (said.empty() ? std::string(" (is Slurm installed?)") : ": " + said));
  }
  // --parsable prints "jobid" or "jobid;cluster".
  std::string id = trim(c.output);
  // The id is taken from the last output line, then cut at ';' to drop any cluster name, and must
  // be all digits.
  const auto nl = id.rfind('\n');
  if (nl != std::string::npos) id = id.substr(nl + 1);
  id = id.substr(0, id.find(';'));
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("sbatch gave no job id: " + trim(c.output));
  }
  return id;
}

std::vector<JobRecord> waitForArray(const std::string& jobId, const std::vector<PlannedJob>& jobs,
                                    const std::string& logDir, Progress& progress) {
  using namespace std::chrono;
  auto lastQueueAnswer = steady_clock::now();
  for (;;) {
    // Each pass recounts from the result files; a record that throws on reading counts as not yet
    // done.
    std::size_t done = 0, failed = 0;
    for (const auto& p : jobs) {
      std::optional<JobRecord> r;
      try {
        r = readJobRecord(p.path);
      } catch (const std::exception&) {
      }
      if (!r) continue;
      ++done;
      if (r->status != "ok") ++failed;
    }
    if (done == jobs.size()) {
      progress.update(done, failed, "");
      break;
    }
    const Captured q = capture("squeue -h -j " + jobId + " -o %T");
    std::string states = trim(q.output);
    // An exit of 0 with no output, or an "Invalid job id" error, means the array has left the
    // queue; other squeue failures are tolerated until five minutes pass without an answer.
    if (q.status == 0) {
      lastQueueAnswer = steady_clock::now();
      if (states.empty()) {
        progress.update(done, failed, "");
        break;  // the array has left the queue
      }
    } else if (q.output.find("Invalid job id") != std::string::npos) {
      progress.update(done, failed, "");
      break;
    } else if (steady_clock::now() - lastQueueAnswer > minutes(5)) {
      throw std::runtime_error("squeue has not answered for 5 minutes: " + trim(q.output));
    }
    const std::size_t pending = static_cast<std::size_t>(std::count(states.begin(), states.end(), '\n')) + 1;
    progress.update(done, failed, "Slurm job " + jobId + (q.status == 0 ? ", " + std::to_string(pending) + " task line(s) queued" : ""));
    std::this_thread::sleep_for(milliseconds(500));
  }

  std::vector<JobRecord> out;
  for (const auto& p : jobs) {
    std::optional<JobRecord> r;
    try {
      r = readJobRecord(p.path);
    } catch (const std::exception&) {
    }
    // A job whose task left no readable result becomes not-run, keeping its planned record.
    if (!r) {
      JobRecord missing = p.record;
      missing.status = "not-run";
      missing.message = "its Slurm task left no result; see the task logs in " + logDir;
      r = missing;
    }
    out.push_back(*r);
  }
  return out;
}

}  // namespace korvel::tools
