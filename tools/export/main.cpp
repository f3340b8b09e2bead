// korvel-export: the results of korvel-run in the formats other programs
// read: SDF, XYZ and PDB molecules, and driver scans as CSV and SVG.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "export/molecules.h"
#include "export/records.h"
#include "export/scan.h"

namespace fs = std::filesystem;
using namespace korvel::tools;

namespace {

constexpr const char* kExamples = R"(
Every job of the results is one record, a driven job one record per point.

Examples:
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
      one job's directory)";

int run(int argc, char** argv) {
  CLI::App app{"korvel-export: exports korvel-run results as SDF, XYZ, PDB, CSV or SVG"};
  app.footer(kExamples);
  app.set_version_flag("--version", std::string("korvel-export ") + KORVEL_TOOLS_VERSION);
  std::string results, format, output;
  app.add_option("RESULTS", results, "results directory of korvel-run (or one job's directory)")->required();
  app.add_option("-f,--format", format, "output format")
      ->required()
      ->check(CLI::IsMember({"sdf", "xyz", "pdb", "csv", "svg"}));
  app.add_option("-o,--output", output, "output file ('-' for standard output)")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    if (!fs::is_directory(results)) throw std::runtime_error("'" + results + "' is not a directory");
    const auto records = collectRecords(results, stderr);
    if (records.empty()) throw std::runtime_error("'" + results + "' holds no job with a geometry to export");
    std::string text;
    if (format == "csv") {
      text = scanCsv(records);
    } else if (format == "svg") {
      text = scanSvg(records);
    } else {
      const MoleculeFormat f = format == "sdf" ? MoleculeFormat::sdf
                               : format == "xyz" ? MoleculeFormat::xyz
                                                 : MoleculeFormat::pdb;
      text = writeMolecules(records, f, stderr);
    }
    if (output == "-") {
      std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
      writeTextAtomically(output, text);
      std::fprintf(stderr, "korvel-export: %zu record(s) written to %s\n", records.size(), output.c_str());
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
