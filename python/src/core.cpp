// korvel._core: korvel run in process on RDKit molecules. The Python part
// of the package (korvel/__init__.py) turns rdkit.Chem.Mol objects into
// their binary pickles and back; this module reads the pickles with
// RDKit's C++ library, types the molecule and writes its deck with
// korvel-prep's code, runs korvel's stages on it with the run files in
// memory, and reads the listing back with the tools' listing parser.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <GraphMol/Conformer.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolPickler.h>
#include <GraphMol/PartialCharges/GasteigerCharges.h>
#include <GraphMol/ROMol.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <RDGeneral/versions.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "deck.h"
#include "estimate.h"
#include "readers.h"
#include "export/ensemble.h"
#include "format/files.h"
#include "main/run.h"
#include "model/run_end.h"
#include "model/state.h"
#include "results/listing.h"
#include "stage1.h"
#include "typing.h"

namespace py = pybind11;
namespace fs = std::filesystem;
using namespace korvel;
using namespace korvel::prep;

namespace {

// korvel's stages keep their databases and parameter work areas in
// process-wide state (the kept database readings, korvel-prep's stage-1
// tables): one run at a time in this process.
std::mutex& runLock() {
  static std::mutex m;
  return m;
}

// The databases of one parameter directory, read once and kept, with the
// generic rules that estimate what they lack.
struct Loaded {
  std::string dir;
  std::unique_ptr<Stage1> stage1;
  Rules rules;
};

// Kept for the life of the process and never destroyed: Stage1's
// destructor touches korvel's own static state, which may be gone when
// the interpreter unloads the module at exit.
Loaded& loaded(const std::string& paramsDir) {
  static Loaded& l = *new Loaded;
  if (l.stage1 && l.dir == paramsDir) return l;
  l.stage1.reset();  // forgets the readings of another directory
  l.dir.clear();
  l.rules = readRules((fs::path(paramsDir) / "generic-rules.txt").string());
  l.stage1 = std::make_unique<Stage1>(paramsDir);
  l.dir = paramsDir;
  return l;
}

// The parameter directory: the given one, else the installed
// share/korvel/params, else the source tree's params/.
std::string resolveParams(const std::string& given) {
  std::vector<std::string> candidates;
  if (!given.empty()) candidates.push_back(given);
  else candidates = {KORVEL_INSTALL_PARAMS, KORVEL_SOURCE_PARAMS};
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!fs::is_directory(c, ec)) continue;
    for (const char* name : {"db-atm.klv", "db-vdw.klv", "db-str.klv", "db-cor.klv", "db-ben.klv", "db-ben4.klv",
                             "d-ben3.klv", "db-out.klv", "db-tor.klv", "db-tor4.zp4", "generic-rules.txt"})
      if (!fs::is_regular_file(fs::path(c) / name, ec))
        throw std::runtime_error("the parameter directory '" + c + "' lacks '" + name + "'");
    return fs::canonical(c).string();
  }
  if (!given.empty()) throw std::runtime_error("params: '" + given + "' is not a directory");
  throw std::runtime_error("no parameter databases found (looked in " + std::string(KORVEL_INSTALL_PARAMS) +
                           " and " + KORVEL_SOURCE_PARAMS + "); name their directory with params=");
}

std::unique_ptr<RDKit::ROMol> fromPickle(const py::bytes& pickle) {
  const std::string data = pickle;
  auto mol = std::make_unique<RDKit::ROMol>();
  try {
    RDKit::MolPickler::molFromPickle(data, *mol);
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("the molecule cannot be read: ") + e.what());
  }
  return mol;
}

// Refuses what korvel cannot take as one job: no atoms, hydrogens left
// implicit, several fragments, no coordinates.
void checkMolecule(const RDKit::ROMol& mol, const std::string& name) {
  if (mol.getNumAtoms() == 0) throw std::invalid_argument(name + ": the molecule has no atoms");
  for (const auto* a : mol.atoms()) {
    if (a->getNumImplicitHs() != 0 || (a->getNumExplicitHs() != 0 && a->getAtomicNum() != 1))
      throw std::invalid_argument(name + ": atom " + std::to_string(a->getIdx()) + " (" + a->getSymbol() +
                                  ") has hydrogens that are not atoms of the molecule; add them with "
                                  "Chem.AddHs(mol, addCoords=True)");
  }
  std::vector<int> frag;
  if (RDKit::MolOps::getMolFrags(mol, frag) > 1)
    throw std::invalid_argument(name + ": the molecule has several fragments; korvel minimizes one molecule a job");
  if (mol.getNumConformers() == 0)
    throw std::invalid_argument(name + ": the molecule has no conformer (embed it, e.g. AllChem.EmbedMolecule)");
}

