// korvel-prep end to end: the real binary on input files and SMILES, its
// decks run by the real korvel with the shipped databases.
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

namespace fs = std::filesystem;
using nlohmann::json;

struct PrepRun {
  int status = -1;
  std::string out, err, dir;
  std::string deck() const { return readFile(dir + "/out.kl"); }
  json map() const { return json::parse(readFile(dir + "/out.kl.map.json")); }
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs korvel-prep in a fresh directory holding the given files, writing
// out.kl unless the arguments say otherwise.
PrepRun prep(const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& files = {}, bool output = true) {
  PrepRun r;
  std::string tmpl = (fs::temp_directory_path() / "korvel-prep-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  r.dir = tmpl;
  for (const auto& [name, text] : files) std::ofstream(r.dir + "/" + name, std::ios::binary) << text;
  std::string cmd = "cd " + quote(r.dir) + " && " + quote(KORVEL_PREP_BINARY);
  for (const auto& a : args) cmd += " " + quote(a);
  if (output) cmd += " -o out.kl";
  cmd += " >stdout.txt 2>stderr.txt";
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = readFile(r.dir + "/stdout.txt");
  r.err = readFile(r.dir + "/stderr.txt");
  return r;
}

int field(const std::string& card, std::size_t col, std::size_t width) {
  return card.size() < col ? 0 : std::atoi(card.substr(col - 1, width).c_str());
}

// One job of a deck as korvel-prep writes it (no constants, symmetry or
// restriction cards).
struct DeckJob {
  std::vector<std::string> cards;
  std::vector<int> types;
  std::vector<std::string> coordinateCards;
  std::string driverCard;
};

std::vector<DeckJob> jobsOf(const std::string& deck) {
  const auto lines = splitLines(deck);
  std::vector<DeckJob> jobs;
  std::size_t i = 0;
  while (i < lines.size() && field(lines[i], 61, 5) > 2) {
    DeckJob job;
    const int natoms = field(lines[i], 61, 5);
    const std::string& option = lines[i + 1];
    const int ncon = field(option, 1, 5), natt = field(option, 26, 5), ielec = field(option, 51, 5),
              idrive = field(option, 76, 5);
    const std::size_t charges = ielec == 3 ? (natoms + 7) / 8 : 0;
    const std::size_t first = i + 2 + charges + ncon + (natt + 7) / 8;
    const std::size_t coords = (natoms + 1) / 2;
    const std::size_t end = first + coords + (idrive != 0 ? 1 : 0);
    for (std::size_t k = i; k < end && k < lines.size(); ++k) job.cards.push_back(lines[k]);
    for (std::size_t k = first; k < first + coords && k < lines.size(); ++k) {
      job.coordinateCards.push_back(lines[k]);
      job.types.push_back(field(lines[k], 31, 5));
      if (lines[k].size() > 40) job.types.push_back(field(lines[k], 71, 5));
    }
    if (idrive != 0 && end - 1 < lines.size()) job.driverCard = lines[end - 1];
    jobs.push_back(job);
    i = end;
  }
  return jobs;
}

// Every energy of a listing printed after the given words.
std::vector<double> energies(const RunResult& r, const std::string& words) {
  std::vector<double> e;
  for (const auto& l : r.lines("output.kl")) {
    const auto p = l.find(words);
    if (p != std::string::npos) e.push_back(std::atof(l.substr(p + words.size()).c_str()));
  }
  return e;
}

const std::vector<std::string> kExamples = {"butane",    "cyclopropane", "cyclobutane",    "cyclohexane",
                                            "isobutane", "propene",      "trans-2-butene", "toluene"};

// The example decks as one deck, each job asking for the initial energy
// only (column 72) when initialOnly.
std::string exampleDeck(const std::vector<std::string>& names, bool initialOnly) {
  std::string deck;
  for (const auto& n : names) {
    auto lines = splitLines(readFile(sourcePath("examples/" + n + ".kl")));
    if (initialOnly) lines[0][71] = '1';
    for (const auto& l : lines)
      if (!l.empty()) deck += l + "\n";
  }
  return deck + "\n";
}

TEST(PrepFiles, ExampleMoleculesFromSdfAndXyzGiveTheExampleTypesAndInitialEnergies) {
  const RunResult reference = runKorvel(exampleDeck(kExamples, true));
  ASSERT_EQ(reference.status, 0) << reference.errors;
  const auto expected = energies(reference, "INITIAL STERIC ENERGY IS");
  ASSERT_EQ(expected.size(), kExamples.size());

  // V2000 holds coordinates to four decimals, the decks to five.
  for (const auto& [file, tolerance] : std::vector<std::pair<std::string, double>>{
           {"examples_v2000.sdf", 5e-3}, {"examples_v3000.sdf", 2e-4}, {"examples.xyz", 2e-4}}) {
    SCOPED_TRACE(file);
    const PrepRun p = prep({sourcePath("tests/tools/data/" + file), "--initial-only"});
    ASSERT_EQ(p.status, 0) << p.err;
    const auto jobs = jobsOf(p.deck());
    ASSERT_EQ(jobs.size(), kExamples.size()) << p.deck();
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      const auto example = jobsOf(readFile(sourcePath("examples/" + kExamples[k] + ".kl")));
      ASSERT_EQ(example.size(), 1u);
      EXPECT_EQ(jobs[k].types, example[0].types) << kExamples[k];
      if (tolerance < 1e-3) {
        EXPECT_EQ(jobs[k].coordinateCards, example[0].coordinateCards) << kExamples[k];
      }
      // The ring option is on exactly for the three- and four-membered rings.
      const bool smallRing = kExamples[k] == "cyclopropane" || kExamples[k] == "cyclobutane";
      EXPECT_EQ(field(jobs[k].cards[1], 21, 5), smallRing ? 1 : 0) << kExamples[k];
    }
    const RunResult r = runKorvel(p.deck());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.file("output.kl").find("MUST BE READ IN"), std::string::npos);
    const auto got = energies(r, "INITIAL STERIC ENERGY IS");
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << kExamples[k];
  }
}

