#pragma once
// Reads what a korvel run left: the geometry and steric energy reports of
// the listing "output.kl". The runner takes the energies for its summary,
// the exports take the final coordinates, bonded atoms and energy terms of
// every job and every driven point.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::tools {

// One steric energy summary ("INITIAL/FINAL STERIC ENERGY IS" and its
// term lines), in kcal/mol; the terms add up to the total as printed. A field the listing printed as asterisks reads
// as NaN.
struct EnergyTerms {
  double total = 0;
  double compression = 0;
  double bending = 0;
  double stretchBend = 0;
  double vdw14 = 0;
  double vdwOther = 0;
  double torsional = 0;
  // The dipole or charge interaction energy, when the job computed one.
  std::optional<double> electrostatic;
  std::string electrostaticKind;  // "dipole" or "charge"
  // Every term the summary printed, by its key in korvel's term registry
  // (energy/term_registry.h: "compression", ..., "electrostatic"); the
  // fields above are the same figures by name.
  std::map<std::string, double> terms;
};

// One line of a coordinate table.
struct ListedAtom {
  std::string symbol;  // as printed, blanks removed ("C", "H", "CL")
  int type = 0;
  double x = 0, y = 0, z = 0;
  std::vector<int> bonded;  // atom numbers from the bonded-atom table
};

// A driven dihedral of a point: "FIXED 0  a- b- c- d = angle DEG".
// An atom number printed as asterisks (above 99) reads as 0.
struct DrivenAngle {
  std::array<int, 4> atoms{};
  double angle = 0;
};

// A final report: the geometry after a minimization (one per job, one per
// driven point) with its steric energy.
struct FinalReport {
  std::vector<DrivenAngle> fixed;
  std::vector<ListedAtom> atoms;
  std::optional<EnergyTerms> energy;  // absent when the listing ends early
};

// One job of a listing.
struct ListedJob {
  std::string title;
  std::optional<EnergyTerms> initial;
  // The initial coordinates joined with the atomic bond table, when both
  // were printed for the same atoms (a job that ends after stage 1 has no
  // other geometry).
  std::vector<ListedAtom> initialAtoms;
  std::vector<FinalReport> finals;
  // "* * * * * ERROR - ..." and data-error lines, without carriage control.
  std::vector<std::string> errors;
};

// Splits a listing into its jobs. Each job starts at its stage-1 heading.
std::vector<ListedJob> parseListing(const std::string& text);

// Reads a listing file; throws std::runtime_error naming the file when it
// cannot be read.
std::vector<ListedJob> readListing(const std::string& path);

}  // namespace korvel::tools
