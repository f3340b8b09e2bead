// The only translation unit of korvel-export that includes RDKit.
#include "export/molecules.h"

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/RWMol.h>

#include <iomanip>
#include <memory>
#include <sstream>

namespace korvel::tools {

namespace {

std::string fixed4(double v) {
  if (v != v) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

std::string angleText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

int atomicNumber(const std::string& element, const std::string& where, std::FILE* log) {
  try {
    return RDKit::PeriodicTable::getTable()->getAtomicNumber(element);
  } catch (...) {
    if (log != nullptr) {
      std::fprintf(log, "korvel-export: warning: %s: element '%s' is not known; written as a dummy atom\n",
                   where.c_str(), element.c_str());
    }
    return 0;
  }
}

// The title line of a record: the job title, and the driven angles.
std::string recordTitle(const ExportRecord& r) {
  std::string t = r.title;
  if (!r.finalGeometry) t += " [not minimized]";
  for (const auto& d : r.fixed) t += "  " + dihedralName(d) + "=" + angleText(d.angle);
  return t;
}

// Where each deck atom goes in the written molecule: the input's order
// when the map gives every atom its input number once, else the deck's.
std::vector<unsigned> atomOrder(const ExportRecord& r, bool& inputOrder) {
  const std::size_t n = r.atoms.size();
  std::vector<unsigned> at(n);
  for (std::size_t i = 0; i < n; ++i) at[i] = static_cast<unsigned>(i);
  inputOrder = false;
  if (!r.map || r.map->atoms.size() != n) return at;
  std::vector<unsigned> byInput(n);
  std::vector<bool> seen(n, false);
  for (const auto& a : r.map->atoms) {
    if (a.input < 1 || a.input > static_cast<int>(n) || seen[static_cast<std::size_t>(a.input - 1)]) return at;
    seen[static_cast<std::size_t>(a.input - 1)] = true;
    byInput[static_cast<std::size_t>(a.deck - 1)] = static_cast<unsigned>(a.input - 1);
  }
  inputOrder = true;
  return byInput;
}

std::unique_ptr<RDKit::RWMol> buildMolecule(const ExportRecord& r, std::FILE* log) {
  auto mol = std::make_unique<RDKit::RWMol>();
  const auto elements = recordElements(r);
  bool inputOrder = false;
  const std::vector<unsigned> at = atomOrder(r, inputOrder);
  std::vector<std::size_t> deckOf(r.atoms.size());
  for (std::size_t i = 0; i < r.atoms.size(); ++i) deckOf[at[i]] = i;
  auto* conf = new RDKit::Conformer(static_cast<unsigned int>(r.atoms.size()));
  conf->set3D(true);
  for (std::size_t k = 0; k < r.atoms.size(); ++k) {
    const std::size_t i = deckOf[k];
    RDKit::Atom atom(atomicNumber(elements[i], r.name + " atom " + std::to_string(i + 1), log));
    // The listing gives every atom, hydrogens included.
    atom.setNoImplicit(true);
    const unsigned idx = mol->addAtom(&atom, true, false);
    conf->setAtomPos(idx, RDGeom::Point3D(r.atoms[i].x, r.atoms[i].y, r.atoms[i].z));
  }
  mol->addConformer(conf, true);
  bool aromatic = false;
  for (const auto& b : recordBonds(r)) {
    const unsigned ba = at[static_cast<std::size_t>(b.a - 1)], bb = at[static_cast<std::size_t>(b.b - 1)];
    if (mol->getBondBetweenAtoms(ba, bb) != nullptr) continue;
    RDKit::Bond::BondType type = RDKit::Bond::SINGLE;
    if (b.order == 2) type = RDKit::Bond::DOUBLE;
    if (b.order == 3) type = RDKit::Bond::TRIPLE;
    if (b.order == 1.5) type = RDKit::Bond::AROMATIC;
    const unsigned n = mol->addBond(ba, bb, type);
    if (type == RDKit::Bond::AROMATIC) {
      aromatic = true;
      RDKit::Bond* bond = mol->getBondWithIdx(n - 1);
      bond->setIsAromatic(true);
      bond->getBeginAtom()->setIsAromatic(true);
      bond->getEndAtom()->setIsAromatic(true);
    }
  }
  mol->updatePropertyCache(false);
  RDKit::MolOps::findSSSR(*mol);
  if (aromatic) {
    try {
      RDKit::MolOps::Kekulize(*mol);
    } catch (...) {
      // Left aromatic: the SDF then carries bond type 4.
    }
  }
  // E/Z of double bonds and R/S of centres, from the minimized
  // coordinates: written into the molfile's stereo flags and read back
  // by any program that perceives stereo.
  try {
    RDKit::MolOps::assignStereochemistryFrom3D(*mol);
  } catch (...) {
    // A molecule RDKit cannot perceive keeps its coordinates only.
  }

  mol->setProp(RDKit::common_properties::_Name, recordTitle(r));
  mol->setProp("KORVEL_JOB", r.name);
  mol->setProp("KORVEL_DECK", r.deck);
  mol->setProp("KORVEL_JOB_NUMBER", std::to_string(r.job));
  mol->setProp("KORVEL_POINT", std::to_string(r.point));
  mol->setProp("KORVEL_GEOMETRY", std::string(r.finalGeometry ? "final" : "initial"));
  mol->setProp("KORVEL_ATOM_ORDER", std::string(inputOrder ? "input" : "deck"));
  for (std::size_t k = 0; k < r.fixed.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    mol->setProp("DRIVEN_DIHEDRAL_" + n, dihedralName(r.fixed[k]));
    mol->setProp("DRIVEN_ANGLE_" + n + "_DEG", angleText(r.fixed[k].angle));
  }
  const EnergyTerms& e = r.energy;
  mol->setProp("STERIC_ENERGY_KCAL", fixed4(e.total));
  mol->setProp("COMPRESSION_KCAL", fixed4(e.compression));
  mol->setProp("BENDING_KCAL", fixed4(e.bending));
  mol->setProp("STRETCH_BEND_KCAL", fixed4(e.stretchBend));
  mol->setProp("VDW_14_KCAL", fixed4(e.vdw14));
  mol->setProp("VDW_OTHER_KCAL", fixed4(e.vdwOther));
  mol->setProp("TORSIONAL_KCAL", fixed4(e.torsional));
  if (e.electrostatic) {
    mol->setProp(e.electrostaticKind == "charge" ? "CHARGE_KCAL" : "DIPOLE_KCAL", fixed4(*e.electrostatic));
  }
  if (r.map && !r.map->smiles.empty()) mol->setProp("SMILES", r.map->smiles);
  if (r.map && !r.map->source.empty()) mol->setProp("SOURCE", r.map->source);
  return mol;
}

}  // namespace

std::string writeMolecules(const std::vector<ExportRecord>& records, MoleculeFormat format,
                           std::FILE* log) {
  std::ostringstream out;
  if (format == MoleculeFormat::sdf) {
    RDKit::SDWriter writer(&out, false);
    for (const auto& r : records) {
      auto mol = buildMolecule(r, log);
      writer.setKekulize(false);  // bonds are written as built
      writer.write(*mol);
    }
    writer.flush();
  } else if (format == MoleculeFormat::pdb) {
    // One MODEL per record, so that readers see frames of one structure
    // rather than one file of repeated atom serials.
    int model = 0;
    for (const auto& r : records) {
      const std::string block = RDKit::MolToPDBBlock(*buildMolecule(r, log));
      if (records.size() > 1) out << "MODEL     " << std::setw(4) << ++model << "\n";
      std::istringstream lines(block);
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind("END", 0) == 0 && line.find_first_not_of(' ', 3) == std::string::npos) continue;
        out << line << "\n";
      }
      if (records.size() > 1) out << "ENDMDL\n";
    }
    out << "END\n";
  } else {
    for (const auto& r : records) {
      auto mol = buildMolecule(r, log);
      // The comment line of each frame: title, driven angles and energy.
      mol->setProp(RDKit::common_properties::_Name,
                   recordTitle(r) + "  E=" + fixed4(r.energy.total) + " kcal/mol");
      out << RDKit::MolToXYZBlock(*mol);
    }
  }
  return out.str();
}

}  // namespace korvel::tools