// SMILES embedded with the default seed and minimized by korvel reach the
// examples' final energies. Butane and cyclohexane also embed gauche and
// twist-boat forms, so they take five conformers and the lowest minimum.
TEST(PrepSmiles, SmilesMinimizeToTheExamplesFinalEnergies) {
  const std::vector<std::string> names = {"propene", "isobutane", "toluene", "trans-2-butene", "butane",
                                          "cyclohexane"};
  const RunResult reference = runKorvel(exampleDeck(names, false));
  ASSERT_EQ(reference.status, 0) << reference.errors;
  const auto expected = energies(reference, "FINAL STERIC ENERGY IS");
  ASSERT_EQ(expected.size(), names.size());

  const PrepRun single = prep({"--smiles", "C=CC", "--smiles", "CC(C)C", "--smiles", "Cc1ccccc1", "--smiles", "C/C=C/C"});
  const PrepRun multi = prep({"--smiles", "CCCC", "--smiles", "C1CCCCC1", "--conformers", "5"});
  ASSERT_EQ(single.status, 0) << single.err;
  ASSERT_EQ(multi.status, 0) << multi.err;
  const RunResult a = runKorvel(single.deck()), b = runKorvel(multi.deck());
  ASSERT_EQ(a.status, 0) << a.errors;
  ASSERT_EQ(b.status, 0) << b.errors;
  auto got = energies(a, "FINAL STERIC ENERGY IS");
  const auto many = energies(b, "FINAL STERIC ENERGY IS");
  ASSERT_EQ(got.size(), 4u);
  ASSERT_EQ(many.size(), 10u);
  got.push_back(*std::min_element(many.begin(), many.begin() + 5));
  got.push_back(*std::min_element(many.begin() + 5, many.end()));
  // The methyl group of toluene is a nearly free rotor: its minimum is
  // flat to a few thousandths.
  for (std::size_t k = 0; k < names.size(); ++k) EXPECT_NEAR(got[k], expected[k], 0.01) << names[k];
}

