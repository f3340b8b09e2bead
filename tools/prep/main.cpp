// korvel-prep: molecules in (SMILES, .smi, SDF/MOL, XYZ), a korvel deck and
// its map file out.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include "../run/runner.h"
#include "deck.h"
#include "estimate.h"
#include "model/state.h"
#include "readers.h"
#include "stage1.h"
#include "typing.h"
#include "version.h"

namespace {

using namespace korvel::prep;

// The examples are shown as the help footer, below the option list.
const char* const kExamples = R"(
Examples:
  korvel-prep --smiles 'CC(C)=CC' --title '2-methyl-2-butene' -o methylbutene.kl
  korvel-prep molecules.sdf -o molecules.kl
  korvel-prep --smiles CCCC --title butane --drive 1,2,3,4:60:180:10 -o scan.kl
  korvel-prep --smiles C1CCCCC1 --conformers 5 --seed 7 -o cyclohexane.kl
  korvel-prep ethylbenzene.xyz --electrostatics off --initial-only -o ethylbenzene.kl
  korvel-prep --params ~/myparams --smiles 'c1ccncc1' --title pyridine -o pyridine.kl

Inputs go out in the order given, one job per molecule (per conformer for
SMILES). Atom numbers of --drive count every atom of the input molecule,
hydrogens included, from 1. Next to DECK, DECK.map.json maps deck atoms back
to the input. Constants the databases lack are estimated by the generic
rules (generic-rules.txt beside the databases), written as the job's own
constant cards and listed in the map ("estimated"). Exit status: 0 every molecule written, 1 some molecule refused
(the others are written), 2 a usage error or an input that cannot be opened.)";

// Exit status 2 is reserved for usage errors and unopenable inputs.
int usageError(const std::string& message) {
  std::cerr << "korvel-prep: error: " << message << "\nRun 'korvel-prep --help' for usage.\n";
  return 2;
}

// The title of conformer k of n: the molecule's title with " conf k",
// shortened so that both fit the 60 columns of the header card.
std::string conformerTitle(std::string title, int k, int n) {
  // A single conformer keeps its title unchanged, with no suffix.
  if (n <= 1) return title;
  const std::string suffix = " conf " + std::to_string(k);
  while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) title.pop_back();
  if (title.size() + suffix.size() > 60) title.resize(60 - suffix.size());
  return title + suffix;
}

// What stage 1 reports that cards cannot mend, as a refusal.
void refuseReport(const Molecule& m, const Stage1Report& r, const std::string& when) {
  const std::string stage = "korvel's stage 1" + (when.empty() ? "" : " " + when);
  // A stop is reported before errors, and only the first error is named.
  if (!r.stop.empty()) throw PrepError(m.where() + ": " + stage + " stops: " + r.stop);
  if (!r.errors.empty()) throw PrepError(m.where() + ": " + stage + " reports: " + r.errors.front());
}

