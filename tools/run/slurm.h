#pragma once
// Cluster runs: the jobs of a plan as one Slurm job array, one array task
// per chunk of jobs, each task running `korvel-run --slurm-task`.
#include <cstddef>
#include <string>
#include <vector>

#include "run/runner.h"

namespace korvel::tools {

// Array tasks for n jobs in chunks of `chunk`.
std::size_t arrayTasks(std::size_t jobs, int chunk);

// The batch script of a plan: an array of `tasks` tasks, each running its
// chunk with `self` (korvel-run), Slurm's output under logDir.
std::string slurmScript(const std::string& self, const std::string& planPath,
                        const std::string& logDir, std::size_t tasks, std::size_t jobs, int chunk);

// Submits a script with sbatch; returns the job id. Throws with sbatch's
// own message when it refuses.
std::string submitScript(const std::string& scriptPath);

// Waits until the array has left the queue, drawing progress from the
// results the tasks write; then returns every job's record, a job without
// one marked as not run.
std::vector<JobRecord> waitForArray(const std::string& jobId, const std::vector<PlannedJob>& jobs,
                                    const std::string& logDir, Progress& progress);

}  // namespace korvel::tools
