#include "export/ensemble.h"

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/MolAlign/AlignMolecules.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/ROMol.h>
#include <GraphMol/RWMol.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "export/molecules.h"

namespace fs = std::filesystem;

namespace korvel::tools {

std::vector<double> boltzmannPopulations(const std::vector<double>& energies, double t) {
  if (energies.empty()) return {};
  const double low = *std::min_element(energies.begin(), energies.end());
  const double rt = kGasConstantKcal * t;
  std::vector<double> w(energies.size());
  for (std::size_t i = 0; i < energies.size(); ++i) w[i] = std::exp(-(energies[i] - low) / rt);
  const double sum = std::accumulate(w.begin(), w.end(), 0.0);
  for (double& x : w) x /= sum;
  return w;
}

std::vector<EnsembleMember> selectEnsemble(const RDKit::ROMol& mol, const std::vector<int>& confIds,
                                           const std::vector<double>& energies, const EnsembleOptions& options) {
  if (confIds.size() != energies.size())
    throw std::invalid_argument("ensemble: " + std::to_string(confIds.size()) + " conformers but " +
                                std::to_string(energies.size()) + " energies");
  if (!(options.rmsd >= 0)) throw std::invalid_argument("ensemble: the RMSD threshold must be 0 or more");
  if (!(options.window >= 0)) throw std::invalid_argument("ensemble: the energy window must be 0 or more");
  if (!(options.temperature > 0)) throw std::invalid_argument("ensemble: the temperature must be above 0 K");
  for (double e : energies)
    if (!std::isfinite(e)) throw std::invalid_argument("ensemble: a conformer has no finite energy");
  if (confIds.empty()) return {};

  // The heavy atoms carry the conformation; hydrogens (methyl and hydroxyl
  // rotamers) would only split one conformer into several.
  std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(mol, false, false, false));
  if (!heavy->getRingInfo()->isInitialized()) RDKit::MolOps::fastFindRings(*heavy);
  const bool aligned = heavy->getNumAtoms() >= 3;
  auto rmsd = [&](int probe, int ref) {
    if (!aligned) return 0.0;
    // getBestRMS moves the probe conformer onto the reference: a copy.
    RDKit::ROMol prb(*heavy);
    return RDKit::MolAlign::getBestRMS(prb, *heavy, probe, ref);
  };

  std::vector<std::size_t> order(confIds.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return energies[a] < energies[b]; });
  const double low = energies[order.front()];

  std::vector<EnsembleMember> kept;
  for (std::size_t i : order) {
    if (energies[i] - low > options.window) break;
    bool same = false;
    for (auto& k : kept) {
      if (rmsd(confIds[i], confIds[static_cast<std::size_t>(k.index)]) < options.rmsd) {
        ++k.duplicates;
        same = true;
        break;
      }
    }
    if (same) continue;
    EnsembleMember m;
    m.index = static_cast<int>(i);
    m.energy = energies[i];
    m.relative = energies[i] - low;
    kept.push_back(m);
  }
  std::vector<double> e;
  for (const auto& k : kept) e.push_back(k.energy);
  const auto p = boltzmannPopulations(e, options.temperature);
  for (std::size_t k = 0; k < kept.size(); ++k) kept[k].population = p[k];
  return kept;
}

namespace {

std::string fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The molecule a record is a conformer of: the input record korvel-prep
// embedded it from, else its title without the " conf k" korvel-prep adds.
std::string groupKey(const ExportRecord& r, const std::string& resultsDir) {
  for (const fs::path& p : {fs::path(resultsDir) / r.name / kMapFile, fs::path(resultsDir) / kMapFile}) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    try {
      const auto j = nlohmann::json::parse(readText(p.string()));
      if (j.contains("source") && j.contains("record"))
        return r.deck + "\n" + j["source"].get<std::string>() + "\n" + j["record"].dump();
    } catch (const std::exception&) {
      // The map was read and checked with the records; a key without it.
    }
    break;
  }
  std::string title = r.title;
  const std::size_t at = title.rfind(" conf ");
  if (at != std::string::npos && at + 6 < title.size() &&
      title.find_first_not_of("0123456789", at + 6) == std::string::npos)
    title.resize(at);
  return r.deck + "\n\n" + title;
}

}  // namespace

