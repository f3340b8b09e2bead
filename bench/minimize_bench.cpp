// The minimizer's cost: the whole-molecule energy, one full minimization,
// one atom step and the bare van der Waals pair loop of an atom step, for
// straight-chain alkanes of 62 atoms (C20H42) and 200 atoms (C66H134);
// and the minimization of real molecules of 14 to 100 atoms, the NCI
// decks of bench/nci (written by korvel-prep from the first molecules of
// RDKit's NCI sample in each size class: up to 30, 31-60 and 61-100 atoms
// with hydrogens), per size class, in ms per molecule. Each molecule goes
// through stage 1 once, with the shipped databases, in a scratch
// directory. The minimization and the atom step run with the scalar van
// der Waals kernel (second argument 0) and with the best one for the
// processor (1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "energy/formulas.h"
#include "energy/vdw_kernel.h"
#include "main/run.h"
#include "minimize/minimize.h"
#include "model/run_end.h"
#include "stages/stages.h"

namespace fs = std::filesystem;

namespace {

// A zig-zag chain of n carbons in the xy plane with its hydrogens, as a
// deck: carbons 1..n, then the hydrogens; the chain as connected-atom
// lists of up to 16 atoms that overlap by one, the hydrogens as attached
// pairs.
std::string alkaneDeck(int n) {
  const double dx = 1.268, dy = 0.856;
  struct A {
    double x, y, z;
    int type;
  };
  std::vector<A> atoms;
  for (int k = 0; k < n; ++k) atoms.push_back({k * dx, (k % 2) * dy, 0.0, 1});
  std::vector<std::pair<int, int>> pairs;
  for (int k = 0; k < n; ++k) {
    const double s = k % 2 == 1 ? 1.0 : -1.0;
    const A c = atoms[static_cast<std::size_t>(k)];  // a copy: push_back below may move the atoms
    for (double z : {0.89, -0.89}) {
      atoms.push_back({c.x, c.y + s * 0.63, z, 5});
      pairs.emplace_back(k + 1, static_cast<int>(atoms.size()));
    }
    if (k == 0 || k == n - 1) {
      atoms.push_back({c.x + (k == 0 ? -1.03 : 1.03), c.y + s * 0.35, 0.0, 5});
      pairs.emplace_back(k + 1, static_cast<int>(atoms.size()));
    }
  }
  std::vector<std::vector<int>> lists;
  for (int first = 1; first < n; first += 15) {
    std::vector<int> l;
    for (int a = first; a <= n && a < first + 16; ++a) l.push_back(a);
    lists.push_back(l);
  }
  char buf[128];
  std::string deck;
  std::snprintf(buf, sizeof buf, "%-60s%5d%2d%3d%1d%1d%3d\n", "ALKANE CHAIN",
                static_cast<int>(atoms.size()), 4, 0, 0, 0, 0);
  deck += buf;
  std::snprintf(buf, sizeof buf, "%5d%15s%5d%5d%5d%5d%5d%5d%5d%5d%10s%5d%5d\n",
                static_cast<int>(lists.size()), "", 0, static_cast<int>(pairs.size()), 0, 0, 0, 0,
                2, 0, "", 0, 0);
  deck += buf;
  for (const auto& l : lists) {
    for (int a : l) {
      std::snprintf(buf, sizeof buf, "%5d", a);
      deck += buf;
    }
    deck += "\n";
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    std::snprintf(buf, sizeof buf, "%5d%5d", pairs[p].first, pairs[p].second);
    deck += buf;
    if (p % 8 == 7 || p + 1 == pairs.size()) deck += "\n";
  }
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const A& a = atoms[i];
    std::snprintf(buf, sizeof buf, "%10.5f%10.5f%10.5f%5d     ", a.x, a.y, a.z, a.type);
    deck += buf;
    if (i % 2 == 1 || i + 1 == atoms.size()) deck += "\n";
  }
  return deck;
}

// A molecule after stage 1, ready for the minimizer.
struct Prepared {
  std::unique_ptr<korvel::State> st = std::make_unique<korvel::State>();
  std::vector<float> x, y, z;
  float energy = 0.0f;