// The estimated constant cards of one job: korvel's own stage 1 names
// what the databases lack, the rules estimate it, and stage 1 runs again
// on the job with its cards to prove that nothing is missing any more.
// Refuses a molecule whose cards would not fit korvel's tables.
ConstantCards constantsFor(const Molecule& m, const std::vector<int>& types, const JobOptions& options,
                           const Stage1& stage1, const Rules& rules, std::set<int>& outOfPlaneKeys) {
  // Both stage 1 runs see a deck with no driver card. The final job, built by the caller with the
  // full options, keeps the drives.
  JobOptions plain = options;  // the driver card is read after the constants
  plain.drive.reset();
  plain.drive2.reset();
  // This deck has no constant cards. Stage 1 then reports everything the databases lack for this
  // molecule.
  const Job job = buildJob(m, types, plain);
  // The trailing blank card ends korvel's run after this one job, as at the end of the full deck.
  const Stage1Report first = stage1.run(job.cards + "\n");
  refuseReport(m, first, "");
  ConstantCards cards = estimateConstants(first.missing, m, job.deckToInput, types, rules, stage1.facts());
  // With nothing estimated, the capacity checks and the second stage 1 run are skipped.
  if (cards.empty()) return cards;

  const DatabaseFacts& f = stage1.facts();
  // The database's own entries plus the new ones must fit the table size.
  auto room = [&](const char* what, int database, int added, int capacity) {
    if (database + added > capacity)
      throw PrepError(m.where() + ": needs " + std::to_string(added) + " estimated " + what +
                      " constants, but korvel's table of " + std::to_string(capacity) + " entries holds " +
                      std::to_string(database) + " from the databases");
  };
  room("torsion", f.torsions, cards.newTorsions, korvel::kMaxTorsionTypes);
  room("4-ring torsion", f.torsions4, cards.newTorsions4, korvel::kMaxRingTorsionTypes);
  room("bending", f.bends, cards.newBends, korvel::kMaxBendTypes);
  room("4-ring bending", f.bends4, cards.newBends4, korvel::kMaxRingBendTypes);
  room("3-ring bending", f.bends3, cards.newBends3, korvel::kMaxRingBendTypes);
  room("stretching", f.stretches, cards.newStretches, korvel::kMaxStretchTypes);
  // Out-of-plane cards stay in korvel's table for the rest of the deck. Distinct keys are
  // therefore counted over every earlier job plus this one.
  std::set<int> keys = outOfPlaneKeys;
  keys.insert(cards.outOfPlaneKeys.begin(), cards.outOfPlaneKeys.end());
  room("out-of-plane (over the whole deck)", f.outOfPlane, static_cast<int>(keys.size()), korvel::kMaxOutOfPlane);

  // The second run proves that the estimated cards cover every missing key.
  const Job checked = buildJob(m, types, plain, &cards);
  const Stage1Report second = stage1.run(checked.cards + "\n");
  refuseReport(m, second, "with the estimated constants");
  if (!second.missing.empty())
    throw PrepError(m.where() + ": korvel still lacks constants after the estimated cards (" +
                    std::to_string(second.missing.size()) + " keys); this is a fault of korvel-prep");
  // The caller's key set changes only after every check has passed, so a refused molecule adds no
  // keys.
  outOfPlaneKeys = keys;
  return cards;
}

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// RDKit 2022.09's XYZ reader does not free the molecule it was building
// when a line cannot be read; the refusal is ours to report, the leak is
// theirs.
extern "C" const char* __lsan_default_suppressions() { return "leak:XYZDataStreamToMol\n"; }
#endif