TEST(PrepTyping, HydrocarbonClassesGetTheirTypesAndUncoveredAtomsAreRefusedByName) {
  const std::vector<std::pair<std::string, std::vector<int>>> typed = {
      {"CC1CC1", {1, 22, 22, 22}},   {"C1CCC1", {1, 1, 1, 1}},       {"C#CC", {4, 4, 1}},
      {"C=CCC", {2, 2, 1, 1}},       {"C=CCC=C", {2, 2, 1, 2, 2}},   {"C=C=C", {2, 55, 2}},
      {"C=CC=C", {52, 53, 53, 52}},  {"C=Cc1ccccc1", {52, 53, 50, 51, 50, 51, 50, 51}},
      {"c1ccc2ccccc2c1", {50, 51, 50, 51, 50, 51, 50, 51, 50, 51}},
      {"c1ccc(cc1)-c1ccccc1", {51, 50, 51, 50, 51, 50, 50, 51, 50, 51, 50, 51}},
      {"CC1=CC1", {1, 54, 54, 22}},  {"C1CC12CC2", {22, 22, 22, 22, 22}},
      {"C12CC1C2", {22, 22, 22, 22}},
      // Azulene: RDKit leaves the shared bond out of the aromatic perimeter.
      {"c1ccc2cccc2cc1", {51, 50, 51, 50, 51, 50, 51, 50, 51, 50}},
      // heteroatom groups
      {"CCO", {1, 1, 7}},            {"COC", {1, 7, 1}},             {"CC=O", {1, 3, 8}},
      {"CC(C)=O", {1, 3, 1, 8}},     {"CC(=O)O", {1, 3, 8, 7}},      {"CC(=O)OC", {1, 3, 8, 7, 1}},
      {"CN", {1, 9}},                {"CN(C)C", {1, 9, 1, 1}},       {"CC(=O)NC", {1, 3, 8, 10, 1}},
      {"NC=O", {10, 3, 8}},          {"CC#N", {1, 4, 11}},           {"FC(Cl)Br", {12, 1, 13, 14}},
      {"ClC=C", {13, 2, 2}},         {"CS", {1, 16}},                {"CSC", {1, 16, 1}},
      {"Ic1ccccc1", {15, 50, 51, 50, 51, 50, 51}},  {"Oc1ccccc1", {7, 50, 51, 50, 51, 50, 51}},
      {"Nc1ccccc1", {9, 50, 51, 50, 51, 50, 51}}};
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"COP(=O)(OC)OC", "5 atoms:\n  atom 2 O bonded to C1, P3: only hydroxy, ether, ester, acid and "
                        "carbonyl oxygens, furan rings, nitro and S=O oxygens are covered (not peroxides or oxonium "
                        "ions)\n  atom 3 P bonded to O2, O4, O5, O7: no parameters for this element"},
      {"CS(=O)O", "1 atom:\n  atom 2 S bonded to C1, O3, O4: only thiols, sulfides"},
      {"C#CC#C", "2 atoms:\n  atom 2 C bonded to C1, C3: a single bond between two sp carbons"},
      {"C=C1C=CC=CC=C1", "1 atom:\n  atom 6 C bonded to C5, C7, H14: its aromatic or conjugated bonds cannot alternate"},
      {"[CH2]C", "1 atom:\n  atom 1 C bonded to C2, H3, H4: radicals"}};
  std::string smi;
  for (const auto& [s, t] : typed) smi += s + " typed\n";
  for (const auto& [s, why] : refused) smi += s + " refused\n";
  const PrepRun p = prep({"classes.smi"}, {{"classes.smi", smi}});
  EXPECT_EQ(p.status, 1) << p.err;
  const json map = p.map();
  ASSERT_EQ(map["jobs"].size(), typed.size()) << p.err;
  for (std::size_t k = 0; k < typed.size(); ++k) {
    const json& job = map["jobs"][k];
    EXPECT_EQ(job["record"], k + 1);
    std::vector<int> heavy;
    std::map<int, std::string> element;
    for (const json& a : job["atoms"]) element[a["deck"]] = a["element"];
    for (const json& a : job["atoms"]) {
      if (a["element"] == "H") {
        // hydrogen on carbon is type 5, on O, N or S type 6
        std::string on;
        for (const json& b : job["bonds"]) {
          if (b["a"] == a["deck"]) on = element[b["b"]];
          if (b["b"] == a["deck"]) on = element[b["a"]];
        }
        EXPECT_EQ(a["type"], on == "C" ? 5 : 6) << typed[k].first;
      } else {
        heavy.push_back(a["type"]);
      }
    }
    EXPECT_EQ(heavy, typed[k].second) << typed[k].first;
  }
  for (std::size_t k = 0; k < refused.size(); ++k) {
    const std::string name = "classes.smi record " + std::to_string(typed.size() + k + 1) + " (\"refused\")";
    EXPECT_NE(p.err.find(name + ": no korvel atom type for " + refused[k].second), std::string::npos)
        << refused[k].first << "\n" << p.err;
    EXPECT_NE(p.out.find("  " + name), std::string::npos) << p.out;
  }
}