// korvel-prep's view of one conformer: atoms in the caller's order.
Molecule toMolecule(const RDKit::ROMol& mol, const RDKit::Conformer& conf, const std::string& title,
                    const std::string& smiles, int conformer, bool charges) {
  Molecule base;
  base.title = title;
  base.source = "python";
  base.record = 1;
  base.conformer = conformer;
  return prep::toMolecule(mol, conf, base, smiles, charges);
}

// What stage 1 reports that cards cannot mend, as an error.
void refuse(const Stage1Report& r, const std::string& when) {
  const std::string stage = "korvel's stage 1" + when;
  if (!r.stop.empty()) throw std::runtime_error(stage + " stops: " + r.stop);
  if (!r.errors.empty()) throw std::runtime_error(stage + " reports: " + r.errors.front());
}

// The constants the databases lack, estimated as korvel-prep does: stage 1
// names them, the generic rules estimate them, and stage 1 on the job with
// its cards proves that nothing is missing any more.
ConstantCards constantsFor(const Molecule& m, const std::vector<int>& types, const JobOptions& options,
                           const Loaded& db) {
  JobOptions plain = options;  // the driver card is read after the constants
  plain.drive.reset();
  plain.drive2.reset();
  const Job job = buildJob(m, types, plain);
  const Stage1Report first = db.stage1->run(job.cards + "\n");
  refuse(first, "");
  ConstantCards cards = estimateConstants(first.missing, m, job.deckToInput, types, db.rules, db.stage1->facts());
  if (cards.empty()) return cards;
  const Job checked = buildJob(m, types, plain, &cards);
  const Stage1Report second = db.stage1->run(checked.cards + "\n");
  refuse(second, " with the estimated constants");
  if (!second.missing.empty())
    throw std::runtime_error("korvel still lacks " + std::to_string(second.missing.size()) +
                             " constants after the estimated cards");
  return cards;
}

std::optional<Drive> toDrive(const py::object& o) {
  if (o.is_none()) return std::nullopt;
  const auto t = o.cast<std::tuple<std::vector<int>, double, double, double>>();
  Drive d;
  const auto& atoms = std::get<0>(t);
  if (atoms.size() != 4) throw std::invalid_argument("a driven dihedral names four atoms");
  for (int k = 0; k < 4; ++k) d.atoms[static_cast<std::size_t>(k)] = atoms[static_cast<std::size_t>(k)] + 1;
  d.start = std::get<1>(t);
  d.end = std::get<2>(t);
  d.step = std::get<3>(t);
  return d;
}

// The deck of the given conformers of a molecule, one job each, and for
// each job the input atom (0-based) of every deck atom.
py::tuple makeDeck(const py::bytes& pickle, const std::vector<int>& confIds, const std::string& title,
                   const std::string& electrostatics, int print, bool initialOnly, const py::object& drive,
                   const py::object& drive2, int driverOption, const std::string& params) {
  auto mol = fromPickle(pickle);
  checkMolecule(*mol, title);
  JobOptions options;
  options.print = print;
  options.initialOnly = initialOnly;
  if (electrostatics == "dipoles") options.electrostatics = Electrostatics::Dipoles;
  else if (electrostatics == "charges") options.electrostatics = Electrostatics::Charges;
  else if (electrostatics == "off") options.electrostatics = Electrostatics::Off;
  else throw std::invalid_argument("electrostatics must be 'dipoles', 'charges' or 'off', not '" + electrostatics + "'");
  options.drive = toDrive(drive);
  options.drive2 = toDrive(drive2);
  options.driverOption = driverOption;
  const bool charges = options.electrostatics == Electrostatics::Charges;

  std::string deck;
  std::vector<std::vector<int>> maps;
  {
    py::gil_scoped_release release;
    if (charges) RDKit::computeGasteigerCharges(*mol);
    std::string smiles;
    try {
      std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(*mol));
      smiles = RDKit::MolToSmiles(*heavy);
    } catch (const std::exception&) {
      smiles = RDKit::MolToSmiles(*mol);
    }
    std::lock_guard<std::mutex> hold(runLock());
    const Loaded& db = loaded(resolveParams(params));
    std::vector<int> types;
    int k = 0;
    for (int id : confIds) {
      ++k;
      std::string t = title;
      if (confIds.size() > 1) {
        // korvel-prep's conformer titles, within the 60 columns of the header card.
        const std::string suffix = " conf " + std::to_string(k);
        if (t.size() + suffix.size() > 60) t.resize(60 - suffix.size());
        t += suffix;
      }
      const Molecule m = toMolecule(*mol, mol->getConformer(static_cast<unsigned>(id)), t, smiles, k, charges);
      if (types.empty()) types = assignTypes(m);
      const ConstantCards constants = constantsFor(m, types, options, db);
      const Job job = buildJob(m, types, options, &constants);
      deck += job.cards;
      std::vector<int> map;
      for (int input : job.deckToInput) map.push_back(input - 1);
      maps.push_back(std::move(map));
    }
  }
  // A blank card after the last job ends the run.
  deck += "\n";
  return py::make_tuple(deck, maps);
}

