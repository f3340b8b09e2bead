// korvel-export: the results of korvel-run in the formats other programs
// read: SDF, XYZ and PDB molecules, and driver scans as CSV and SVG.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "common/version.h"
#include "export/ensemble.h"
#include "export/molecules.h"
#include "export/records.h"
#include "export/scan.h"

namespace fs = std::filesystem;
using namespace korvel::tools;

namespace {

constexpr const char* kExamples = R"(
Every job of the results is one record, a driven job one record per point.

Examples:
  korvel-export results -o final.sdf -o scan.svg
      the format from each file's extension
  korvel-export results -f sdf -o final.sdf
      final coordinates, bond orders (from the prep map, else single bonds
      from the listing) and the steric energy terms as SDF properties
  korvel-export results -f xyz -o frames.xyz      multi-frame XYZ
  korvel-export results -f pdb -o final.pdb
  korvel-export results -f csv -o scan.csv
      angle(s), final steric energy and every term, one line per record
  korvel-export results -f svg -o scan.svg
      energy against angle (a heat map for two driven dihedrals)
  korvel-export results/butane-001-n-butane -f sdf -o one.sdf
      one job's directory
  korvel-export results -f sdf -o all.sdf --include-unminimized
      also the start geometry of jobs that failed or ended on an error
      (KORVEL_GEOMETRY=initial, "[not minimized]" in the title)
  korvel-export results --ensemble -o conformers.sdf --rmsd 0.3 --window 6
      the conformers of each molecule (korvel-prep --conformers N): the
      distinct ones (heavy-atom RMSD after symmetry-aware alignment) within
      the energy window of the lowest, by energy, with their Boltzmann
      populations (--temperature, K) as SDF properties

Only minimized geometries are written: a job that failed, ended on an error
(such as missing constants), whose listing is cut short or whose driven scan
lacks points is left out with a note, and the count says how many. A job
whose map (map.json) does not describe its listed atoms is refused.
The output is written through a temporary file renamed over it; a FIFO or
a device (-o /dev/stdout) is written as it is, a symbolic link is followed.)";

int run(int argc, char** argv) {
  CLI::App app{"korvel-export: exports korvel-run results as SDF, XYZ, PDB, CSV or SVG"};
  app.footer(kExamples);
  app.set_version_flag("--version", std::string("korvel-export ") + korvel::tools::kVersion);
  std::string results, format;
  std::vector<std::string> outputs;
  app.add_option("RESULTS", results, "results directory of korvel-run (or one job's directory)")->required();
  app.add_option("-f,--format", format, "output format (default: from each output's extension)")
      ->check(CLI::IsMember({"sdf", "xyz", "pdb", "csv", "svg"}));
  app.add_option("-o,--output", outputs, "output file ('-' for standard output); repeatable, e.g. -o final.sdf -o scan.svg")
      ->required()
      ->allow_extra_args(false)
      ->take_all();
  bool includeUnminimized = false;
  app.add_flag("--include-unminimized", includeUnminimized,
               "also write the start geometry of jobs without a minimized one, marked initial");
  bool ensemble = false;
  EnsembleOptions ensembleOptions;
  app.add_flag("--ensemble", ensemble,
               "SDF outputs hold each molecule's conformer ensemble: distinct conformers, by energy, with populations");
  app.add_option("--rmsd", ensembleOptions.rmsd, "ensemble: conformers closer than this heavy-atom RMSD are one (A, default 0.3)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--window", ensembleOptions.window, "ensemble: energy window above the lowest (kcal/mol, default 6)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--temperature", ensembleOptions.temperature, "ensemble: temperature of the populations (K, default 298.15)")
      ->check(CLI::PositiveNumber);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    if (!fs::is_directory(results)) throw std::runtime_error("'" + results + "' is not a directory");
    const Collected collected = collectRecords(results, stderr, includeUnminimized);
    const auto& records = collected.records;
    if (records.empty()) {
      throw std::runtime_error("'" + results + "' holds no job with a minimized geometry to export" +
                               (collected.skipped > 0 ? " (" + std::to_string(collected.skipped) +
                                                            " job(s) left out; see the notes above)"
                                                      : std::string()));
    }
    // Each output's format: -f, else its extension.
    std::vector<std::string> formats;
    for (const auto& output : outputs) {
      std::string f = format;
      if (f.empty()) {
        f = fs::path(output).extension().string();
        if (!f.empty()) f = f.substr(1);
        for (auto& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (f != "sdf" && f != "xyz" && f != "pdb" && f != "csv" && f != "svg") {
          throw std::runtime_error("-o " + output + ": give the format with -f (sdf, xyz, pdb, csv or svg)");
        }
      }
      formats.push_back(f);
    }
    // Every text is made before any file is written, so that a refusal
    // (no driven points for a plot) leaves every output as it was.
    std::vector<std::string> texts;
    for (const auto& f : formats) {
      if (f == "csv") {
        texts.push_back(scanCsv(records));
      } else if (f == "svg") {
        texts.push_back(scanSvg(records));
      } else if (ensemble) {
        if (f != "sdf") throw std::runtime_error("--ensemble writes SDF; -o names a " + f + " file");
        texts.push_back(ensembleSdf(records, results, ensembleOptions, stderr));
      } else {
        const MoleculeFormat m = f == "sdf" ? MoleculeFormat::sdf : f == "xyz" ? MoleculeFormat::xyz : MoleculeFormat::pdb;
        texts.push_back(writeMolecules(records, m, stderr));
      }
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const std::string& output = outputs[k];
      if (output == "-") {
        writeStandardOutput(texts[k]);
      } else {
        writeOutputFile(output, texts[k]);
      }
      std::fprintf(stderr, "korvel-export: %zu record(s) written to %s, %zu job(s) left out\n", records.size(),
                   output == "-" ? "standard output" : output.c_str(), collected.skipped);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "korvel-export: error: %s\n", e.what());
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
