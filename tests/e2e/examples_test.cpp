// Every example deck runs with the shipped databases and finds every
// constant it needs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

TEST(Examples, EveryDeckAssignsEveryConstantFromTheShippedDatabases) {
  const auto decks = exampleDecks();
  for (const char* name : {"cyclopropane", "cyclobutane", "cyclohexane", "isobutane", "propene",
                           "toluene", "butane-options", "cyclohexane-crystal", "ethanol", "acetone",
                           "methylamine", "n-methylacetamide", "chlorocyclohexane"}) {
    EXPECT_NE(std::find(decks.begin(), decks.end(), sourcePath("examples/") + name + ".kl"),
              decks.end())
        << name;
  }
  for (const auto& deck : decks) {
    SCOPED_TRACE(deck);
    RunResult r = runKorvel(readFile(deck));
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string listing = r.file("output.kl");
    EXPECT_NE(listing.find("INITIAL STERIC ENERGY IS"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("MUST BE READ IN"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("* * * * * ERROR"), std::string::npos) << listing;
    EXPECT_TRUE(r.exists("errout.kl"));
    EXPECT_EQ(r.file("errout.kl"), "");
  }
}

// The heteroatom examples (an alcohol, a ketone, an amine, an amide and a
// halide) are minimized, and their bond dipoles give the molecule's dipole
// moment near the measured one.
TEST(Examples, HeteroatomExamplesMinimizeWithTheirDipoleMoments) {
  for (const auto& [name, dipole] : std::vector<std::pair<std::string, double>>{
           {"ethanol", 1.69}, {"acetone", 2.88}, {"methylamine", 1.31}, {"n-methylacetamide", 3.73},
           {"chlorocyclohexane", 2.2}}) {
    SCOPED_TRACE(name);
    RunResult r = runKorvel(readFile(sourcePath("examples/" + name + ".kl")));
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string listing = r.file("output.kl");
    EXPECT_NE(listing.find("FINAL STERIC ENERGY IS"), std::string::npos);
    EXPECT_EQ(listing.find("MUST BE READ IN"), std::string::npos);
    const auto p = listing.rfind("DIPOLE MOMENT");
    ASSERT_NE(p, std::string::npos);
    EXPECT_NEAR(std::atof(listing.c_str() + p + 13), dipole, 0.4);
  }
}

// The first initial steric energy of a listing, as printed.
std::string initialEnergy(const RunResult& r) {
  for (const auto& l : r.lines("output.kl")) {
    const auto p = l.find("INITIAL STERIC ENERGY IS");
    if (p != std::string::npos) return l.substr(p + 24, 12);
  }
  return "";
}

int field(const std::string& card, std::size_t col, std::size_t width) {
  return card.size() < col ? 0 : std::atoi(card.substr(col - 1, width).c_str());
}

// n-butane's hydrogens come from coordinate options on its carbons; the
// new deck punched by the options, run as a job of its own, is the whole
// molecule and gives the same initial energy.
TEST(Examples, TheHydrogensBuiltByCoordinateOptionsPunchADeckOfTheWholeMolecule) {
  RunResult r = runKorvel(readFile(sourcePath("examples/butane-options.kl")));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string energy = initialEnergy(r);
  ASSERT_FALSE(energy.empty());

  // The new deck: header, option card, lists, pair cards, coordinates two
  // atoms to a card.
  const auto punch = r.lines("outxyz.kl");
  ASSERT_GE(punch.size(), 2u);
  const int natoms = field(punch[0], 61, 5), lists = field(punch[1], 1, 5),
            natt = field(punch[1], 26, 5);
  EXPECT_EQ(natoms, 14);
  EXPECT_EQ(natt, 10);
  const std::size_t cards = static_cast<std::size_t>(2 + lists + (natt + 7) / 8 + (natoms + 1) / 2);
  ASSERT_GE(punch.size(), cards);
  std::string deck;
  for (std::size_t k = 0; k < cards; ++k) deck += punch[k] + "\n";
  deck += "\n";
  RunResult whole = runKorvel(deck);
  ASSERT_EQ(whole.status, 0) << whole.errors;
  EXPECT_EQ(whole.file("output.kl").find("COORDINATE OPTIONS USED"), std::string::npos);
  // The deck holds the coordinates to five decimals, the job that built
  // them the unrounded values.
  EXPECT_NEAR(std::atof(initialEnergy(whole).c_str()), std::atof(energy.c_str()), 3e-4);
  EXPECT_EQ(whole.file("output.kl").find("MUST BE READ IN"), std::string::npos);
}

// Cyclohexane given in fractional coordinates of a monoclinic cell is the
// chair of the Cartesian example, moved: the same initial energy, up to
// the five decimals of the fractions.
TEST(Examples, TheCrystalCoordinatesExampleIsTheCartesianMolecule) {
  RunResult crystal = runKorvel(readFile(sourcePath("examples/cyclohexane-crystal.kl")));
  RunResult cartesian = runKorvel(readFile(sourcePath("examples/cyclohexane.kl")));
  ASSERT_EQ(crystal.status, 0) << crystal.errors;
  ASSERT_EQ(cartesian.status, 0) << cartesian.errors;
  EXPECT_NE(crystal.file("output.kl").find("CONVERTED ATOMIC COORDINATES"), std::string::npos);
  EXPECT_NEAR(std::atof(initialEnergy(crystal).c_str()), std::atof(initialEnergy(cartesian).c_str()),
              2e-3);
}

}  // namespace
}  // namespace korvel::testing