// The run files of one in-process run.
struct RunOutput {
  int status = 0;
  std::string message;
  std::string listing, punch, coordinates, console, errors;
};

std::string joined(const OutputFile& f) {
  std::string s;
  for (const auto& line : f.lines()) s += line + "\n";
  return s;
}

RunOutput runDeck(const std::string& deck, const std::string& params) {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> hold(runLock());
  loaded(resolveParams(params));
  RunOutput out;
  // The driver writes its points to a scratch file and reads them back.
  std::string scratch = (fs::temp_directory_path() / "korvel-unit12-XXXXXX").string();
  const int fd = mkstemp(scratch.data());
  if (fd < 0) throw std::runtime_error("cannot make the driver's scratch file in " + fs::temp_directory_path().string());
  close(fd);
  auto st = std::make_unique<State>();
  clcom(*st);
  connectInMemory(*st, deck);
  try {
    st->units.connectScratch(12, ScratchFile::create(scratch));
    jobLoop(*st);
  } catch (const RunEnd& end) {
    out.status = end.status();
    out.message = end.what();
  } catch (const std::exception& e) {
    out.status = kStatusInternal;
    out.message = std::string("korvel: internal error: ") + e.what();
  }
  for (const std::string& failure : st->units.closeAll()) {
    if (out.status == kStatusNormal) out.status = kStatusReadError;
    out.message += (out.message.empty() ? "" : "; ") + failure;
  }
  std::remove(scratch.c_str());
  out.listing = joined(st->units.out(16));
  out.punch = joined(st->units.out(7));
  out.coordinates = joined(st->units.out(kCoordUnit));
  out.console = joined(st->units.out(kConsole));
  out.errors = joined(st->units.out(kErrorUnit));
  return out;
}

py::dict terms(const korvel::tools::EnergyTerms& e) {
  py::dict d;
  d["total"] = e.total;
  d["compression"] = e.compression;
  d["bending"] = e.bending;
  d["stretch_bend"] = e.stretchBend;
  d["vdw_14"] = e.vdw14;
  d["vdw_other"] = e.vdwOther;
  d["torsional"] = e.torsional;
  if (e.electrostatic) d[e.electrostaticKind == "charge" ? "charge" : "dipole"] = *e.electrostatic;
  return d;
}

// The dipole moment (debye) of every steric energy summary of a listing,
// in listing order (NaN where a summary prints none).
std::vector<double> summaryDipoles(const std::string& listing) {
  std::vector<double> out;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.find("STERIC ENERGY IS") != std::string::npos) {
      out.push_back(std::nan(""));
    } else if (!out.empty() && std::isnan(out.back())) {
      const std::size_t p = line.find("DIPOLE MOMENT");
      const std::size_t d = line.rfind(" D");
      if (p != std::string::npos && d != std::string::npos && d > p + 13) {
        try {
          out.back() = std::stod(line.substr(p + 13, d - p - 13));
        } catch (const std::exception&) {
        }
      }
    }
  }
  return out;
}

