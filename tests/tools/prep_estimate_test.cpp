// korvel-prep's estimates of the constants the databases lack: the real
// binaries on molecules whose constants are partly missing, the rule
// file's errors, and the refusal of a molecule whose cards would overflow
// korvel's torsion table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <cstdlib>

#include "estimate.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kParams = std::string(KORVEL_SOURCE_DIR) + "/params";

struct ToolResult {
  int status = -1;
  std::string out, err;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-estimate-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  std::string cmd = "cd " + quote(cwd) + " && " + quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " >tool-stdout.txt 2>tool-stderr.txt";
  const int rc = std::system(cmd.c_str());
  ToolResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = readFile(cwd + "/tool-stdout.txt");
  r.err = readFile(cwd + "/tool-stderr.txt");
  return r;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Molecules a chemist tries first whose constants the databases lack in
// part (groups next to unsaturated carbons, two groups in one torsion).
const std::vector<std::pair<std::string, std::string>> kMolecules = {
    {"OCC=C", "allyl alcohol"},
    {"OCc1ccccc1", "benzyl alcohol"},
    {"NCc1ccccc1", "benzylamine"},
    {"OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O", "glucose"},
    {"NCC(=O)O", "glycine"},
    {"NC(N)=O", "urea"},
    {"C1COCCN1", "morpholine"},
    {"NCCO", "ethanolamine"},
    {"CC(O)C(=O)O", "lactic acid"},
    {"OC(=O)CC(O)(CC(=O)O)C(=O)O", "citric acid"},
    {"CC(=O)CC(C)=O", "acetylacetone"},
    {"COC(=O)OC", "dimethyl carbonate"},
    {"CC(C)Cc1ccc(cc1)C(C)C(=O)O", "ibuprofen"},
    {"COc1ccc2cc(ccc2c1)C(C)C(=O)O", "naproxen"},
    {"CC(C)CCCC(C)C1CCC2C1(CCC3C2CC=C4C3(CCC(C4)O)C)C", "cholesterol"},
};

TEST(PrepEstimates, MoleculesWithMissingConstantsRunEndToEndAndListTheirEstimates) {
  TempDir dir;
  std::vector<std::string> args;
  for (const auto& [smiles, title] : kMolecules) {
    args.insert(args.end(), {"--smiles", smiles, "--title", title});
  }
  args.insert(args.end(), {"--params", kParams, "-o", dir / "drugs.kl"});
  const ToolResult prep = runTool(KORVEL_PREP_BINARY, args, dir.path());
  ASSERT_EQ(prep.status, 0) << prep.err;
  const json map = json::parse(slurp(dir / "drugs.kl.map.json"));
  ASSERT_EQ(map["jobs"].size(), kMolecules.size());
  int estimated = 0;
  for (const auto& job : map["jobs"]) {
    ASSERT_TRUE(job.contains("estimated")) << job["title"];
    for (const auto& e : job["estimated"]) {
      EXPECT_TRUE(e.contains("kind") && e.contains("types") && e.contains("values") && e.contains("rule")) << e;
      ++estimated;
    }
  }
  // Allyl alcohol lacks its O-C-C=C torsions: the eclipsed C=C partner
  // gets the negative threefold term of a tetrahedral-trigonal bond.
  bool allylic = false;
  for (const auto& e : map["jobs"][0]["estimated"])
    if (e["kind"] == "torsion" && e["rule"] == "sp3-sp2-double") {
      allylic = true;
      EXPECT_DOUBLE_EQ(e["values"][2].get<double>(), -0.3);
    }
  EXPECT_TRUE(allylic) << map["jobs"][0]["estimated"];
  EXPECT_GT(estimated, 20);

  // korvel itself, minimization included: nothing must be read in.
  const RunResult run = runKorvel(slurp(dir / "drugs.kl"));
  EXPECT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(run.file("errout.kl"), "");
  int finals = 0;
  for (const auto& line : run.lines("output.kl")) {
    EXPECT_EQ(line.find("MUST BE READ IN"), std::string::npos) << line;
    finals += line.find("FINAL STERIC ENERGY IS") != std::string::npos;
  }
  EXPECT_EQ(finals, static_cast<int>(kMolecules.size()));

  // korvel-run counts each job's estimates in its summary.
  const ToolResult r = runTool(KORVEL_RUN_TOOL, {dir / "drugs.kl", "-o", dir / "results", "-j", "2"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream csv(slurp(dir / "results/summary.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line.substr(line.rfind(',') + 1), "estimated");
  std::size_t k = 0;
  while (std::getline(csv, line) && k < map["jobs"].size()) {
    EXPECT_EQ(line.substr(line.rfind(',') + 1), std::to_string(map["jobs"][k]["estimated"].size())) << line;
    ++k;
  }
  EXPECT_EQ(k, kMolecules.size());
}

// A copy of the databases whose ordinary torsion table is full.
std::string fullTorsionTable(const TempDir& dir) {
  const std::string params = dir / "params";
  fs::create_directories(params);
  for (const auto& f : fs::directory_iterator(kParams)) fs::copy(f.path(), params + "/" + f.path().filename().string());
  std::istringstream in(slurp(kParams + "/db-tor.klv"));
  std::string count, heading, line, body;
  std::getline(in, count);
  std::getline(in, heading);
  int n = 0;
  while (std::getline(in, line)) body += line + "\n", ++n;
  // Keys of unused types fill the table up to its 1000 entries.
  for (int k = 0; n < 1000; ++k, ++n) {
    char rec[81];
    std::snprintf(rec, sizeof rec, "fill    99 %2d %2d 99       0.000   0.000   0.000\n", 60 + k / 40, 60 + k % 40);
    body += rec;
  }
  std::ofstream(params + "/db-tor.klv", std::ios::binary) << "  1000\n" << heading << "\n" << body;
  return params;
}

TEST(PrepEstimates, AMoleculeWhoseCardsWouldOverflowTheTorsionTableIsRefusedNamingIt) {
  TempDir dir;
  const std::string params = fullTorsionTable(dir);
  const ToolResult prep = runTool(KORVEL_PREP_BINARY,
                                  {"--smiles", "OCC=C", "--title", "allyl alcohol", "--smiles", "CCCC",
                                   "--params", params, "-o", dir / "out.kl"},
                                  dir.path());
  EXPECT_EQ(prep.status, 1);
  EXPECT_NE(prep.err.find("allyl alcohol"), std::string::npos) << prep.err;
  EXPECT_NE(prep.err.find("korvel's table of 1000 entries holds 1000"), std::string::npos) << prep.err;
  // Butane needs no card and still goes out.
  const json map = json::parse(slurp(dir / "out.kl.map.json"));
  ASSERT_EQ(map["jobs"].size(), 1u);
  EXPECT_EQ(map["jobs"][0]["estimated"].size(), 0u);
}

TEST(PrepEstimates, RuleFilesThatCannotBeReadAreNamedWithTheirLine) {
  TempDir dir;
  const std::string good = slurp(kParams + "/generic-rules.txt");
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {good + "torsion double 0.0 x15 0.0\n", "is not a number"},
      {good + "torsion double 0.0\n", "needs 3 values"},
      {good + "angle odd 1 2 3\n", "unknown rule kind 'angle'"},
      {"bondorder 0.71\n", "the torsion rule 'linear' is missing"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "rules.txt";
    writeText(path, c.text);
    try {
      prep::readRules(path);
      ADD_FAILURE() << "accepted: " << c.expected;
    } catch (const prep::PrepError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // A parameter directory without the rules: a usage-level error.
  const std::string params = dir / "norules";
  fs::create_directories(params);
  for (const auto& f : fs::directory_iterator(kParams))
    if (f.path().extension() == ".klv" || f.path().extension() == ".zp4")
      fs::copy(f.path(), params + "/" + f.path().filename().string());
  const ToolResult prep = runTool(KORVEL_PREP_BINARY, {"--smiles", "CCO", "--params", params, "-o", dir / "x.kl"},
                                  dir.path());
  EXPECT_EQ(prep.status, 2);
  EXPECT_NE(prep.err.find("generic-rules.txt"), std::string::npos) << prep.err;
}

}  // namespace
}  // namespace korvel::testing
