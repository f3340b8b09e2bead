#pragma once
// The records an export writes: one per job, or one per driven point,
// each with its geometry, bonds and steric energy terms.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "results/listing.h"
#include "results/records.h"

namespace korvel::tools {

struct ExportRecord {
  std::string name;   // the job's directory name
  std::string deck;
  int job = 0;
  std::string title;
  int point = 1;      // 1-based driven point (1 for an undriven job)
  bool finalGeometry = true;  // false: the initial geometry of a job that ended after stage 1
  std::vector<DrivenAngle> fixed;
  std::vector<ListedAtom> atoms;
  EnergyTerms energy;
  std::optional<JobMap> map;  // the prep map, when it fits the listed atoms
};

// What an export takes from a results directory.
struct Collected {
  std::vector<ExportRecord> records;
  std::size_t skipped = 0;  // jobs left out (no minimized geometry)
};

// Every job (or driven point) of a results directory, in run order; a
// directory holding a listing itself is read as one job. Only minimized
// geometries are taken: a job that failed or ended on an error, a listing
// cut short and a driven scan missing points are left out with a note on
// `log`, unless `includeUnminimized` asks for what the job has (its start
// geometry, marked initial, or the points it finished). A job asked for
// its initial energy only gives its initial geometry. Throws
// std::runtime_error naming the file when something cannot be read, and
// naming the job when its map does not describe its listed atoms (a map
// of another deck).
Collected collectRecords(const std::string& resultsDir, std::FILE* log, bool includeUnminimized = false);

// The bonds of a record: from the map with their orders, else single bonds
// from the listing's bonded-atom table. Pairs are 1-based atom numbers.
struct ExportBond {
  int a = 0, b = 0;
  double order = 1;
};
std::vector<ExportBond> recordBonds(const ExportRecord& r);
// The element of each atom: the map's, else the listed symbol.
std::vector<std::string> recordElements(const ExportRecord& r);

// "1-2-3-4"
std::string dihedralName(const DrivenAngle& d);

}  // namespace korvel::tools
