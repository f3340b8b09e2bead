// korvel-prep typing end to end: the types do not depend on the order of
// the input's atoms, and the heteroatom groups of everyday molecules
// (aromatic heterocycles, aryl carbonyls, nitro, sulfonyl, ...) are typed
// and run through korvel with the shipped databases.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

using nlohmann::json;

namespace fs = std::filesystem;

// A fresh temporary directory, removed when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-typing-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Prepped {
  int status = -1;
  std::string err, deck;
  json map;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// korvel-prep on a .smi file of the given SMILES (titled 1, 2, ...).
Prepped prepSmiles(const TempDir& dir, const std::vector<std::string>& smiles,
                   const std::vector<std::string>& extra = {}) {
  std::string text;
  for (std::size_t k = 0; k < smiles.size(); ++k) text += smiles[k] + " " + std::to_string(k + 1) + "\n";
  std::ofstream(dir / "in.smi") << text;
  std::string cmd = quote(KORVEL_PREP_BINARY) + " " + quote(dir / "in.smi") + " -o " + quote(dir / "out.kl");
  for (const auto& a : extra) cmd += " " + quote(a);
  cmd += " >" + quote(dir / "stdout.txt") + " 2>" + quote(dir / "stderr.txt");
  const int rc = std::system(cmd.c_str());
  Prepped p;
  p.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  p.err = readFile(dir / "stderr.txt");
  if (fs::exists(dir / "out.kl")) {
    p.deck = readFile(dir / "out.kl");
    p.map = json::parse(readFile(dir / "out.kl.map.json"));
  }
  return p;
}

std::vector<double> finalEnergies(const RunResult& r) {
  std::vector<double> e;
  const std::string words = "FINAL STERIC ENERGY IS";
  for (const auto& l : r.lines("output.kl")) {
    const auto p = l.find(words);
    if (p != std::string::npos) e.push_back(std::atof(l.substr(p + words.size()).c_str()));
  }
  return e;
}

// What the types say about a molecule, whatever its atom order: for every
// atom its type with the sorted types of its neighbours, as a sorted list.
// Two numberings of one molecule typed alike give the same list; a bond
// typed by atom order (fluorene's biaryl bond as 50-50 in one and 50-51 in
// the other) changes it.
std::vector<std::vector<int>> environments(const json& job) {
  std::map<int, int> type;
  std::map<int, std::vector<int>> around;
  for (const json& a : job["atoms"]) type[a["deck"]] = a["type"];
  for (const json& b : job["bonds"]) {
    around[b["a"]].push_back(type[b["b"]]);
    around[b["b"]].push_back(type[b["a"]]);
  }
  std::vector<std::vector<int>> env;
  for (const auto& [atom, t] : type) {
    std::vector<int> e = around[atom];
    std::sort(e.begin(), e.end());
    e.insert(e.begin(), t);
    env.push_back(e);
  }
  std::sort(env.begin(), env.end());
  return env;
}

// The same molecule written from different starting atoms (RDKit atom
// permutations written as SMILES) gets the same types atom for atom up to
// the molecule's symmetry, and korvel minimizes each to the same energy.
TEST(PrepTypingOrder, AtomPermutationsGiveTheSameTypesAndFinalEnergy) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> molecules = {
      {"fluorene",
       {"c1ccc2c(c1)Cc1ccccc1-2", "c1cc2c(cc1)Cc1ccccc1-2", "c1ccc2c(c1)Cc1c-2cccc1", "c1c2c(ccc1)-c1c(cccc1)C2"}},
      {"9,10-dihydrophenanthrene",
       {"c1ccc2c(c1)CCc1ccccc1-2", "c12ccccc1CCc1ccccc1-2", "c1cccc2c1CCc1c-2cccc1"}},
      {"biphenyl", {"c1ccc(cc1)-c1ccccc1", "c1ccc(-c2ccccc2)cc1", "c1cc(-c2ccccc2)ccc1"}},
      {"styrene", {"C=Cc1ccccc1", "c1cccc(C=C)c1", "c1ccccc1C=C"}},
      {"2-phenylpyridine", {"c1ccc(cc1)-c1ccccn1", "c1cccnc1-c1ccccc1", "c1ccc(-c2ccccc2)nc1"}},
      {"acetophenone", {"CC(=O)c1ccccc1", "c1cc(C(=O)C)ccc1", "c1(C(=O)C)ccccc1"}}};
  for (const auto& [name, forms] : molecules) {
    SCOPED_TRACE(name);
    TempDir dir;
    const Prepped p = prepSmiles(dir, forms);
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(p.map["jobs"].size(), forms.size());
    const auto first = environments(p.map["jobs"][0]);
    for (std::size_t k = 1; k < forms.size(); ++k)
      EXPECT_EQ(environments(p.map["jobs"][k]), first) << forms[k];
    const RunResult r = runKorvel(p.deck);
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto e = finalEnergies(r);
    ASSERT_EQ(e.size(), forms.size()) << r.file("output.kl").substr(0, 2000);
    for (std::size_t k = 1; k < e.size(); ++k) EXPECT_NEAR(e[k], e[0], 0.01) << forms[k];
  }
  // The ring biaryl bond of fluorene joins two carbons of one class.
  TempDir dir;
  const Prepped p = prepSmiles(dir, {"c1ccc2c(c1)Cc1ccccc1-2"});
  ASSERT_EQ(p.status, 0) << p.err;
  const json& job = p.map["jobs"][0];
  int biaryl = 0;
  for (const json& b : job["bonds"]) {
    const int ta = job["atoms"][b["a"].get<int>() - 1]["type"], tb = job["atoms"][b["b"].get<int>() - 1]["type"];
    if (b["order"] == 1 && ta >= 50 && ta <= 51 && tb >= 50 && tb <= 51) {
      ++biaryl;
      EXPECT_EQ(ta, tb);
    }
  }
  EXPECT_EQ(biaryl, 1);
}