int main(int argc, char** argv) {
  CLI::App app{"korvel-prep: molecules in (SMILES, .smi, SDF/MOL V2000 and V3000, XYZ), a korvel deck out.\n"
               "Hydrogens are made explicit, SMILES are embedded in 3D (RDKit ETKDG) and every atom\n"
               "gets a korvel type, or the molecule is refused naming the atom.",
               "korvel-prep"};
  app.footer(kExamples);
  std::vector<std::string> files, smiles, titles;
  std::string deckPath, electrostatics = "dipoles", drive, drive2, params;
  int print = 2, conformers = 1, seed = 42, driverOption = 1;
  bool initialOnly = false;
  auto* filesOpt = app.add_option("FILE", files, "input files: .sdf/.mol (V2000 or V3000, several molecules), .xyz (several frames), .smi (SMILES and title a line)");
  auto* smilesOpt = app.add_option("--smiles", smiles, "a molecule as SMILES (repeatable)")->allow_extra_args(false);
  auto* titleOpt = app.add_option("--title", titles, "title of the --smiles before it (60 columns)")->allow_extra_args(false);
  app.add_option("-o,--output", deckPath, "the deck to write; the map goes to DECK.map.json")->required();
  app.add_option("--print", print, "print option of the header card, 0-4 (default 2: full tables)")->check(CLI::Range(0, 4));
  app.add_flag("--initial-only", initialOnly, "only the initial geometry and energy (no minimization)");
  app.add_option("--electrostatics", electrostatics, "bond dipoles (default), Gasteiger atom charges, or none")
      ->check(CLI::IsMember({"dipoles", "charges", "off"}));
  app.add_option("--conformers", conformers, "conformers embedded per SMILES, one job each (default 1)")->check(CLI::Range(1, 1000));
  app.add_option("--seed", seed, "seed of the ETKDG embedding (default 42)")->check(CLI::Range(0, 2147483647));
  auto* driveOpt = app.add_option("--drive", drive, "drive a dihedral: A,B,C,D:START:END:STEP (input atom numbers from 1, degrees)");
  auto* drive2Opt = app.add_option("--drive2", drive2, "a second driven dihedral, same form (a grid with the first)");
  auto* optionOpt = app.add_option("--driver-option", driverOption, "1 restrain only (default), 2 also turn the group rigidly")
                        ->check(CLI::IsMember({1, 2}));
  app.add_option("--params", params, "directory of the databases and generic-rules.txt (default: the installed share/korvel/params, else the source tree's params/)");
  app.set_version_flag("--version", std::string("korvel-prep ") + korvel::tools::kVersion);
  // Help and version exit with 0. Any other parse error is a usage error with exit 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "korvel-prep " << korvel::tools::kVersion << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }

  // Inputs in command-line order; each --title belongs to the --smiles
  // just before it.
  struct Input {
    std::string file, smiles, title;
    bool titled = false;
  };
  std::vector<Input> inputs;
  std::size_t nf = 0, ns = 0, nt = 0;
  // parse_order lists each occurrence of an option in command-line order. The counters pair each
  // occurrence with its next value, and this rebuilds the interleaving of files and SMILES.
  for (const CLI::Option* o : app.parse_order()) {
    if (o == filesOpt && nf < files.size()) inputs.push_back({files[nf++], "", "", false});
    if (o == smilesOpt && ns < smiles.size()) inputs.push_back({"", smiles[ns++], "", false});
    if (o == titleOpt && nt < titles.size()) {
      // A --title that comes first, or after a file, has no SMILES to name.
      if (inputs.empty() || !inputs.back().file.empty())
        return usageError("--title '" + titles[nt] + "' must follow the --smiles it names");
      if (inputs.back().titled) return usageError("two --title options for the SMILES '" + inputs.back().smiles + "'");
      inputs.back().title = titles[nt++];
      inputs.back().titled = true;
    }
  }
  if (inputs.empty()) return usageError("no molecules: give input files or --smiles");
  // Both checks test whether the option was given, not its value, so "--driver-option 1" without
  // --drive is still refused.
  if (!drive2Opt->empty() && driveOpt->empty()) return usageError("--drive2 needs --drive");
  if (!optionOpt->empty() && driveOpt->empty()) return usageError("--driver-option needs --drive");

  JobOptions jobOptions;
  jobOptions.print = print;
  jobOptions.initialOnly = initialOnly;
  jobOptions.electrostatics = electrostatics == "off"       ? Electrostatics::Off
                              : electrostatics == "charges" ? Electrostatics::Charges
                                                            : Electrostatics::Dipoles;
  jobOptions.driverOption = driverOption;
  try {
    if (!driveOpt->empty()) jobOptions.drive = parseDrive(drive, "--drive");
    if (!drive2Opt->empty()) jobOptions.drive2 = parseDrive(drive2, "--drive2");
  } catch (const PrepError& e) {
    return usageError(e.what());
  }
  if (jobOptions.drive && jobOptions.drive2) {
    // Two driven dihedrals about one bond fix the same rotation twice.
    const auto& a = jobOptions.drive->atoms;
    const auto& b = jobOptions.drive2->atoms;
    // Both dihedrals share the same central pair, in either direction.
    if ((a[1] == b[1] && a[2] == b[2]) || (a[1] == b[2] && a[2] == b[1])) {
      return usageError("--drive and --drive2 both turn the bond " + std::to_string(a[1]) + "-" +
                        std::to_string(a[2]) + "; the second dihedral must be about another bond");
    }
  }
  // The deck and its map must not overwrite an input.
  for (const std::string& out : {deckPath, deckPath + ".map.json"}) {
    // Outputs that already exist are matched by equivalent. Ones not yet written are matched by
    // their weakly canonical paths. Errors in either test are ignored rather than refused.
    std::error_code ec;
    const auto outPath = std::filesystem::weakly_canonical(out, ec);
    for (const auto& f : files) {
      std::error_code ec2;
      if (std::filesystem::equivalent(out, f, ec2) || (!ec && outPath == std::filesystem::weakly_canonical(f, ec2))) {
        return usageError("-o " + deckPath + ": " + out + " is the input file '" + f + "'; name another deck");
      }
    }
  }
  // korvel's stage 1 on the databases finds the constants each job lacks;
  // the generic rules estimate them.
  std::unique_ptr<Stage1> stage1;
  Rules rules;
  try {
    // A missing params directory, an unreadable rule file or a failed Stage1 construction all exit
    // with 2 before any molecule is read.
    const std::string paramsDir = korvel::tools::findParams(params, korvel::tools::selfDirectory());
    rules = readRules((std::filesystem::path(paramsDir) / "generic-rules.txt").string());
    stage1 = std::make_unique<Stage1>(paramsDir);
  } catch (const std::exception& e) {
    std::cerr << "korvel-prep: error: " << e.what() << "\n";
    return 2;
  }
  ReadOptions readOptions;
  readOptions.conformers = conformers;
  readOptions.seed = seed;
  // Gasteiger charges are computed while reading only when the charges mode is chosen.
  readOptions.charges = jobOptions.electrostatics == Electrostatics::Charges;

  std::vector<Record> records;
  try {
    // SMILES inputs are numbered from 1, separately from files.
    int smilesRecord = 0;
    for (const Input& in : inputs) {
      if (!in.file.empty()) {
        auto r = readFile(in.file, readOptions);
        // An empty file is warned about but not refused; the other inputs still go out.
        if (r.empty()) std::cerr << "korvel-prep: warning: " << in.file << ": no molecules in the file\n";
        records.insert(records.end(), r.begin(), r.end());
      } else {
        records.push_back(readSmiles(in.smiles, in.title, ++smilesRecord, readOptions));
      }
    }
  } catch (const PrepError& e) {
    std::cerr << "korvel-prep: error: " << e.what() << "\n";
    return 2;
  }

  std::string deck;
  korvel::tools::DeckMap map;
  map.deck = std::filesystem::path(deckPath).filename().string();
  std::vector<std::string> skipped;
  int molecules = 0;
  // Out-of-plane cards stay in korvel's table for the rest of the run.
  std::set<int> outOfPlaneKeys;
  for (Record& r : records) {
    for (const auto& note : r.notes) std::cerr << "korvel-prep: note: " << note << "\n";
    if (!r.error.empty()) {
      std::cerr << "korvel-prep: refused: " << r.error << "\n";
      // The list of skipped molecules names each one by its error text up to the first colon.
      skipped.push_back(r.error.substr(0, r.error.find(':')));
      continue;
    }
    try {
      std::vector<korvel::prep::Job> jobs;
      // Types come from the first conformer and serve for all of them, since conformers share
      // atoms.
      const auto types = assignTypes(r.conformers.front());
      // Working on a copy keeps each molecule all-or-nothing. If any conformer is refused, none of
      // its jobs or out-of-plane keys reach the deck.
      std::set<int> newKeys = outOfPlaneKeys;
      for (Molecule& m : r.conformers) {
        m.title = conformerTitle(m.title, m.conformer, static_cast<int>(r.conformers.size()));
        const ConstantCards constants = constantsFor(m, types, jobOptions, *stage1, rules, newKeys);
        jobs.push_back(buildJob(m, types, jobOptions, &constants));
        jobs.back().map.estimated = constants.estimated;
      }
      outOfPlaneKeys = newKeys;
      ++molecules;
      for (auto& job : jobs) {
        deck += job.cards;
        // Jobs are numbered from 1 across the whole deck, in the order written.
        job.map.job = static_cast<int>(map.jobs.size()) + 1;
        map.jobs.push_back(std::move(job.map));
      }
    } catch (const PrepError& e) {
      const std::string message = e.what();
      std::cerr << "korvel-prep: refused: " << message << "\n";
      skipped.push_back(r.conformers.front().where());
    }
  }
  // If every molecule was refused, nothing is written and the exit status is 1.
  if (map.jobs.empty()) {
    std::cerr << "korvel-prep: no molecule could be prepared; " << deckPath << " not written\n";
    return 1;
  }
  // A blank card after the last job ends korvel's run.
  deck += "\n";
  const std::string mapPath = deckPath + ".map.json";
  // Each through a temporary file renamed into place: a full disk leaves
  // the old deck and map whole, never a deck cut mid-card.
  try {
    // The deck is written first. A failed map write then leaves a new deck beside an old map,
    // which the message below names.
    korvel::tools::writeOutputFile(deckPath, deck);
  } catch (const std::exception& e) {
    std::cerr << "korvel-prep: error: " << e.what() << "; the deck is not written\n";
    return 2;
  }
  try {
    // The map is dumped with a one-space indent. Invalid UTF-8, for example in a title, is
    // replaced rather than throwing.
    korvel::tools::writeOutputFile(
        mapPath, korvel::tools::toJson(map).dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  } catch (const std::exception& e) {
    std::cerr << "korvel-prep: error: " << e.what() << "; the deck " << deckPath
              << " is written but its map is not (korvel-export refuses an old map)\n";
    return 2;
  }
  std::cout << "korvel-prep: wrote " << map.jobs.size() << " job(s) for " << molecules << " molecule(s) to "
            << deckPath << " (map: " << mapPath << ")\n";
  // Any skipped molecule makes the exit status 1, even though the deck and map were written.
  if (!skipped.empty()) {
    std::cout << "korvel-prep: skipped " << skipped.size() << " molecule(s):\n";
    for (const auto& s : skipped) std::cout << "  " << s << "\n";
    return 1;
  }
  return 0;
}
