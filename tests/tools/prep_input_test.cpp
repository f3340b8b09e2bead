// korvel-prep's readers and outputs through the real binary: every record
// of a file read or refused by name whatever its line ends, salts reduced
// to their largest fragment, geometry korvel cannot run refused, inputs
// never overwritten, nothing partial written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Prep {
  int status = -1;
  std::string out, err, dir;
  json map() const { return json::parse(readFile(dir + "/out.kl.map.json")); }
};

// korvel-prep in a fresh directory holding `files`; `before` goes in front
// of the command (a shell limit).
Prep prep(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& files,
          const std::string& before = "") {
  Prep r;
  std::string tmpl = (fs::temp_directory_path() / "korvel-prep-input-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  r.dir = tmpl;
  for (const auto& [name, text] : files) std::ofstream(r.dir + "/" + name, std::ios::binary) << text;
  std::string cmd = "cd " + shellQuote(r.dir) + " && " + before + shellQuote(KORVEL_PREP_BINARY);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  cmd += " >stdout.txt 2>stderr.txt";
  const int rc = std::system(("sh -c " + shellQuote(cmd)).c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = readFile(r.dir + "/stdout.txt");
  r.err = readFile(r.dir + "/stderr.txt");
  return r;
}

std::vector<std::string> titles(const Prep& p) {
  std::vector<std::string> out;
  const json map = p.map();
  for (const auto& j : map["jobs"]) out.push_back(j["title"].get<std::string>());
  return out;
}

// The first record of the example SDF, without its "$$$$".
std::string firstMolfile() {
  const std::string sdf = readFile(sourcePath("tests/tools/data/examples_v2000.sdf"));
  return sdf.substr(0, sdf.find("$$$$"));
}

std::string atomLine(double x, double y, double z, const char* el) {
  char buf[100];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", x, y, z, el);
  return buf;
}

// Propane's carbons, the third given at `third`, with the bonds given.
std::string propane(const std::string& title, double thirdX, const std::string& bonds) {
  return title + "\n  korvelpr01012500003D\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" + atomLine(0, 0, 0, "C") +
         atomLine(1.53, 0, 0, "C") + atomLine(thirdX, thirdX == 1.53 ? 0 : 1.45, 0, "C") + bonds + "M  END\n$$$$\n";
}

TEST(PrepInput, EveryRecordIsReadOrRefusedByName) {
  // Line ends of old Macs: CR alone.
  const Prep cr = prep({"m.smi", "-o", "out.kl", "--initial-only"}, {{"m.smi", "CCC propane\rC=CC propene\r\rCC ethane"}});
  ASSERT_EQ(cr.status, 0) << cr.err;
  EXPECT_EQ(titles(cr), (std::vector<std::string>{"propane", "propene", "ethane"}));

  // Two molfiles put together without "$$$$"; an SDF with data items
  // stays one record a molecule.
  const std::string mol = firstMolfile();
  const std::string title = mol.substr(0, mol.find('\n'));
  const Prep two = prep({"two.mol", "items.sdf", "-o", "out.kl", "--initial-only"},
                        {{"two.mol", mol + mol}, {"items.sdf", mol + ">  <NAME>\nx\n\n>  <NOTE>\ny\nz\n\n$$$$\n"}});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(titles(two), (std::vector<std::string>{title, title, title}));
  const auto jobs = two.map()["jobs"];
  EXPECT_EQ(jobs[1]["source"], "two.mol");
  EXPECT_EQ(jobs[1]["record"], 2);

  // A carbon on top of another; a bond to an atom the block lacks; a
  // bond line that is not numbers; the good record still goes out.
  const std::string bonds = "  1  2  1  0\n  2  3  1  0\n";
  const Prep bad = prep({"bad.sdf", "-o", "out.kl", "--initial-only"},
                        {{"bad.sdf", propane("on top", 1.53, bonds) + propane("bond to 9", 2.0, "  1  2  1  0\n  2  9  1  0\n") +
                                         propane("letters", 2.0, "  1  2  1  0\n  x  y  1  0\n") +
                                         propane("good", 2.0, bonds)}});
  EXPECT_EQ(bad.status, 1);
  for (const char* named :
       {"bad.sdf record 1 (\"on top\"): atoms 2 (C) and 3 (C) are at the same place (0.000 A apart)",
        "bad.sdf record 2 (\"bond to 9\") line 20 (bond 2 of 2): the bond 2-9 names an atom the block does not have (3 atoms)",
        "bad.sdf record 3 (\"letters\") line 31 (bond 2 of 2): '  x  y  1  0' is not a bond line"}) {
    EXPECT_NE(bad.err.find(named), std::string::npos) << named << "\n" << bad.err;
  }
  EXPECT_EQ(titles(bad), std::vector<std::string>{"good"});
  EXPECT_EQ(bad.err.find("LeakSanitizer"), std::string::npos) << bad.err;

  // The same in V3000: RDKit's reader would leak the molecule it was
  // building.
  std::string v3000 = "p\n  korvelpr01012500003D\n\n  0  0  0     0  0            999 V3000\n"
                      "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\n"
                      "M  V30 2 C 1.53 0 0 0\nM  V30 3 C 2 1.45 0 0\nM  V30 END ATOM\nM  V30 BEGIN BOND\n"
                      "M  V30 1 1 1 2\nM  V30 2 1 2 9\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n$$$$\n";
  const Prep v3 = prep({"v3.sdf", "-o", "out.kl"}, {{"v3.sdf", v3000}});
  EXPECT_EQ(v3.status, 1);
  EXPECT_NE(v3.err.find("v3.sdf record 1 (\"p\") line 14 (bond 2): the bond 2-9 names an atom the block does not have"),
            std::string::npos)
      << v3.err;
  EXPECT_EQ(v3.err.find("LeakSanitizer"), std::string::npos) << v3.err;
}

TEST(PrepInput, ASaltKeepsItsLargestFragmentWithANote) {
  const Prep p = prep({"--smiles", "Cl.CCN", "--title", "ethylamine hydrochloride", "-o", "out.kl"}, {});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.err.find("smiles record 1 (\"ethylamine hydrochloride\"): 2 fragments; the largest (3 atoms) is kept, "
                       "'Cl' left out"),
            std::string::npos)
      << p.err;
  const json job = p.map()["jobs"][0];
  EXPECT_EQ(job["atoms"].size(), 10u);  // C2H7N
  EXPECT_EQ(job["smiles"], "CCN");
  const RunResult r = runKorvel(readFile(p.dir + "/out.kl"));
  EXPECT_EQ(r.status, 0) << r.errors;
}

// n-C60H122 defeats ETKDG's usual start; random start coordinates embed it.
// A molecule korvel cannot take is refused before it is embedded.
TEST(PrepInput, ALongChainIsEmbeddedFromRandomCoordinates) {
  const Prep p = prep({"--smiles", std::string(60, 'C'), "--title", "hexacontane", "--initial-only", "-o", "out.kl"}, {});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.err.find("smiles record 1 (\"hexacontane\"): embedded from random coordinates"), std::string::npos) << p.err;
  EXPECT_EQ(p.map()["jobs"][0]["atoms"].size(), 182u);
  // Beyond korvel's 301 atoms: refused before any embedding.
  const Prep big = prep({"--smiles", std::string(110, 'C'), "--title", "C110", "-o", "out.kl"}, {});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find("smiles record 1 (\"C110\"): 332 atoms with its hydrogens; korvel takes at most 301"),
            std::string::npos)
      << big.err;
}

