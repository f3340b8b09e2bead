// The energy report's terms against the minimizer's whole-molecule
// energy. The two evaluate every term separately (the report in its own
// order of float operations, in the stored units; the minimizer in its
// internal units, in floats for xtotal and in double for stericEnergy),
// so a rule or formula changed in one and not the other shows here as a
// term that no longer agrees. Each molecule is set up by stage 1 from a
// deck with the shipped databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "energy/energy.h"
#include "energy/geometry.h"
#include "minimize/minimize.h"
#include "model/kinds.h"
#include "structure/packing.h"
#include "support/deck_builder.h"
#include "support/run_korvel.h"
#include "support/stage1.h"

namespace korvel::testing {
namespace {

// Runs stage 1 of the deck's first job with the databases of params/.
std::unique_ptr<State> afterStage1(const std::string& deck) {
  int32_t link = 1;
  auto st = runStage1(deck, link);
  EXPECT_EQ(link, 2) << "the job asked for the initial energy only";
  return st;
}

// Ethanol with atomic point charges (electrostatics mode 3).
std::string chargedEthanol() {
  Options o;
  o.ncon = 1;
  o.icyc = 1;
  o.natt = 7;
  o.ielec = 3;
  // C, C, O, the hydroxyl H, the methyl's and the methylene's H.
  const double q[] = {-0.14, 0.145, -0.68, 0.42, 0.06, 0.06, 0.06, 0.0375, 0.0375};
  std::string charges[2];
  for (int i = 0; i < 9; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10.5f", q[i]);
    charges[i / 8] += buf;
  }
  const std::vector<std::string> cards = {
      headerCard("ETHANOL WITH CHARGES", 9, 2),
      optionCard(o),
      charges[0],
      charges[1],
      "    1    2",
      "    2    3    3    4    1    5    1    6    1    7    2    8    2    9",
      "   0.00000   0.00000   0.00000    1        1.52000   0.00000   0.00000    1",
      "   1.95880  -1.35050   0.00000    7        2.91877  -1.35888   0.00000    6",
      "  -0.36333   1.02766   0.00000    5       -0.36333  -0.51383   0.88998    5",
      "  -0.36333  -0.51383  -0.88998    5        1.88990   0.50912   0.88998    5",
      "   1.88990   0.50912  -0.88998    5",
  };
  std::string deck;
  for (const auto& c : cards) deck += c + "\n";
  return deck;
}

// The deck with the first job's electrostatics mode (option card
// columns 51-55) set to mode.
std::string withElectrostatics(std::string deck, int mode) {
  const std::size_t option = deck.find('\n') + 1;
  const std::size_t end = deck.find('\n', option);
  std::string card = deck.substr(option, end - option);
  card.resize(std::max<std::size_t>(card.size(), 55), ' ');
  char field[8];
  std::snprintf(field, sizeof field, "%5d", mode);
  card.replace(50, 5, field);
  return deck.replace(option, end - option, card);
}

struct Case {
  const char* name;
  std::string deck;
};

std::vector<Case> cases() {
  return {
      {"acetone, bond dipoles", readFile(sourcePath("examples/acetone.kl"))},
      {"acetone, bond dipoles with the pairs that share an atom",
       withElectrostatics(readFile(sourcePath("examples/acetone.kl")), 1)},
      {"chlorocyclohexane, bond dipoles", readFile(sourcePath("examples/chlorocyclohexane.kl"))},
      {"ethanol, point charges", chargedEthanol()},
      {"cyclopropane", readFile(sourcePath("examples/cyclopropane.kl"))},
      {"cyclobutane", readFile(sourcePath("examples/cyclobutane.kl"))},
      {"butane, the sp3 carbon special pair", readFile(sourcePath("examples/butane.kl"))},
      {"icosane, pairs beyond 12 A", readFile(sourcePath("tests/golden/decks/icosane.kl"))},
      {"propene, trigonal centres", readFile(sourcePath("examples/propene.kl"))},
  };
}

// What each molecule is in the table for, checked so that a changed deck
// cannot quietly drop a case.
struct Coverage {
  bool dipoles = false, charges = false, ring3 = false, ring4 = false, special = false,
       beyond = false;
};

Coverage coverageOf(const State& st) {
  Coverage c;
  c.dipoles = st.dipl.ielec <= 1 && st.dipl.ndip > 1;
  c.charges = st.dipl.ielec == 3;
  c.ring3 = st.cyclc.nring3 > 0;
  c.ring4 = st.cyclc.nring4 > 0;
  const int n = st.atoms.natoms;
  for (int i = 1; i < n; ++i) {
    for (int k = i + 1; k <= n; ++k) {
      const int code = st.bnd.ipair(pairSlot(i, k, n));
      if (!pair_class::interacts(code)) continue;
      if (pair_class::specialPair(code) != 0) c.special = true;
      if (atomDistance(st, i, k) > 12.0f) c.beyond = true;
    }
  }
  return c;
}

// Agreement within float rounding of a sum of many terms.
void expectClose(double report, double whole, const std::string& what) {
  EXPECT_NEAR(report, whole, 2e-5 * (1.0 + std::fabs(whole))) << what;
}

TEST(ReportAgainstWholeMolecule, EveryTermAndTheTotalAgree) {
  Coverage all;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<State> st = afterStage1(c.deck);
    ASSERT_NE(st, nullptr);
    const EnergyTerms report = energyTerms(*st, st->blank.iout, 0);
    const Coverage k = coverageOf(*st);
    // Electrostatics counts only where some pair interacts (mode 0 leaves
    // out dipoles that share an atom, as all of acetone's do).
    all.dipoles |= k.dipoles && report.eu != 0.0f;
    all.charges |= k.charges && report.eu != 0.0f;
    all.ring3 |= k.ring3;
    all.ring4 |= k.ring4;
    all.special |= k.special;
    all.beyond |= k.beyond;

    const auto& a = st->atoms;
    std::vector<double> x, y, z;
    for (int i = 1; i <= a.natoms; ++i) {
      x.push_back(a.x(i));
      y.push_back(a.y(i));
      z.push_back(a.z(i));
    }
    InternalUnits units(*st);
    const StericParts whole = stericEnergy(*st, x, y, z);
    expectClose(report.ec, whole.ec, "compression");
    expectClose(report.eb, whole.eb, "bending");
    expectClose(report.esb, whole.esb, "stretch-bend");
    expectClose(report.e14, whole.e14, "1,4 van der Waals");
    expectClose(report.ev, whole.ev, "other van der Waals");
    expectClose(report.et, whole.et, "torsional");
    expectClose(report.eu, whole.eu, "electrostatic");
    expectClose(report.total(), whole.total, "total, double");
    // The minimizer's own single-precision total, the one it checks
    // against the stage-1 energy.
    xtotal(*st);
    expectClose(report.total(), st->blank.energy, "total, xtotal");
  }
  EXPECT_TRUE(all.dipoles);
  EXPECT_TRUE(all.charges);
  EXPECT_TRUE(all.ring3);
  EXPECT_TRUE(all.ring4);
  EXPECT_TRUE(all.special);
  EXPECT_TRUE(all.beyond);
}

// The registry's total is the sum the listing has always printed: the
// terms one by one in 32-bit arithmetic, in their summary order.
TEST(TermRegistry, TotalSumsTheTermsInOrder) {
  EnergyTerms t;
  t.ec = 0.1f;
  t.eb = 1e8f;
  t.esb = -1e8f;
  t.e14 = 0.3f;
  t.ev = 3.0f;
  t.et = -0.7f;
  t.eu = 1e-7f;
  const float expected = t.ec + t.eb + t.esb + t.e14 + t.ev + t.et + t.eu;
  EXPECT_EQ(t.total(), expected);
  EXPECT_EQ(kSummaryBlockTerms, 6u);
}

}  // namespace
}  // namespace korvel::testing
