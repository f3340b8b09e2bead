// The analytic gradient and Hessian of every atom step against central
// differences of the whole-molecule energy, on the molecule of every
// golden deck (tests/golden/decks.txt) as stage 1 leaves it with the
// shipped databases: at its start geometry and at a jiggled one, with and
// without carried terminal atoms. The hand-built molecules of
// derivatives_test.cpp check each term and each kind of atom; this sweep
// checks the constants, types and special cases the real decks bring
// (driven dihedrals, symmetry images, dipoles, charges, special van der
// Waals pairs, small rings, conjugated systems).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "energy/formulas.h"
#include "main/run.h"
#include "minimize/fixture.h"
#include "model/kinds.h"
#include "support/run_korvel.h"
#include "support/stage1.h"

namespace korvel::testing {
namespace {

std::vector<std::string> goldenDecks() {
  std::ifstream list(sourcePath("tests/golden/decks.txt"));
  std::vector<std::string> decks;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line[0] != '#') decks.push_back(line);
  }
  return decks;
}

// Stage 1 of the deck's first job with the databases of params/, and for
// a driven deck the driver's set-up of its first point (restraint sets,
// targets, the dihedrals turned to them).
std::unique_ptr<State> prepared(const std::string& deck, const std::string& scratch) {
  int32_t link = 1;
  auto st = runStage1(
      readFile(sourcePath(deck)), link,
      [&](State& s) {
        s.units.connectScratch(12, ScratchFile::create(scratch));
        s.ddrive.iscr = 12;
      },
      [](State& s, int32_t& l) {
        if (s.ddrive.idrive != 0) {
          int32_t icode = s.ddrive.idrive - 1;
          driver(s, icode, l);
        }
      });
  if (link != 2) return nullptr;
  return st;
}

// Whether a driven dihedral lies at 0 or 180 degrees. The restraint is a
// function of the unsigned angle, which has a kink there: pulled towards
// any other target, the energy has no second derivative at that point
// (the butane scan starts anti and is driven from 60 degrees).
bool restraintAtAKink(const State& st) {
  const auto& om = st.omeg;
  for (int t = 1; t <= om.nomeg; ++t) {
    const int set = om.icon(t);
    if (!torsion_kind::hasConstants(set) || !torsion_kind::isRestraint(om.v1(set))) continue;
    int32_t ia, ib, ic, id;
    unpack(om.iomeg(t), ia, ib, ic, id);
    const auto p = [&](int k) {
      return V3<double>{st.atoms.x(k), st.atoms.y(k), st.atoms.z(k)};
    };
    double c = 0.0;
    if (torsionCosine(p(ia), p(ib), p(ic), p(id), c) && std::fabs(c) > 0.99999) return true;
  }
  return false;
}

TEST(GoldenDeckDerivatives, EveryAtomStepMatchesTheEnergyAtStartAndJiggled) {
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("korvel-fd-" + std::to_string(getpid()) + ".kl"))
          .string();
  const std::vector<std::string> decks = goldenDecks();
  ASSERT_GE(decks.size(), 20u);
  for (const std::string& deck : decks) {
    SCOPED_TRACE(deck);
    std::unique_ptr<State> st = prepared(deck, scratch);
    ASSERT_NE(st, nullptr) << "stage 1 did not prepare a minimization";
    // The derivative cut-off leaves far pairs out of a step on purpose in
    // large molecules; here every pair counts, as in the energy.
    st->bnd.icut = 1;
    for (const char* where : {"start", "jiggled"}) {
      if (where[0] == 'j') jiggleAtoms(*st, 0.05, 12345u);
      if (restraintAtAKink(*st)) continue;
      InternalUnits units(*st);
      prepareMinimizer(*st);
      for (int carry = 0; carry <= 1; ++carry) {
        for (int i = 1; i <= st->atoms.natoms; ++i) {
          expectDerivativesMatch(*st, i, carry, deck + " " + where);
        }
      }
    }
  }
  std::remove(scratch.c_str());
}

// A step that carries terminal atoms records its torsions for the later
// steps of the same atom, which take them from the record: after the atoms
// have moved, those steps must give the numbers of a step made from
// scratch, bit for bit.
TEST(GoldenDeckDerivatives, RecordedCarriedStepsMatchStepsFromScratch) {
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("korvel-rec-" + std::to_string(getpid()) + ".kl"))
          .string();
  for (const std::string& deck : goldenDecks()) {
    SCOPED_TRACE(deck);
    std::unique_ptr<State> st = prepared(deck, scratch);
    ASSERT_NE(st, nullptr);
    InternalUnits units(*st);
    prepareMinimizer(*st);
    const int n = st->atoms.natoms;
    for (int i = 1; i <= n; ++i) analytic(*st, i, 1);
    jiggleAtoms(*st, 0.05, 4321u);
    ++st->ddv.iters;  // a new pass: the kept van der Waals sites are tested again
    std::vector<Derivatives> recorded;
    for (int i = 1; i <= n; ++i) recorded.push_back(analytic(*st, i, 1));
    prepareMinimizer(*st);  // forgets the records
    for (int i = 1; i <= n; ++i) {
      const Derivatives fresh = analytic(*st, i, 1);
      const Derivatives& again = recorded[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(again.g, fresh.g) << "atom " << i;
      EXPECT_EQ(again.h, fresh.h) << "atom " << i;
    }
  }
  std::remove(scratch.c_str());
}

}  // namespace
}  // namespace korvel::testing