// Every job of a listing: its title, error lines, initial energies, and
// its final reports (driven angles, coordinates in deck order, energies,
// dipole moment).
py::list parseListing(const std::string& listing) {
  const auto jobs = korvel::tools::parseListing(listing);
  const auto dipoles = summaryDipoles(listing);
  std::size_t summaries = 0;
  for (const auto& j : jobs) summaries += (j.initial ? 1 : 0) + j.finals.size();
  const bool dipolesFit = summaries == dipoles.size();
  std::size_t s = 0;
  auto dipole = [&](bool has) -> py::object {
    if (!has) return py::none();
    const double d = dipolesFit ? dipoles[s++] : std::nan("");
    return std::isnan(d) ? py::none() : py::object(py::float_(d));
  };
  py::list out;
  for (const auto& j : jobs) {
    py::dict job;
    job["title"] = j.title;
    job["errors"] = j.errors;
    job["initial"] = j.initial ? py::object(terms(*j.initial)) : py::none();
    job["initial_dipole"] = dipole(j.initial.has_value());
    py::list finals;
    for (const auto& f : j.finals) {
      py::dict r;
      py::list fixed;
      for (const auto& d : f.fixed) fixed.append(py::make_tuple(std::vector<int>(d.atoms.begin(), d.atoms.end()), d.angle));
      r["fixed"] = fixed;
      std::vector<std::array<double, 3>> xyz;
      for (const auto& a : f.atoms) xyz.push_back({a.x, a.y, a.z});
      r["coordinates"] = xyz;
      r["energy"] = f.energy ? py::object(terms(*f.energy)) : py::none();
      r["dipole"] = dipole(f.energy.has_value());
      finals.append(r);
    }
    job["finals"] = finals;
    out.append(job);
  }
  return out;
}

py::list ensemble(const py::bytes& pickle, const std::vector<int>& confIds, const std::vector<double>& energies,
                  double rmsd, double window, double temperature) {
  auto mol = fromPickle(pickle);
  korvel::tools::EnsembleOptions options;
  options.rmsd = rmsd;
  options.window = window;
  options.temperature = temperature;
  std::vector<korvel::tools::EnsembleMember> kept;
  {
    py::gil_scoped_release release;
    kept = korvel::tools::selectEnsemble(*mol, confIds, energies, options);
  }
  py::list out;
  for (const auto& m : kept) {
    py::dict d;
    d["index"] = m.index;
    d["energy"] = m.energy;
    d["relative"] = m.relative;
    d["population"] = m.population;
    d["duplicates"] = m.duplicates;
    out.append(d);
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "korvel run in process: decks from RDKit molecules, runs with the run files in memory";
  // What korvel or korvel-prep refuses (a molecule no type covers, a stage
  // that stops) is a KorvelError carrying their message; arguments that
  // make no sense are ValueErrors.
  static py::exception<std::runtime_error> korvelError(m, "KorvelError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::runtime_error& e) {
      korvelError(e.what());
    }
  });
  m.def("params_dir", &resolveParams, py::arg("given") = "",
        "The parameter directory: the given one, else the installed share/korvel/params, else the source tree's.");
  m.def("make_deck", &makeDeck, py::arg("pickle"), py::arg("conf_ids"), py::arg("title"), py::arg("electrostatics"),
        py::arg("print_option"), py::arg("initial_only"), py::arg("drive"), py::arg("drive2"),
        py::arg("driver_option"), py::arg("params"));
  py::class_<RunOutput>(m, "RunOutput")
      .def_readonly("status", &RunOutput::status)
      .def_readonly("message", &RunOutput::message)
      .def_readonly("listing", &RunOutput::listing)
      .def_readonly("punch", &RunOutput::punch)
      .def_readonly("coordinates", &RunOutput::coordinates)
      .def_readonly("console", &RunOutput::console)
      .def_readonly("errors", &RunOutput::errors);
  m.def("run", &runDeck, py::arg("deck"), py::arg("params") = "",
        "Runs a deck in process (one run at a time); the run files come back as texts.");
  m.def("parse_listing", &parseListing, py::arg("listing"));
  m.def("ensemble", &ensemble, py::arg("pickle"), py::arg("conf_ids"), py::arg("energies"), py::arg("rmsd"),
        py::arg("window"), py::arg("temperature"));
  m.def("gas_constant", [] { return korvel::tools::kGasConstantKcal; });
  // Molecules cross as RDKit pickles: the Python rdkit must be the RDKit
  // this module was built with.
  m.attr("rdkit_version") = RDKit::rdkitVersion;
}