std::string ensembleSdf(const std::vector<ExportRecord>& records, const std::string& resultsDir,
                        const EnsembleOptions& options, std::FILE* log) {
  std::vector<std::string> keys;
  std::map<std::string, std::vector<const ExportRecord*>> groups;
  std::size_t driven = 0, unminimized = 0;
  for (const auto& r : records) {
    if (!r.fixed.empty()) {
      ++driven;
      continue;
    }
    if (!r.finalGeometry) {
      ++unminimized;
      continue;
    }
    const std::string key = groupKey(r, resultsDir);
    auto [it, added] = groups.try_emplace(key);
    if (added) keys.push_back(key);
    it->second.push_back(&r);
  }
  if (driven > 0 && log != nullptr)
    std::fprintf(log, "korvel-export: note: %zu driven point(s) left out of the ensembles\n", driven);
  if (unminimized > 0 && log != nullptr)
    std::fprintf(log, "korvel-export: note: %zu unminimized geometr%s left out of the ensembles\n", unminimized,
                 unminimized == 1 ? "y" : "ies");
  if (keys.empty()) throw std::runtime_error("no minimized undriven job to make an ensemble of");

  std::ostringstream out;
  RDKit::SDWriter writer(&out, false);
  writer.setKekulize(false);
  for (const auto& key : keys) {
    const auto& group = groups[key];
    // Each record as korvel-export writes it, read back as one molecule
    // with a conformer per record.
    std::vector<std::unique_ptr<RDKit::ROMol>> mols;
    for (const ExportRecord* r : group) {
      RDKit::SDMolSupplier reader;
      reader.setData(writeMolecules({*r}, MoleculeFormat::sdf, log), false, false);
      std::unique_ptr<RDKit::ROMol> m(reader.next());
      if (!m) throw std::runtime_error("job " + r->name + ": its molecule cannot be built for the ensemble");
      mols.push_back(std::move(m));
    }
    RDKit::ROMol all(*mols.front());
    all.clearConformers();
    std::vector<int> ids;
    std::vector<double> energies;
    for (std::size_t k = 0; k < mols.size(); ++k) {
      if (mols[k]->getNumAtoms() != all.getNumAtoms())
        throw std::runtime_error("jobs " + group.front()->name + " and " + group[k]->name +
                                 " are grouped as conformers of one molecule but have different atoms");
      auto* c = new RDKit::Conformer(mols[k]->getConformer());
      c->setId(static_cast<unsigned>(k));
      all.addConformer(c, false);
      ids.push_back(static_cast<int>(k));
      energies.push_back(group[k]->energy.total);
    }
    const auto kept = selectEnsemble(all, ids, energies, options);
    int rank = 0;
    for (const auto& m : kept) {
      RDKit::ROMol& mol = *mols[static_cast<std::size_t>(m.index)];
      mol.setProp("ENSEMBLE_RANK", std::to_string(++rank));
      mol.setProp("ENSEMBLE_SIZE", std::to_string(kept.size()));
      mol.setProp("RELATIVE_ENERGY_KCAL", fixed(m.relative, 4));
      mol.setProp("BOLTZMANN_POPULATION", fixed(m.population, 6));
      mol.setProp("ENSEMBLE_TEMPERATURE_K", fixed(options.temperature, 2));
      mol.setProp("ENSEMBLE_DUPLICATES", std::to_string(m.duplicates));
      writer.write(mol);
    }
  }
  writer.flush();
  return out.str();
}

}  // namespace korvel::tools