// A molecule with an untypable atom is refused naming the atom; the other
// molecules of the file still go out and korvel runs them.
TEST(PrepTyping, AnAmmoniumIonIsRefusedAndTheOtherMoleculesGoOut) {
  const PrepRun p = prep({"mix.smi", "--initial-only"},
                         {{"mix.smi", "CCC propane\nC[N+](C)(C)C tetramethylammonium\nC=CC propene\n"}});
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find("mix.smi record 2 (\"tetramethylammonium\"): no korvel atom type for 1 atom:\n"
                       "  atom 2 N bonded to C1, C3, C4, C5: charged atoms other than those of a nitro group"),
            std::string::npos)
      << p.err;
  EXPECT_NE(p.out.find("skipped 1 molecule(s):\n  mix.smi record 2 (\"tetramethylammonium\")"), std::string::npos)
      << p.out;
  const json map = p.map();
  ASSERT_EQ(map["jobs"].size(), 2u);
  EXPECT_EQ(map["jobs"][1]["job"], 2);
  EXPECT_EQ(map["jobs"][1]["record"], 3);
  EXPECT_EQ(map["jobs"][1]["source"], "mix.smi");
  const RunResult r = runKorvel(p.deck());
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(energies(r, "INITIAL STERIC ENERGY IS").size(), 2u);
}

