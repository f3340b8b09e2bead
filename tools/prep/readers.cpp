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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "common/text.h"
#include "model/state.h"
#include "deck.h"
#include "perceive.h"
#include "typing.h"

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


// Hydrogens made explicit; a molecule without 3D coordinates is embedded
// with ETKDG (one job per conformer). Returns the conformers as molecules.
// Two atoms of the input on one spot (closer than 0.1 A): korvel cannot
// evaluate such a geometry; refused naming the atoms (input numbers).
std::string coincidentAtoms(const RDKit::ROMol& mol) {
  if (mol.getNumConformers() == 0) return "";
  const auto& conf = mol.getConformer();
  const unsigned n = mol.getNumAtoms();
  for (unsigned i = 0; i < n; ++i) {
    const auto& p = conf.getAtomPos(i);
    for (unsigned j = i + 1; j < n; ++j) {
      if ((p - conf.getAtomPos(j)).length() < 0.1) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "atoms %u (%s) and %u (%s) are at the same place (%.3f A apart)", i + 1,
                      mol.getAtomWithIdx(i)->getSymbol().c_str(), j + 1, mol.getAtomWithIdx(j)->getSymbol().c_str(),
                      (p - conf.getAtomPos(j)).length());
        return buf;
      }
    }
  }
  return "";
}

// A molecule of several fragments (a salt such as CCN.Cl, a solvent
// molecule): korvel minimizes one molecule a job, so the largest fragment
// (most heavy atoms, then most atoms; the first of equals) is kept and the
// others are left out with a note. The kept atoms keep their order.
void keepLargestFragment(RDKit::RWMol& mol, const Molecule& base, Record& r) {
  std::vector<int> fragOf;
  const unsigned count = RDKit::MolOps::getMolFrags(mol, fragOf);
  if (count < 2) return;
  std::vector<std::pair<int, int>> size(count, {0, 0});
  for (unsigned i = 0; i < mol.getNumAtoms(); ++i) {
    auto& s = size[static_cast<std::size_t>(fragOf[i])];
    s.first += mol.getAtomWithIdx(i)->getAtomicNum() > 1 ? 1 : 0;
    s.second += 1;
  }
  std::size_t keep = 0;
  for (std::size_t f = 1; f < count; ++f) {
    if (size[f] > size[keep]) keep = f;
  }
  std::string dropped;
  std::vector<unsigned> remove;
  for (unsigned i = 0; i < mol.getNumAtoms(); ++i) {
    if (static_cast<std::size_t>(fragOf[i]) != keep) remove.push_back(i);
  }
  {
    // The left-out fragments as SMILES, for the note.
    RDKit::RWMol rest(mol);
    rest.beginBatchEdit();
    for (unsigned i = 0; i < rest.getNumAtoms(); ++i) {
      if (static_cast<std::size_t>(fragOf[i]) == keep) rest.removeAtom(i);
    }
    rest.commitBatchEdit();
    try {
      dropped = RDKit::MolToSmiles(rest);
    } catch (const std::exception&) {
    }
  }
  mol.beginBatchEdit();
  for (unsigned i : remove) mol.removeAtom(i);
  mol.commitBatchEdit();
  r.notes.push_back(base.where() + ": " + std::to_string(count) + " fragments; the largest (" +
                    std::to_string(mol.getNumAtoms()) + " atoms) is kept, " +
                    (dropped.empty() ? std::string("the rest") : "'" + dropped + "'") +
                    " left out (input atom numbers count the kept atoms only)");
}

