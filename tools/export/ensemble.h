#pragma once
// Conformer ensembles: the minimized conformers of one molecule reduced to
// the distinct ones within an energy window of the lowest, with their
// Boltzmann populations. Shared by korvel-export (--ensemble) and the
// Python module.
#include <cstdio>
#include <string>
#include <vector>

#include "export/records.h"

namespace RDKit {
class ROMol;
}

namespace korvel::tools {

struct EnsembleOptions {
  // Two conformers are one when the heavy-atom RMSD after the best
  // alignment over the molecule's symmetry-equivalent atom orders is below
  // this (A); the one of lower energy is kept.
  double rmsd = 0.3;
  // Conformers more than this above the lowest are left out (kcal/mol).
  double window = 6.0;
  // Temperature of the populations (K).
  double temperature = 298.15;
};

// A kept conformer.
struct EnsembleMember {
  int index = 0;           // position in the conformers given
  double energy = 0;       // steric energy, kcal/mol
  double relative = 0;     // above the lowest, kcal/mol
  double population = 0;   // Boltzmann fraction among the kept conformers
  int duplicates = 0;      // conformers given that were the same as this one
};

// The molar gas constant in kcal/(mol K) (CODATA 2018: 8.314462618 J/(mol K)
// over 4184 J/kcal).
inline constexpr double kGasConstantKcal = 8.314462618 / 4184.0;

// Boltzmann fractions of energies (kcal/mol) at temperature t (K).
std::vector<double> boltzmannPopulations(const std::vector<double>& energies, double t);

// The ensemble of conformers confIds of mol (same atoms, each minimized)
// with their energies, sorted by energy. Throws std::invalid_argument on
// options that make no ensemble (a negative threshold, a temperature not
// above zero) or when the counts differ.
std::vector<EnsembleMember> selectEnsemble(const RDKit::ROMol& mol, const std::vector<int>& confIds,
                                           const std::vector<double>& energies, const EnsembleOptions& options);

// korvel-export's ensembles: the undriven records grouped by molecule (the
// deck and, from the prep map, the input record the conformers were
// embedded from; else the deck and the title without its " conf k"), each
// group reduced by selectEnsemble, written as one SDF with the groups in
// run order and each group's conformers by energy, with the properties
// ENSEMBLE_RANK, ENSEMBLE_SIZE, RELATIVE_ENERGY_KCAL, BOLTZMANN_POPULATION,
// ENSEMBLE_TEMPERATURE_K and ENSEMBLE_DUPLICATES. Driven records and
// unminimized geometries are left out with a note on `log`.
std::string ensembleSdf(const std::vector<ExportRecord>& records, const std::string& resultsDir,
                        const EnsembleOptions& options, std::FILE* log);

}  // namespace korvel::tools