// n-butane written with its first three hydrogens before the carbons: the
// driven dihedral given in input numbers comes out in deck numbers (heavy
// atoms first), and korvel scans it.
TEST(PrepDrive, DrivenButaneFromSmilesHasTheMappedDriverCardAndScans) {
  const PrepRun p = prep({"--smiles", "[H]C([H])([H])CCC", "--title", "butane scan", "--drive", "2,5,6,7:60:180:10",
                          "--drive2", "1,2,5,6:180:180:0", "--driver-option", "2"});
  ASSERT_EQ(p.status, 0) << p.err;
  const auto jobs = jobsOf(p.deck());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(field(jobs[0].cards[1], 76, 5), -1);
  EXPECT_EQ(jobs[0].driverCard, "    1    2    3    4        60  180   10    5    1    2    3       180  180    0");
  const json job = p.map()["jobs"][0];
  EXPECT_EQ(job["title"], "butane scan");
  EXPECT_EQ(job["atoms"][4]["input"], 1);
  EXPECT_EQ(job["atoms"][0]["input"], 2);
  EXPECT_EQ(job["drive"][0]["atoms"], json::array({1, 2, 3, 4}));
  EXPECT_EQ(job["drive"][1]["atoms"], json::array({5, 1, 2, 3}));
  EXPECT_EQ(job["drive"][0]["step"], 10.0);

  // One dihedral, 60 to 180 by 10: thirteen points, each with its energy.
  const PrepRun one = prep({"--smiles", "CCCC", "--drive", "1,2,3,4:60:180:10", "--driver-option", "2"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(jobsOf(one.deck())[0].driverCard, "    1    2    3    4        60  180   10");
  const RunResult r = runKorvel(one.deck());
  EXPECT_EQ(r.status, 0) << r.errors;
  const auto scan = energies(r, "FINAL STERIC ENERGY IS");
  ASSERT_EQ(scan.size(), 13u);
  EXPECT_LT(scan.back(), scan[6]);  // anti below the eclipsed 120

  // A dihedral the molecule does not have is refused naming the atoms.
  const PrepRun bad = prep({"--smiles", "CCCC", "--drive", "1,2,4,3:60:180:10"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--drive: atoms 2 and 4 are not bonded"), std::string::npos) << bad.err;
}

TEST(PrepFiles, BrokenRecordsAreNamedAndTheOtherRecordsGoOut) {
  const std::string good = readFile(sourcePath("tests/tools/data/examples_v2000.sdf"));
  const std::string first = good.substr(0, good.find("$$$$") + 5);
  // Record 2: a counts line that is not numbers. Record 3: isobutane's
  // carbons only, with 3D coordinates: its hydrogens are added with
  // coordinates after the given atoms.
  const std::string sdf = first + "broken\n  korvelpr01012500003D\n\n xx yy  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n" +
                          "isobutane carbons\n  korvelpr01012500003D\n\n"
                          "  4  3  0  0  0  0  0  0  0  0999 V2000\n"
                          "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "    1.4472    0.0000    0.5117 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "   -0.7236    1.2533    0.5117 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "   -0.7236   -1.2533    0.5117 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\nM  END\n$$$$\n";
  const std::string xyz = "4\nhydrogen peroxide\nO 0 0 0\nO 1.47 0 0\nH -0.3 0.92 0\nH 1.77 0 0.92\n"
                          "3\nbad atom line\nC 0 0 0\nH 1.09 abc 0\nH 0 1.09 0\n"
                          "5\nmethane\nC 0 0 0\nH 0.629 0.629 0.629\nH -0.629 -0.629 0.629\n"
                          "H -0.629 0.629 -0.629\nH 0.629 -0.629 -0.629\n"
                          "7\ntruncated\nC 0 0 0\n";
  const PrepRun p = prep({"m.sdf", "m.xyz"}, {{"m.sdf", sdf}, {"m.xyz", xyz}});
  EXPECT_EQ(p.status, 1);
  for (const char* named : {"m.sdf record 2 (\"broken\") (line 34): RDKit cannot read the molfile",
                            "m.xyz record 1 (\"hydrogen peroxide\"): no korvel atom type for 2 atoms",
                            "m.xyz record 2 (\"bad atom line\") (line 7): RDKit cannot read the frame",
                            "m.xyz record 4 (line 19): the frame announces 7 atoms but the file ends after 1 atom lines"})
    EXPECT_NE(p.err.find(named), std::string::npos) << named << "\n" << p.err;
  const json map = p.map();
  ASSERT_EQ(map["jobs"].size(), 3u);
  EXPECT_EQ(map["jobs"][1]["title"], "isobutane carbons");
  EXPECT_EQ(map["jobs"][1]["atoms"].size(), 14u);
  EXPECT_EQ(map["jobs"][1]["smiles"], "CC(C)C");
  EXPECT_EQ(map["jobs"][2]["source"], "m.xyz");
  EXPECT_EQ(map["jobs"][2]["record"], 3);
  const RunResult r = runKorvel(p.deck());
  EXPECT_EQ(r.status, 0) << r.errors;
}

TEST(PrepOptions, ConformersSeedsAndElectrostaticsShapeTheDeck) {
  const std::vector<std::string> args = {"--smiles", "CCCCC", "--title", "pentane", "--conformers", "3", "--seed", "7"};
  const PrepRun a = prep(args), again = prep(args);
  auto other = args;
  other.back() = "8";
  const PrepRun b = prep(other);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.deck(), again.deck());
  EXPECT_NE(a.deck(), b.deck());
  const json map = a.map();
  ASSERT_EQ(map["jobs"].size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(map["jobs"][k]["conformer"], k + 1);
    EXPECT_EQ(map["jobs"][k]["title"], "pentane conf " + std::to_string(k + 1));
  }
  EXPECT_EQ(map["deck"], "out.kl");
  EXPECT_EQ(map["version"], 1);

  for (const auto& [mode, ielec] : std::vector<std::pair<std::string, int>>{{"dipoles", 0}, {"off", 2}, {"charges", 3}}) {
    const PrepRun p = prep({"--smiles", "C=CC", "--electrostatics", mode, "--initial-only", "--print", "1"});
    ASSERT_EQ(p.status, 0) << p.err;
    const auto job = jobsOf(p.deck())[0];
    EXPECT_EQ(field(job.cards[1], 51, 5), ielec) << mode;
    EXPECT_EQ(field(job.cards[0], 66, 2), 1);
    EXPECT_EQ(field(job.cards[0], 72, 1), 1);
    const RunResult r = runKorvel(p.deck());
    EXPECT_EQ(r.status, 0) << mode << r.errors;
    if (ielec == 3) {
      EXPECT_NE(r.file("output.kl").find("CHARGE"), std::string::npos);
      // Gasteiger charges of a neutral molecule add up to zero.
      double sum = 0;
      for (int c = 0; c < 9; ++c) sum += std::atof(job.cards[2 + c / 8].substr(10 * (c % 8), 10).c_str());
      EXPECT_NEAR(sum, 0, 1e-4);
    }
  }
}

TEST(PrepCli, UsageErrorsAreNamedWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Examples:"},
      {{"--version"}, 0, "korvel-prep 0."},
      {{}, 2, "no molecules"},
      {{"--title", "x", "--smiles", "CC"}, 2, "--title 'x' must follow the --smiles"},
      {{"--smiles", "CC", "--title", "a", "--title", "b"}, 2, "two --title options"},
      {{"missing.sdf"}, 2, "missing.sdf: no such file"},
      {{"in.pdb"}, 2, "unknown input format '.pdb'"},
      {{"--smiles", "CC", "--drive2", "1,2,3,4:0:0:0"}, 2, "--drive2 needs --drive"},
      {{"--smiles", "CC", "--driver-option", "2"}, 2, "--driver-option needs --drive"},
      {{"--smiles", "CC", "--drive", "1,2,3"}, 2, "--drive 1,2,3: expected A,B,C,D:START:END:STEP"},
      {{"--smiles", "CC", "--print", "7"}, 2, "--print"},
      {{"--smiles", "CC", "--electrostatics", "field"}, 2, "--electrostatics"},
      {{"--smiles", "C1CC"}, 1, "RDKit cannot read the SMILES 'C1CC'"},
      {{"--smiles", "[H][H]"}, 1, "atom 1 H bonded to H2"},
  };
  for (const auto& c : cases) {
    const bool output = c.args.empty() || (c.args[0] != "--help" && c.args[0] != "--version");
    const PrepRun p = prep(c.args, {{"in.pdb", "x"}}, output);
    EXPECT_EQ(p.status, c.status) << c.text << "\n" << p.err;
    EXPECT_NE((p.out + p.err).find(c.text), std::string::npos) << c.text << "\n" << p.out << p.err;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(p.dir + "/out.kl")) << c.text;
    }
  }
  // -o is required.
  EXPECT_EQ(prep({"--smiles", "CC"}, {}, false).status, 2);
}

}  // namespace
}  // namespace korvel::testing