Record finish(RDKit::RWMol& mol, const Molecule& given, bool has3D, const ReadOptions& options) {
  Record r;
  Molecule base = given;
  if (has3D) {
    const std::string same = coincidentAtoms(mol);
    if (!same.empty()) {
      r.error = base.where() + ": " + same;
      return r;
    }
  }
  try {
    keepLargestFragment(mol, base, r);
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
      // Sizes and types need no coordinates: a molecule korvel cannot
      // take is refused before the embedding, which costs the most time
      // (minutes and gigabytes for the largest).
      if (mol.getNumAtoms() > static_cast<unsigned>(korvel::kMaxAtoms)) {
        r.error = base.where() + ": " + std::to_string(mol.getNumAtoms()) +
                  " atoms with its hydrogens; korvel takes at most " + std::to_string(korvel::kMaxAtoms);
        return r;
      }
      {
        const RDKit::Conformer none(mol.getNumAtoms());
        try {
          (void)assignTypes(toMolecule(mol, none, base, smiles, false));
        } catch (const PrepError& e) {
          r.error = e.what();
          return r;
        }
      }
      RDKit::DGeomHelpers::EmbedParameters params = RDKit::DGeomHelpers::ETKDGv3;
      params.randomSeed = options.seed;
      params.numThreads = 1;
      ids = RDKit::DGeomHelpers::EmbedMultipleConfs(mol, static_cast<unsigned>(options.conformers), params);
      if (ids.empty()) {
        // Long chains and some crowded molecules defeat the eigenvalue
        // start of the embedding; random start coordinates still reach a
        // geometry that satisfies the same distance bounds.
        params.useRandomCoords = true;
        ids = RDKit::DGeomHelpers::EmbedMultipleConfs(mol, static_cast<unsigned>(options.conformers), params);
        if (!ids.empty()) r.notes.push_back(base.where() + ": embedded from random coordinates (ETKDG found no geometry from its usual start)");
      }
      if (ids.empty()) {
        r.error = base.where() + ": RDKit's distance-geometry embedding (ETKDG) found no 3D geometry, "
                                 "also from random coordinates";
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

// An input file's text; a file that cannot be read refuses the input.
std::string readText(const std::string& path) {
  try {
    return tools::readText(path);
  } catch (const std::runtime_error& e) {
    throw PrepError(e.what());
  }
}

// Lines ended by LF, CR LF or a CR alone (old Mac files), so that no two
// records run into one line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      out.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// The V3000 form: every bond of the BOND block names two atoms of the ATOM
// block (by their own numbers) and a bond type 1-10.
std::string badV3000Bond(const std::vector<std::string>& all, std::size_t first, std::size_t end) {
  // Logical "M  V30" lines: a trailing '-' continues on the next line.
  std::vector<std::pair<std::size_t, std::string>> v30;
  for (std::size_t i = first; i < end; ++i) {
    if (all[i].rfind("M  V30 ", 0) != 0) continue;
    std::string text = all[i].substr(7);
    const std::size_t at = i;
    while (!text.empty() && text.back() == '-' && i + 1 < end && all[i + 1].rfind("M  V30 ", 0) == 0) {
      text.pop_back();
      text += all[++i].substr(7);
    }
    v30.push_back({at, text});
  }
  auto words = [](const std::string& t) {
    std::vector<std::string> out;
    std::istringstream in(t);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
  };
  auto number = [](const std::string& w, long& v) {
    if (w.empty() || w.find_first_not_of("0123456789") != std::string::npos || w.size() > 9) return false;
    v = std::stol(w);
    return true;
  };
  std::set<long> atoms;
  enum { none, atomBlock, bondBlock } block = none;
  for (const auto& [line, text] : v30) {
    const auto w = words(text);
    if (w.size() >= 2 && w[0] == "BEGIN") {
      block = w[1] == "ATOM" ? atomBlock : w[1] == "BOND" ? bondBlock : none;
      continue;
    }
    if (!w.empty() && w[0] == "END") {
      block = none;
      continue;
    }
    long v = 0;
    if (block == atomBlock && !w.empty() && number(w[0], v)) atoms.insert(v);
    if (block != bondBlock) continue;
    const std::string where = "line " + std::to_string(line + 1);
    long index = 0, type = 0, a = 0, b = 0;
    if (w.size() < 4 || !number(w[0], index) || !number(w[1], type) || !number(w[2], a) || !number(w[3], b)) {
      return where + ": '" + all[line] + "' is not a bond line (index, bond type and two atoms)";
    }
    if (!atoms.count(a) || !atoms.count(b) || a == b) {
      return where + " (bond " + std::to_string(index) + "): the bond " + std::to_string(a) + "-" + std::to_string(b) +
             " names an atom the block does not have";
    }
    if (type < 1 || type > 10) return where + ": bond type " + std::to_string(type) + " is not 1-10";
  }
  return "";
}

// A V2000 bond table RDKit can be given: each bond line names two atoms of
// the block and a bond type 1-8. RDKit's reader does not free the molecule
// it was building when a bond line is broken, so those are refused here.
// Returns the reason, or "" (V3000 and blocks without a counts line are
// left to RDKit).
std::string badBondLine(const std::vector<std::string>& all, std::size_t first, std::size_t end) {
  if (first + 3 >= end) return "";
  const std::string& counts = all[first + 3];
  if (counts.find("V3000") != std::string::npos) return badV3000Bond(all, first, end);
  if (counts.size() < 6) return "";
  auto field = [](const std::string& line, std::size_t from, std::size_t width, long& v) {
    if (line.size() < from + width) return false;
    const std::string f = line.substr(from, width);
    const auto b = f.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    char* e = nullptr;
    v = std::strtol(f.c_str() + b, &e, 10);
    return *e == '\0' || std::string(e).find_first_not_of(' ') == std::string::npos;
  };
  long atoms = 0, bonds = 0;
  if (!field(counts, 0, 3, atoms) || !field(counts, 3, 3, bonds) || atoms < 0 || bonds < 0) return "";
  const std::size_t bondStart = first + 4 + static_cast<std::size_t>(atoms);
  for (long k = 0; k < bonds; ++k) {
    const std::size_t at = bondStart + static_cast<std::size_t>(k);
    const std::string where = "line " + std::to_string(at + 1) + " (bond " + std::to_string(k + 1) + " of " +
                              std::to_string(bonds) + ")";
    if (at >= end) return where + ": the bond table ends early";
    long a = 0, b = 0, type = 0;
    const std::string& line = all[at];
    if (!field(line, 0, 3, a) || !field(line, 3, 3, b) || !field(line, 6, 3, type)) {
      return where + ": '" + line + "' is not a bond line (first atom, second atom and bond type in columns 1-9)";
    }
    if (a < 1 || b < 1 || a > atoms || b > atoms || a == b) {
      return where + ": the bond " + std::to_string(a) + "-" + std::to_string(b) + " names an atom the block does not have (" +
             std::to_string(atoms) + " atoms)";
    }
    if (type < 1 || type > 8) return where + ": bond type " + std::to_string(type) + " is not 1-8";
  }
  return "";
}

// SDF and MOL: every record up to its "$$$$" line goes to RDKit's molfile
// reader (V2000 and V3000) on its own, so that a broken record is named and
// the others still go out. A molfile that follows another's "M  END"
// without a "$$$$" between (two .mol files put together) is a record of
// its own; the data items of an SDF ("> <name>" and its lines) are not.
std::vector<Record> readMolFile(const std::string& path, const ReadOptions& options) {
  const auto all = lines(readText(path));
  // [first, end) line ranges of the records.
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  {
    std::size_t start = 0;
    bool afterEnd = false, inItem = false;
    for (std::size_t i = 0; i <= all.size(); ++i) {
      if (i == all.size()) {
        blocks.push_back({start, i});
        break;
      }
      const std::string& line = all[i];
      if (line.rfind("$$$$", 0) == 0) {
        blocks.push_back({start, i});
        start = i + 1;
        afterEnd = inItem = false;
        continue;
      }
      if (!afterEnd) {
        if (line.rfind("M  END", 0) == 0) afterEnd = true;
        continue;
      }
      if (inItem) {
        if (blank(line)) inItem = false;
      } else if (line.rfind(">", 0) == 0) {
        inItem = true;
      } else if (!blank(line)) {
        blocks.push_back({start, i});  // the next molfile's title line
        start = i;
        afterEnd = false;
      }
    }
  }
  std::vector<Record> records;
  int record = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto [first, end] = blocks[k];
    const bool last = k + 1 == blocks.size();
    std::string block;
    bool empty = true;
    for (std::size_t i = first; i < end; ++i) {
      block += all[i] + "\n";
      empty = empty && blank(all[i]);
    }
    const std::size_t firstLine = first + 1;
    if (empty) {
      if (!last) {
        ++record;
        records.push_back(failure(path + " record " + std::to_string(record) + " (line " +
                                  std::to_string(firstLine) + "): empty record"));
      }
      continue;
    }
    ++record;
    const std::string title = all[first];
    const Molecule base = skeleton(path, record, title);
    const std::string badBond = badBondLine(all, first, end);
    if (!badBond.empty()) {
      records.push_back(failure(base.where() + " " + badBond));
      continue;
    }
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