// The heteroatom groups get their types (heavy atoms in SMILES order).
TEST(PrepTypingGroups, HeteroatomGroupsGetTheirTypes) {
  const std::vector<std::pair<std::string, std::vector<int>>> typed = {
      {"c1ccncc1", {50, 51, 50, 40, 50, 51}},
      {"c1ccoc1", {51, 50, 51, 42, 50}},
      {"c1ccsc1", {51, 50, 51, 43, 50}},
      {"c1cc[nH]c1", {51, 50, 51, 41, 50}},
      {"C[N+](=O)[O-]", {1, 44, 45, 45}},
      {"CS(C)=O", {1, 48, 1, 47}},
      {"CS(=O)(=O)N", {1, 46, 47, 47, 9}},
      {"O=Cc1ccccc1", {8, 3, 50, 51, 50, 51, 50, 51}},
      {"C=CC=O", {2, 2, 3, 8}},
      {"CC(=O)Nc1ccccc1", {1, 3, 8, 10, 50, 51, 50, 51, 50, 51}},
      {"N#Cc1ccccc1", {11, 4, 50, 51, 50, 51, 50, 51}},
      {"C1CO1", {22, 22, 7}},
      {"CC(=O)Cl", {1, 3, 8, 13}},
      {"CC=NO", {1, 2, 37, 7}},
      {"NC(N)=S", {10, 3, 10, 38}},
      {"CN(C)N=O", {1, 9, 1, 37, 45}},
      // caffeine: the ring N between carbonyls is an amide N
      {"Cn1cnc2c1c(=O)n(C)c(=O)n2C", {1, 41, 50, 40, 50, 51, 3, 8, 10, 1, 3, 8, 10, 1}}};
  std::vector<std::string> smiles;
  for (const auto& [s, t] : typed) smiles.push_back(s);
  TempDir dir;
  const Prepped p = prepSmiles(dir, smiles, {"--initial-only"});
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_EQ(p.map["jobs"].size(), typed.size());
  for (std::size_t k = 0; k < typed.size(); ++k) {
    std::vector<int> heavy;
    for (const json& a : p.map["jobs"][k]["atoms"])
      if (a["element"] != "H") heavy.push_back(a["type"]);
    EXPECT_EQ(heavy, typed[k].second) << typed[k].first;
  }
  // Still refused, naming the atom and the group.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"COP(=O)(OC)OC", "atom 3 P bonded to O2, O4, O5, O7: no parameters for this element"},
      {"C[N+](C)(C)C", "atom 2 N bonded to C1, C3, C4, C5: charged atoms other than those of a nitro group"},
      {"CS(=O)O", "atom 2 S bonded to C1, O3, O4: only thiols, sulfides, disulfides, thiophenes"},
      {"COOC", "atom 2 O bonded to C1, O3: only hydroxy, ether, ester"}};
  for (const auto& [s, why] : refused) {
    TempDir d;
    const Prepped q = prepSmiles(d, {s, "CCO"});
    EXPECT_EQ(q.status, 1) << s;
    EXPECT_NE(q.err.find(why), std::string::npos) << s << "\n" << q.err;
    EXPECT_EQ(q.map["jobs"].size(), 1u) << s;
  }
}

// The molecules a chemist tries first all go out and korvel minimizes
// every one of them (constants the databases lack come as estimated cards).
TEST(PrepTypingGroups, EverydayMoleculesAreTypedAndMinimized) {
  const std::vector<std::string> smiles = {
      "c1ccoc1", "c1ccncc1", "c1cc[nH]c1", "c1cnc[nH]1", "c1ccc2[nH]ccc2c1", "c1ccsc1", "O=Cc1ccccc1",
      "CC(=O)c1ccccc1", "OC(=O)c1ccccc1", "CC(=O)Oc1ccccc1C(=O)O", "CC(=O)Nc1ccc(O)cc1",
      "Cn1cnc2c1c(=O)n(C)c(=O)n2C", "C=CC=O", "C[N+](=O)[O-]", "O=[N+]([O-])c1ccccc1", "CS(C)=O",
      "N#Cc1ccccc1", "CC(=O)Nc1ccccc1", "C1CO1", "Sc1ccccc1", "C=CCO", "OCc1ccccc1", "NCc1ccccc1",
      "OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O", "NCC(=O)O", "NC(N)=O", "C1COCCN1", "NCCO", "CC(O)C(=O)O",
      "OC(=O)CC(O)(CC(=O)O)C(=O)O", "CC(=O)CC(C)=O", "COC(=O)OC", "CC(C)Cc1ccc(cc1)C(C)C(=O)O",
      "COc1ccc2cc(ccc2c1)C(C)C(=O)O", "CC(C)CCCC(C)C1CCC2C1(CCC3C2CC=C4C3(CCC(C4)O)C)C"};
  TempDir dir;
  const Prepped p = prepSmiles(dir, smiles);
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_EQ(p.map["jobs"].size(), smiles.size());
  const RunResult r = runKorvel(p.deck);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.file("output.kl").find("MUST BE READ IN"), std::string::npos);
  EXPECT_EQ(finalEnergies(r).size(), smiles.size());
}

}  // namespace
}  // namespace korvel::testing
