#include "readers.h"

#include <GraphMol/Conformer.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/PartialCharges/GasteigerCharges.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <RDGeneral/RDLog.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "perceive.h"

namespace korvel::prep {

namespace {

// RDKit reports parse problems on its error log rather than in the
// exception; this collects them (instead of printing them) so that they
// can be put into our own message.
class LogCapture {
 public:
  LogCapture() {
    static const bool initialised = (RDLog::InitLogs(), true);
    (void)initialised;
    for (auto* log : {&rdErrorLog, &rdWarningLog}) {
      if (*log) {
        saved_.push_back({log->get(), (*log)->dp_dest});
        (*log)->dp_dest = &text_;
      }
    }
  }
  ~LogCapture() {
    for (auto [log, dest] : saved_) log->dp_dest = dest;
  }
  // The captured lines without their time stamps, joined by "; ".
  std::string text() const {
    std::string out, line;
    std::istringstream in(text_.str());
    while (std::getline(in, line)) {
      if (line.size() > 11 && line[0] == '[' && line[9] == ']') line = line.substr(11);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      if (line.empty()) continue;
      out += (out.empty() ? "" : "; ") + line;
    }
    return out;
  }

 private:
  std::ostringstream text_;
  std::vector<std::pair<boost::logging::rdLogger*, std::ostream*>> saved_;
};

std::string reason(const std::exception& e, const LogCapture& log) {
  std::string why = e.what();
  const std::string logged = log.text();
  if (!logged.empty() && logged.find(why) == std::string::npos) why += (why.empty() ? "" : ": ") + logged;
  return why;
}

// A record that could not be read, with the reason.
Record failure(std::string error) {
  Record r;
  r.error = std::move(error);
  return r;
}

// Runs one of RDKit's readers. Returns the molecule; or nothing, with
// `error` set to `cannot` and RDKit's reason: its exception, what it
// logged, or `silent` when it gave neither.
template <class Parse>
std::unique_ptr<RDKit::RWMol> rdkitRead(Parse parse, const LogCapture& log, const std::string& cannot,
                                        const std::string& silent, std::string& error) {
  std::unique_ptr<RDKit::RWMol> mol;
  try {
    mol.reset(parse());
  } catch (const std::exception& e) {
    error = cannot + ": " + reason(e, log);
    return nullptr;
  }
  if (!mol || mol->getNumAtoms() == 0) {
    const std::string logged = log.text();
    error = cannot + (logged.empty() ? silent : ": " + logged);
    return nullptr;
  }
  return mol;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r") == std::string::npos; }

Molecule skeleton(const std::string& source, int record, const std::string& title) {
  Molecule m;
  m.source = source;
  m.record = record;
  m.title = title;
  return m;
}

std::string canonicalSmiles(const RDKit::ROMol& mol) {
  try {
    std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(mol));
    return RDKit::MolToSmiles(*heavy);
  } catch (const std::exception&) {
    return RDKit::MolToSmiles(mol);
  }
}

Molecule toMolecule(const RDKit::ROMol& mol, const RDKit::Conformer& conf, const Molecule& base,
                    const std::string& smiles, bool charges) {
  Molecule m = base;
  m.smiles = smiles;
  for (const auto* atom : mol.atoms()) {
    Atom a;
    a.element = atom->getAtomicNum();
    a.symbol = atom->getSymbol();
    const auto& p = conf.getAtomPos(atom->getIdx());
    a.x = p.x;
    a.y = p.y;
    a.z = p.z;
    a.formalCharge = atom->getFormalCharge();
    a.radicals = static_cast<int>(atom->getNumRadicalElectrons());
    a.aromatic = atom->getIsAromatic();
    if (charges) {
      double q = 0;
      if (atom->getPropIfPresent("_GasteigerCharge", q) && std::isfinite(q)) a.partialCharge = q;
    }
    m.atoms.push_back(a);
  }
  for (const auto* bond : mol.bonds()) {
    Bond b;
    b.a = static_cast<int>(bond->getBeginAtomIdx());
    b.b = static_cast<int>(bond->getEndAtomIdx());
    switch (bond->getBondType()) {
      case RDKit::Bond::DOUBLE: b.order = 2; break;
      case RDKit::Bond::TRIPLE: b.order = 3; break;
      case RDKit::Bond::AROMATIC: b.order = 1.5; break;
      default: b.order = 1; break;
    }
    m.bonds.push_back(b);
  }
  return m;
}

// Hydrogens made explicit; a molecule without 3D coordinates is embedded
// with ETKDG (one job per conformer). Returns the conformers as molecules.
Record finish(RDKit::RWMol& mol, const Molecule& given, bool has3D, const ReadOptions& options) {
  Record r;
  Molecule base = given;
  try {
    const std::string smiles = canonicalSmiles(mol);
    // A molecule without a title is titled by its SMILES.
    if (blank(base.title)) base.title = smiles;
    std::vector<int> ids;
    if (has3D) {
      RDKit::MolOps::addHs(mol, false, true);
      ids.push_back(mol.getConformer().getId());
    } else {
      mol.clearConformers();
      RDKit::MolOps::addHs(mol);
      RDKit::DGeomHelpers::EmbedParameters params = RDKit::DGeomHelpers::ETKDGv3;
      params.randomSeed = options.seed;
      params.numThreads = 1;
      ids = RDKit::DGeomHelpers::EmbedMultipleConfs(mol, static_cast<unsigned>(options.conformers), params);
      if (ids.empty()) {
        r.error = base.where() + ": RDKit's distance-geometry embedding (ETKDG) found no 3D geometry";
        return r;
      }
    }
    if (options.charges) RDKit::computeGasteigerCharges(mol);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      Molecule m = toMolecule(mol, mol.getConformer(ids[k]), base, smiles, options.charges);
      m.conformer = static_cast<int>(k) + 1;
      r.conformers.push_back(std::move(m));
    }
  } catch (const std::exception& e) {
    r.error = base.where() + ": " + e.what();
  }
  return r;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PrepError(path + ": cannot open the file");
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw PrepError(path + ": cannot read the file");
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// SDF and MOL: every record up to its "$$$$" line goes to RDKit's molfile
// reader (V2000 and V3000) on its own, so that a broken record is named and
// the others still go out.
std::vector<Record> readMolFile(const std::string& path, const ReadOptions& options) {
  const auto all = lines(readText(path));
  std::vector<Record> records;
  std::size_t start = 0;
  int record = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    const bool end = i == all.size();
    if (!end && all[i].rfind("$$$$", 0) != 0) continue;
    std::string block;
    bool empty = true;
    for (std::size_t k = start; k < i; ++k) {
      block += all[k] + "\n";
      empty = empty && blank(all[k]);
    }
    const std::size_t firstLine = start + 1;
    start = i + 1;
    if (empty) {
      if (!end) {
        ++record;
        records.push_back(failure(path + " record " + std::to_string(record) + " (line " +
                                  std::to_string(firstLine) + "): empty record"));
      }
      continue;
    }
    ++record;
    const std::string title = all[firstLine - 1];
    const Molecule base = skeleton(path, record, title);
    LogCapture log;
    std::string error;
    const auto mol = rdkitRead([&] { return RDKit::MolBlockToMol(block, true, false, true); }, log,
                               base.where() + " (line " + std::to_string(firstLine) + "): RDKit cannot read the molfile",
                               ": no atoms", error);
    if (!mol) {
      records.push_back(failure(error));
      continue;
    }
    const bool has3D = mol->getNumConformers() > 0 && mol->getConformer().is3D();
    records.push_back(finish(*mol, base, has3D, options));
  }
  return records;
}

// XYZ: frames one after another (atom count, comment, one line per atom).
// RDKit reads each frame's atoms; the bonds come from the distance rule of
// perceive.h, and RDKit then perceives aromaticity from the Kekule orders.
std::vector<Record> readXyz(const std::string& path, const ReadOptions& options) {
  const auto all = lines(readText(path));
  std::vector<Record> records;
  std::size_t i = 0;
  int record = 0;
  while (i < all.size()) {
    if (blank(all[i])) {
      ++i;
      continue;
    }
    ++record;
    const std::size_t first = i;
    const std::string where = path + " record " + std::to_string(record) + " (line " + std::to_string(first + 1) + ")";
    std::size_t count = 0;
    try {
      std::size_t used = 0;
      const std::string field = all[i].substr(all[i].find_first_not_of(" \t"));
      const long n = std::stol(field, &used);
      if (n <= 0 || !blank(field.substr(used))) throw std::invalid_argument("count");
      count = static_cast<std::size_t>(n);
    } catch (const std::exception&) {
      records.push_back(failure(where + ": the first line of a frame must be the number of atoms, not '" + all[i] + "'"));
      break;  // without a count the rest of the file cannot be split into frames
    }
    if (first + 2 + count > all.size()) {
      records.push_back(failure(where + ": the frame announces " + std::to_string(count) +
                                " atoms but the file ends after " +
                                std::to_string(all.size() - std::min(all.size(), first + 2)) + " atom lines"));
      break;
    }
    std::string block;
    for (std::size_t k = first; k < first + 2 + count; ++k) block += all[k] + "\n";
    i = first + 2 + count;
    const Molecule base = skeleton(path, record, all[first + 1]);
    LogCapture log;
    std::string error;
    const auto mol = rdkitRead([&] { return RDKit::XYZBlockToMol(block); }, log,
                               base.where() + " (line " + std::to_string(first + 1) + "): RDKit cannot read the frame",
                               ": no atoms", error);
    if (!mol) {
      records.push_back(failure(error));
      continue;
    }
    Molecule plain = toMolecule(*mol, mol->getConformer(), base, "", false);
    try {
      for (const Bond& b : perceiveBonds(plain.atoms)) {
        const auto type = b.order == 3 ? RDKit::Bond::TRIPLE : b.order == 2 ? RDKit::Bond::DOUBLE : RDKit::Bond::SINGLE;
        mol->addBond(static_cast<unsigned>(b.a), static_cast<unsigned>(b.b), type);
      }
    } catch (const PrepError& e) {
      records.push_back(failure(base.where() + ": bonds cannot be perceived: " + e.what()));
      continue;
    }
    // Every atom of an XYZ file is given: nothing is implicit.
    for (auto* atom : mol->atoms()) atom->setNoImplicit(true);
    try {
      RDKit::MolOps::sanitizeMol(*mol);
    } catch (const std::exception&) {
      // Molecules with other elements keep single bonds and may not make
      // chemical sense; they are refused at typing, which names the atom.
      mol->updatePropertyCache(false);
      RDKit::MolOps::findSSSR(*mol);
    }
    try {
      RDKit::MolOps::assignStereochemistryFrom3D(*mol);
    } catch (const std::exception&) {
    }
    records.push_back(finish(*mol, base, true, options));
  }
  return records;
}

Record smilesRecord(const std::string& smiles, const std::string& title, const std::string& source,
                    int record, const std::string& line, const ReadOptions& options) {
  const Molecule base = skeleton(source, record, title);
  LogCapture log;
  // Hydrogens written as atoms ([H]) keep their place in the input
  // numbering that --drive uses.
  RDKit::SmilesParserParams params;
  params.removeHs = false;
  std::string error;
  const auto mol = rdkitRead([&] { return RDKit::SmilesToMol(smiles, params); }, log,
                             base.where() + line + ": RDKit cannot read the SMILES '" + smiles + "'", "", error);
  if (!mol) return failure(error);
  return finish(*mol, base, false, options);
}

// .smi: one molecule a line, the SMILES then its title; blank lines and
// lines starting with '#' are skipped.
std::vector<Record> readSmiFile(const std::string& path, const ReadOptions& options) {
  const auto all = lines(readText(path));
  std::vector<Record> records;
  int record = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& line = all[i];
    const auto b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    const auto e = line.find_first_of(" \t", b);
    const std::string smiles = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string title;
    if (e != std::string::npos) {
      const auto t = line.find_first_not_of(" \t", e);
      if (t != std::string::npos) title = line.substr(t);
    }
    records.push_back(smilesRecord(smiles, title, path, ++record, " (line " + std::to_string(i + 1) + ")", options));
  }
  return records;
}

}  // namespace

Record readSmiles(const std::string& smiles, const std::string& title, int record, const ReadOptions& options) {
  return smilesRecord(smiles, title, "smiles", record, "", options);
}

std::vector<Record> readFile(const std::string& path, const ReadOptions& options) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!std::filesystem::exists(path)) throw PrepError(path + ": no such file");
  if (ext == ".sdf" || ext == ".mol" || ext == ".sd") return readMolFile(path, options);
  if (ext == ".xyz") return readXyz(path, options);
  if (ext == ".smi") return readSmiFile(path, options);
  throw PrepError(path + ": unknown input format '" + ext + "' (use .sdf, .mol, .xyz or .smi)");
}

}  // namespace korvel::prep