  void reset() {
    auto& a = st->atoms;
    for (int i = 1; i <= a.natoms; ++i) {
      a.x(i) = x[static_cast<std::size_t>(i - 1)];
      a.y(i) = y[static_cast<std::size_t>(i - 1)];
      a.z(i) = z[static_cast<std::size_t>(i - 1)];
    }
    st->blank.energy = energy;
  }
};

// Stage 1 of a deck in a scratch directory with the shipped databases.
std::unique_ptr<Prepared> stage1(const std::string& deck) {
  auto slot = std::make_unique<Prepared>();
  std::string dir = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  for (const auto& e : fs::directory_iterator(std::string(KORVEL_SOURCE_DIR) + "/params")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("db-", 0) == 0 || name.rfind("d-", 0) == 0) {
      fs::copy_file(e.path(), dir + "/" + name);
    }
  }
  std::ofstream(dir + "/input_temp.kl") << deck;
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  korvel::State& st = *slot->st;
  korvel::startRun(st);
  int32_t link = 1;
  korvel::ce1(st, link);
  if (link != 2) std::abort();
  for (int i = 1; i <= st.atoms.natoms; ++i) {
    slot->x.push_back(st.atoms.x(i));
    slot->y.push_back(st.atoms.y(i));
    slot->z.push_back(st.atoms.z(i));
  }
  slot->energy = st.blank.energy;
  fs::current_path(home);
  // The run files stay open in the state; the scratch directory goes.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return slot;
}

Prepared& prepared(int carbons) {
  static std::map<int, std::unique_ptr<Prepared>> cache;
  auto& slot = cache[carbons];
  if (!slot) slot = stage1(alkaneDeck(carbons));
  return *slot;
}

// The NCI decks of size class c (0: up to 30 atoms, 1: 31-60, 2: 61-100).
std::vector<std::unique_ptr<Prepared>>& nciClass(int c) {
  static std::map<int, std::vector<std::unique_ptr<Prepared>>> cache;
  if (cache.count(c)) return cache[c];
  auto& v = cache[c];
  std::vector<fs::path> decks;
  for (const auto& e : fs::directory_iterator(std::string(KORVEL_SOURCE_DIR) + "/bench/nci")) {
    if (e.path().extension() == ".kl") decks.push_back(e.path());
  }
  std::sort(decks.begin(), decks.end());
  for (const auto& d : decks) {
    std::ifstream in(d);
    std::stringstream text;
    text << in.rdbuf();
    auto p = stage1(text.str());
    const int n = p->st->atoms.natoms;
    if ((n <= 30 ? 0 : n <= 60 ? 1 : 2) == c) v.push_back(std::move(p));
  }
  return v;
}

void BM_Xtotal(benchmark::State& state) {
  Prepared& p = prepared(static_cast<int>(state.range(0)));
  p.reset();
  korvel::InternalUnits units(*p.st);
  korvel::prepareMinimizer(*p.st);
  for (auto _ : state) {
    korvel::xtotal(*p.st);
    benchmark::DoNotOptimize(p.st->blank.energy);
  }
  state.counters["atoms"] = p.st->atoms.natoms;
}

// The kernel the benchmark's second argument asks for.
void useKernel(benchmark::State& state) {
  const korvel::VdwKernel k = korvel::useVdwKernel(
      state.range(1) == 0 ? korvel::VdwKernel::scalar : korvel::bestVdwKernel());
  state.SetLabel(korvel::vdwKernelName(k));
}

void BM_Minimization(benchmark::State& state) {
  useKernel(state);
  Prepared& p = prepared(static_cast<int>(state.range(0)));
  int32_t iters = 0;
  for (auto _ : state) {
    p.reset();
    korvel::davejr(*p.st, iters);
    benchmark::DoNotOptimize(p.st->blank.energy);
  }
  state.counters["atoms"] = p.st->atoms.natoms;
  state.counters["passes"] = iters;
}

