// korvel's minimization against RDKit's MMFF94 minimization, side by side
// in one run, on 25 hydrocarbons of 14 to 152 atoms: chains, branched and
// polycyclic alkanes, aromatics.
//
// Each molecule is embedded once by RDKit (ETKDG, seed 42, as korvel-prep
// does) and typed and written as a deck by korvel-prep's own code; korvel
// runs stage 1 on it once. Both minimizers then start from the same
// coordinates on every iteration: korvel's atom-by-atom minimizer
// (davejr) to its convergence, RDKit's MMFF94 force field (built once,
// as korvel's constants are assigned once) with its minimizer to its
// default tolerances. The table at the end gives, per molecule and
// overall, korvel's time over RDKit's.
//
//   build-bench/korvel_vs_rdkit [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>
#include <unistd.h>

// RDKit's molecule first: its force-field headers assume it.
#include <GraphMol/GraphMol.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/ForceFieldHelpers/MMFF/MMFF.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <ForceField/ForceField.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "deck.h"
#include "main/run.h"
#include "minimize/minimize.h"
#include "readers.h"
#include "stages/stages.h"
#include "typing.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  const char* smiles;
};

// 14 to 152 atoms with hydrogens (with the seed korvel-prep uses, ETKDG
// finds no geometry for longer chains or for a 185-atom branched alkane).
const Case kMolecules[] = {
    {"n-butane", "CCCC"},
    {"isobutane", "CC(C)C"},
    {"toluene", "Cc1ccccc1"},
    {"cyclohexane", "C1CCCCC1"},
    {"naphthalene", "c1ccc2ccccc2c1"},
    {"n-hexane", "CCCCCC"},
    {"cumene", "CC(C)c1ccccc1"},
    {"biphenyl", "c1ccc(cc1)-c1ccccc1"},
    {"anthracene", "c1ccc2cc3ccccc3cc2c1"},
    {"adamantane", "C1C2CC3CC1CC(C2)C3"},
    {"isooctane", "CC(C)CC(C)(C)C"},
    {"tetramethylbutane", "CC(C)(C)C(C)(C)C"},
    {"pyrene", "c1cc2ccc3cccc4ccc(c1)c2c34"},
    {"trans-decalin", "C1CC[C@H]2CCCC[C@@H]2C1"},
    {"n-decane", "CCCCCCCCCC"},
    {"p-terphenyl", "c1ccc(cc1)-c1ccc(cc1)-c1ccccc1"},
    {"diamantane", "C1C2CC3C4CC5CC(C4)C3C1C25"},
    {"coronene", "c1cc2ccc3ccc4ccc5ccc6ccc1c7c2c3c4c5c67"},
    {"perhydrophenanthrene", "C1CCC2C(C1)CCC1CCCCC21"},
    {"n-hexadecane", "CCCCCCCCCCCCCCCC"},
    {"n-icosane", "CCCCCCCCCCCCCCCCCCCC"},
    {"cholestane", "CC(C)CCC[C@@H](C)[C@H]1CC[C@H]2[C@@H]3CC[C@H]4CCCC[C@]4(C)[C@H]3CC[C@]12C"},
    {"squalane", "CC(C)CCCC(C)CCCC(C)CCCCC(C)CCCC(C)CCCC(C)C"},
    {"n-tetracontane", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
    {"n-pentacontane", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
};

struct Prepared {
  std::string name;
  int atoms = 0;
  // korvel after stage 1.
  std::unique_ptr<korvel::State> st = std::make_unique<korvel::State>();
  std::vector<float> x, y, z;
  float energy = 0.0f;
  // RDKit's molecule and force field at the same start.
  std::unique_ptr<RDKit::RWMol> mol;
  std::unique_ptr<ForceFields::ForceField> ff;
  std::vector<RDGeom::Point3D> start;
};

std::string scratchDir() {
  std::string dir = (fs::temp_directory_path() / "korvel-vs-rdkit-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  for (const auto& e : fs::directory_iterator(std::string(KORVEL_SOURCE_DIR) + "/params")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("db-", 0) == 0 || name.rfind("d-", 0) == 0) fs::copy_file(e.path(), dir + "/" + name);
  }
  return dir;
}

// Embeds, types and writes the molecule and runs korvel's stage 1 on it;
// builds RDKit's MMFF94 force field on the same coordinates. Null when
// korvel-prep refuses the molecule.
std::unique_ptr<Prepared> prepare(const Case& c) {
  korvel::prep::ReadOptions ro;
  korvel::prep::Record rec = korvel::prep::readSmiles(c.smiles, c.name, 1, ro);
  if (!rec.error.empty() || rec.conformers.empty()) {
    std::fprintf(stderr, "%s: %s\n", c.name, rec.error.c_str());
    return nullptr;
  }
  const korvel::prep::Molecule& m = rec.conformers.front();
  korvel::prep::JobOptions jo;
  jo.print = 0;
  korvel::prep::Job job;
  try {
    job = korvel::prep::buildJob(m, korvel::prep::assignTypes(m), jo);
  } catch (const korvel::prep::PrepError& e) {
    std::fprintf(stderr, "%s: %s\n", c.name, e.what());
    return nullptr;
  }
  auto p = std::make_unique<Prepared>();
  p->name = c.name;
  p->atoms = static_cast<int>(m.atoms.size());

  const std::string dir = scratchDir();
  std::ofstream(dir + "/input_temp.kl") << job.cards << "\n";
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  korvel::State& st = *p->st;
  korvel::startRun(st);
  int32_t link = 1;
  korvel::ce1(st, link);
  // The run files stay open in the state; the scratch directory goes.
  fs::current_path(home);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (link != 2) {
    std::fprintf(stderr, "%s: stage 1 did not prepare a minimization\n", c.name);
    return nullptr;
  }
  for (int i = 1; i <= st.atoms.natoms; ++i) {
    p->x.push_back(st.atoms.x(i));
    p->y.push_back(st.atoms.y(i));
    p->z.push_back(st.atoms.z(i));
  }
  p->energy = st.blank.energy;

  // RDKit numbers the atoms in input order, as the molecule read above.
  p->mol.reset(RDKit::SmilesToMol(c.smiles));
  RDKit::MolOps::addHs(*p->mol);
  if (p->mol->getNumAtoms() != m.atoms.size()) std::abort();
  auto* conf = new RDKit::Conformer(p->mol->getNumAtoms());
  for (unsigned i = 0; i < p->mol->getNumAtoms(); ++i) {
    const auto& a = m.atoms[i];
    if (p->mol->getAtomWithIdx(i)->getAtomicNum() != a.element) std::abort();
    conf->setAtomPos(i, RDGeom::Point3D(a.x, a.y, a.z));
    p->start.emplace_back(a.x, a.y, a.z);
  }
  p->mol->addConformer(conf, true);
  RDKit::MMFF::MMFFMolProperties props(*p->mol);
  if (!props.isValid()) std::abort();
  p->ff.reset(RDKit::MMFF::constructForceField(*p->mol, &props));
  p->ff->initialize();
  return p;
}

void korvelMinimization(benchmark::State& state, Prepared* p) {
  korvel::State& st = *p->st;
  int32_t iters = 0;
  for (auto _ : state) {
    for (int i = 1; i <= st.atoms.natoms; ++i) {
      st.atoms.x(i) = p->x[static_cast<std::size_t>(i - 1)];
      st.atoms.y(i) = p->y[static_cast<std::size_t>(i - 1)];
      st.atoms.z(i) = p->z[static_cast<std::size_t>(i - 1)];
    }
    st.blank.energy = p->energy;
    korvel::davejr(st, iters);
    benchmark::DoNotOptimize(st.blank.energy);
  }
  state.counters["atoms"] = p->atoms;
  state.counters["passes"] = iters;
  state.counters["energy"] = st.blank.energy;
}

void rdkitMinimization(benchmark::State& state, Prepared* p) {
  auto& conf = p->mol->getConformer();
  int more = 0;
  for (auto _ : state) {
    for (unsigned i = 0; i < p->start.size(); ++i) conf.setAtomPos(i, p->start[i]);
    more = p->ff->minimize(100000);
    benchmark::DoNotOptimize(more);
  }
  state.counters["atoms"] = p->atoms;
  state.counters["converged"] = more == 0 ? 1 : 0;
}

// Keeps the real and CPU time of every run (the median when repeated)
// by name. On a shared machine the CPU time is the steadier measure.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          seconds[name] = r.GetAdjustedRealTime() / 1e3;
          cpu[name] = r.GetAdjustedCPUTime() / 1e3;
        }
      } else if (!seconds.count(name) || r.repetitions <= 1) {
        seconds[name] = r.real_accumulated_time / static_cast<double>(r.iterations);
        cpu[name] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The table of korvel's time over RDKit's, per molecule and overall.
void printRatios(const char* what, const std::map<std::string, double>& t,
                 const std::vector<std::unique_ptr<Prepared>>& molecules) {
  std::printf("\n%s\n%-22s %6s %12s %12s %8s\n", what, "molecule", "atoms", "korvel ms",
              "rdkit ms", "ratio");
  double sumK = 0, sumR = 0, logSum = 0;
  int count = 0;
  for (auto& p : molecules) {
    const auto k = t.find("korvel/" + p->name);
    const auto r = t.find("rdkit_mmff94/" + p->name);
    if (k == t.end() || r == t.end()) continue;
    const double ratio = k->second / r->second;
    std::printf("%-22s %6d %12.3f %12.3f %8.3f\n", p->name.c_str(), p->atoms, k->second * 1e3,
                r->second * 1e3, ratio);
    sumK += k->second;
    sumR += r->second;
    logSum += std::log(ratio);
    ++count;
  }
  if (count == 0) return;
  std::printf("%-22s %6s %12.3f %12.3f %8.3f\n", "total", "", sumK * 1e3, sumR * 1e3, sumK / sumR);
  std::printf("%-22s %6s %12s %12s %8.3f\n", "geometric mean", "", "", "", std::exp(logSum / count));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path home = fs::current_path();
  std::vector<std::unique_ptr<Prepared>> molecules;
  for (const Case& c : kMolecules) {
    auto p = prepare(c);
    if (p) molecules.push_back(std::move(p));
  }
  fs::current_path(home);
  for (auto& p : molecules) {
    benchmark::RegisterBenchmark(("korvel/" + p->name).c_str(), korvelMinimization, p.get())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rdkit_mmff94/" + p->name).c_str(), rdkitMinimization, p.get())
        ->Unit(benchmark::kMillisecond);
  }
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  printRatios("real time", reporter.seconds, molecules);
  printRatios("CPU time", reporter.cpu, molecules);
  benchmark::Shutdown();
  return 0;
}