TEST(PrepInput, OutputsNeverOverwriteAnInputOrLeaveHalfADeck) {
  const std::vector<std::pair<std::string, std::string>> files = {{"in.smi", "CCCC butane\n"},
                                                                    {"out.kl", "old deck\n"}};
  const Prep same = prep({"in.smi", "-o", "in.smi"}, files);
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("is the input file 'in.smi'"), std::string::npos) << same.err;
  EXPECT_EQ(readFile(same.dir + "/in.smi"), "CCCC butane\n");
  const Prep viaDot = prep({"in.smi", "-o", "./in.smi"}, files);
  EXPECT_EQ(viaDot.status, 2);

  const Prep twice = prep({"--smiles", "CCCC", "--drive", "1,2,3,4:0:180:30", "--drive2", "4,3,2,1:0:180:30", "-o", "out.kl"}, files);
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("--drive and --drive2 both turn the bond 2-3"), std::string::npos) << twice.err;

  // A file-size limit of 1 KB stands for a full disk: the old deck stays
  // whole and no temporary file is left.
  const Prep full = prep({"--smiles", "CCCCCCCC", "-o", "out.kl"}, files, "ulimit -f 2; trap '' XFSZ; ");
  EXPECT_EQ(full.status, 2) << full.err;
  EXPECT_NE(full.err.find("cannot write 'out.kl'"), std::string::npos) << full.err;
  EXPECT_EQ(readFile(full.dir + "/out.kl"), "old deck\n");
  for (const auto& e : fs::directory_iterator(full.dir)) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

}  // namespace
}  // namespace korvel::testing
