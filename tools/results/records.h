#pragma once
// What korvel-run leaves in a results directory and korvel-export reads:
// one directory per job holding the run files, "result.json" (the job's
// line of the summary) and "map.json" (the prep map's entry of the job,
// when the deck had one), and "summary.csv" over all jobs.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The file helpers its users have always reached through this header.
#include "common/files.h"
#include "common/map.h"
#include "common/text.h"

namespace korvel::tools {

inline constexpr const char* kResultFile = "result.json";
inline constexpr const char* kMapFile = "map.json";
inline constexpr const char* kSummaryFile = "summary.csv";

struct JobRecord {
  int order = 0;            // position of the job in the whole run
  std::string deck;         // the deck as named on the command line
  int job = 0;              // 1-based job number in the deck
  std::string title;
  std::string dir;          // the job's directory name under the results
  std::string status;       // "ok" or the failure
  int exitCode = 0;         // korvel's exit status (-1: did not end normally)
  std::optional<double> initialEnergy;
  std::optional<double> finalEnergy;
  double seconds = 0;
  std::string message;
  int points = 0;           // final reports: 1 per job, one per driven point
  std::optional<int> estimated;  // constants estimated by korvel-prep (from map.json; none without a map)
};

nlohmann::json toJson(const JobRecord& r);
// Throws std::runtime_error naming `where` when a field is missing or of
// the wrong kind.
JobRecord jobRecordFromJson(const nlohmann::json& j, const std::string& where);

// Writes dir/result.json through a temporary file, so that a reader (the
// Slurm progress line) never sees half a record.
void writeJobRecord(const std::string& dir, const JobRecord& r);
std::optional<JobRecord> readJobRecord(const std::string& dir);

// Every job directory of a results directory, in run order.
std::vector<JobRecord> readResults(const std::string& resultsDir);

// The summary with the columns
// deck,job,title,status,initial_energy,final_energy,seconds,message,estimated.
std::string summaryCsv(const std::vector<JobRecord>& records);
std::string csvField(const std::string& text);


// The entry of job `job` in the map next to a deck (DECK.map.json), or
// nothing when the deck has no map. A map that cannot be read throws
// std::runtime_error naming it.
std::optional<nlohmann::json> deckMapEntry(const std::string& deckPath, int job);

}  // namespace korvel::tools