// One atom step's derivatives (everything a move computes but the
// Newton step itself), for every atom of the molecule in turn; the
// counter "move" is the time per atom step.
void BM_AtomStep(benchmark::State& state) {
  useKernel(state);
  Prepared& p = prepared(static_cast<int>(state.range(0)));
  p.reset();
  korvel::State& st = *p.st;
  korvel::InternalUnits units(st);
  korvel::prepareMinimizer(st);
  st.derivs.itor = 0;  // every atom by itself, as in the long second phase
  const int n = st.atoms.natoms;
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      korvel::setupAtom(st, i);
      korvel::atomDerivatives(st);
    }
    benchmark::DoNotOptimize(st.derivr.gx);
  }
  state.counters["move"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The bound of an atom step's van der Waals work: the same sites (the
// atom and the hydrogens placed towards it) against the same partners,
// from contiguous arrays, each pair's gradient and Hessian with the
// exponential, and the sums; no bookkeeping. "move" as above.
void BM_BarePairLoop(benchmark::State& state) {
  Prepared& p = prepared(static_cast<int>(state.range(0)));
  p.reset();
  korvel::State& st = *p.st;
  korvel::InternalUnits units(st);
  korvel::prepareMinimizer(st);
  const int n = st.atoms.natoms;
  const auto& P = st.pairs;
  // Sites as the minimizer forms them, and the sites that move with each atom.
  const double hf = st.bnd.hfact;
  std::vector<double> sx(static_cast<std::size_t>(n) + 1), sy(sx.size()), sz(sx.size());
  std::vector<std::vector<int>> moving(sx.size());
  for (int i = 1; i <= n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const int j = P.anchor[ui] != 0 ? P.anchor[ui] : i;
    sx[ui] = st.atoms.x(j) + hf * (static_cast<double>(st.atoms.x(i)) - st.atoms.x(j));
    sy[ui] = st.atoms.y(j) + hf * (static_cast<double>(st.atoms.y(i)) - st.atoms.y(j));
    sz[ui] = st.atoms.z(j) + hf * (static_cast<double>(st.atoms.z(i)) - st.atoms.z(j));
    moving[ui].push_back(i);
  }
  for (int i = 1; i <= n; ++i) {
    const int j = P.anchor[static_cast<std::size_t>(i)];
    if (j != 0) moving[static_cast<std::size_t>(j)].push_back(i);
  }
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
      for (int site : moving[static_cast<std::size_t>(i)]) {
        const auto us = static_cast<std::size_t>(site);
        const auto end = static_cast<std::size_t>(P.first[us + 1]);
        for (auto e = static_cast<std::size_t>(P.first[us]); e < end; ++e) {
          const auto k = static_cast<std::size_t>(P.atom[e]);
          const double d[3] = {sx[us] - sx[k], sy[us] - sy[k], sz[us] - sz[k]};
          const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
          double f, f2;
          korvel::vdwRadial(P.rv[e] * P.rv[e] / r2, f, f2);
          const double s = P.eps[e] * f / r2, t = P.eps[e] * f2 / (r2 * r2);
          for (int m = 0; m < 3; ++m) g[m] += s * d[m];
          h[0] += s + t * d[0] * d[0];
          h[1] += t * d[0] * d[1];
          h[2] += t * d[0] * d[2];
          h[3] += s + t * d[1] * d[1];
          h[4] += t * d[1] * d[2];
          h[5] += s + t * d[2] * d[2];
        }
      }
      benchmark::DoNotOptimize(g);
      benchmark::DoNotOptimize(h);
    }
  }
  state.counters["move"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every molecule of an NCI size class minimized from its start;
// "molecule" is the time per molecule.
void BM_NciMinimization(benchmark::State& state) {
  useKernel(state);
  auto& molecules = nciClass(static_cast<int>(state.range(0)));
  int32_t iters = 0;
  long passes = 0;
  for (auto _ : state) {
    for (auto& p : molecules) {
      p->reset();
      korvel::davejr(*p->st, iters);
      passes += iters;
      benchmark::DoNotOptimize(p->st->blank.energy);
    }
  }
  const auto count = static_cast<double>(molecules.size());
  state.counters["molecules"] = count;
  state.counters["molecule"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}

// 16 carbons: n-hexadecane, 50 atoms; 20 carbons: 62 atoms; 66 carbons: 200 atoms.
BENCHMARK(BM_Xtotal)->Arg(20)->Arg(66)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Minimization)->ArgsProduct({{16, 20, 66}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomStep)->ArgsProduct({{20, 66}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePairLoop)->Arg(20)->Arg(66)->Unit(benchmark::kMicrosecond);
// Size classes 0, 1, 2; the best kernel.
BENCHMARK(BM_NciMinimization)->ArgsProduct({{0, 1, 2}, {1}})->Unit(benchmark::kMillisecond);

}  // namespace
