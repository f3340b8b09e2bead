// The listing reader of the tools over every golden listing: what it
// reads must agree with itself and with korvel's other run files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "energy/term_registry.h"
#include "results/listing.h"

namespace korvel::tools {
namespace {

namespace fs = std::filesystem;

// The coordinate file's rows: x, y, z (F10.5) and type (I5).
std::vector<ListedAtom> coordinateFile(const std::string& text) {
  std::vector<ListedAtom> atoms;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 35) continue;
    ListedAtom a;
    a.x = std::stod(line.substr(0, 10));
    a.y = std::stod(line.substr(10, 10));
    a.z = std::stod(line.substr(20, 10));
    a.type = std::stoi(line.substr(30, 5));
    atoms.push_back(a);
  }
  return atoms;
}

// Each summary's terms, one per term of korvel's registry that the job
// computes, add up to the total printed (each figure rounded to 4
// decimals).
void checkSummary(const EnergyTerms& e, const std::string& where) {
  ASSERT_FALSE(std::isnan(e.total)) << where;
  double sum = 0;
  for (const auto& term : kEnergyTerms) {
    const auto it = e.terms.find(std::string(term.key));
    if (term.inSummaryBlock) {
      EXPECT_NE(it, e.terms.end()) << where << ": no " << term.label;
    }
    if (it != e.terms.end()) sum += it->second;
  }
  EXPECT_EQ(e.terms.size(), kSummaryBlockTerms + (e.electrostatic ? 1 : 0)) << where;
  EXPECT_NEAR(sum, e.total, 0.00005 * (e.terms.size() + 1)) << where;
  EXPECT_EQ(e.terms.at("compression"), e.compression) << where;
  EXPECT_EQ(e.terms.at("torsional"), e.torsional) << where;
}

// Atom i's bonded atoms list i back; every atom has a symbol and a type.
void checkAtoms(const std::vector<ListedAtom>& atoms, const std::string& where) {
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_FALSE(atoms[i].symbol.empty()) << where << ", atom " << i + 1;
    EXPECT_GE(atoms[i].type, 1) << where << ", atom " << i + 1;
    for (int b : atoms[i].bonded) {
      ASSERT_TRUE(b >= 1 && static_cast<std::size_t>(b) <= atoms.size()) << where << ", atom " << i + 1;
      const auto& back = atoms[static_cast<std::size_t>(b - 1)].bonded;
      EXPECT_NE(std::find(back.begin(), back.end(), static_cast<int>(i + 1)), back.end())
          << where << ": " << i + 1 << " bound to " << b << " but not back";
    }
  }
}

TEST(ListingReader, ReadsEveryGoldenListing) {
  int listings = 0;
  for (const auto& dir : fs::directory_iterator(std::string(KORVEL_SOURCE_DIR) + "/tests/golden")) {
    const fs::path listing = dir.path() / "output.kl";
    if (!fs::exists(listing)) continue;
    ++listings;
    const std::string name = dir.path().filename().string();
    SCOPED_TRACE(name);
    const auto jobs = readListing(listing.string());
    ASSERT_FALSE(jobs.empty());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const ListedJob& job = jobs[j];
      const std::string where = name + " job " + std::to_string(j + 1);
      EXPECT_FALSE(job.title.empty()) << where;
      if (job.initial) checkSummary(*job.initial, where + " initial");
      checkAtoms(job.initialAtoms, where + " initial");
      for (std::size_t f = 0; f < job.finals.size(); ++f) {
        const FinalReport& r = job.finals[f];
        const std::string fw = where + " final " + std::to_string(f + 1);
        if (r.energy) checkSummary(*r.energy, fw);
        checkAtoms(r.atoms, fw);
        // The geometry keeps its atoms, bonds and types.
        if (!job.initialAtoms.empty()) {
          ASSERT_EQ(r.atoms.size(), job.initialAtoms.size()) << fw;
          for (std::size_t i = 0; i < r.atoms.size(); ++i) {
            EXPECT_EQ(r.atoms[i].type, job.initialAtoms[i].type) << fw;
            EXPECT_EQ(std::set<int>(r.atoms[i].bonded.begin(), r.atoms[i].bonded.end()),
                      std::set<int>(job.initialAtoms[i].bonded.begin(), job.initialAtoms[i].bonded.end()))
                << fw << ", atom " << i + 1;
          }
        }
      }
    }
    // A run of one minimization: its final coordinates are the coordinate
    // file's, to the digit.
    if (jobs.size() == 1 && jobs[0].finals.size() == 1 && fs::exists(dir.path() / "xyz_temp.kl")) {
      const auto file = coordinateFile(readText((dir.path() / "xyz_temp.kl").string()));
      const auto& atoms = jobs[0].finals[0].atoms;
      ASSERT_EQ(file.size(), atoms.size());
      for (std::size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(atoms[i].x, file[i].x) << "atom " << i + 1;
        EXPECT_EQ(atoms[i].y, file[i].y) << "atom " << i + 1;
        EXPECT_EQ(atoms[i].z, file[i].z) << "atom " << i + 1;
        EXPECT_EQ(atoms[i].type, file[i].type) << "atom " << i + 1;
      }
    }
  }
  EXPECT_GE(listings, 25);
}

}  // namespace
}  // namespace korvel::tools
