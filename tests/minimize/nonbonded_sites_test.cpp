// The van der Waals sites the atom step keeps from step to step are, bit
// for bit, those formed afresh from the coordinates: through the steps of
// a pass (carried hydrogens, hydrogens placed towards a moved atom,
// symmetry images placed anew), and after atoms moved between passes.
#include <gtest/gtest.h>

#include "energy/rules.h"
#include "minimize/fixture.h"

namespace korvel::testing {
namespace {

// Every site held by the atom step against the one the coordinates give.
void expectFreshSites(const State& st, const std::string& when) {
  const auto& a = st.atoms;
  const auto& P = st.pairs;
  for (int i = 1; i <= a.natoms; ++i) {
    const V3<double> s = vdwSite<double>(st, i, [&](int k) {
      return V3<double>{a.x(k), a.y(k), a.z(k)};
    });
    const auto u = static_cast<std::size_t>(i);
    EXPECT_EQ(P.sx[u], s.x) << when << " atom " << i;
    EXPECT_EQ(P.sy[u], s.y) << when << " atom " << i;
    EXPECT_EQ(P.sz[u], s.z) << when << " atom " << i;
  }
}

// The steps of a pass (each checked at the next atom's step, before that
// atom moves), then atoms moved between passes.
void checkPasses(MinMolecule& m, const std::string& name) {
  State& st = m.st;
  InternalUnits units(st);
  prepareMinimizer(st);
  const int n = st.atoms.natoms;
  for (int carry = 1; carry >= 0; --carry) {
    st.derivs.itor = carry;
    ++st.ddv.iters;
    for (int i = 1; i <= n; ++i) {
      analytic(st, i, carry);
      expectFreshSites(st, name + " carry " + std::to_string(carry) + " step " +
                               std::to_string(i));
      moveAtom(st, i);
    }
  }
  // A cycle undone or a restart moves any atom, the hydrogens' anchors
  // among them; the next pass starts from a full test.
  for (int k = 1; k <= n; k += 2) st.atoms.x(k) += 0.01f * static_cast<float>(k);
  ++st.ddv.iters;
  analytic(st, 1, 0);
  expectFreshSites(st, name + " next pass");
}

TEST(NonbondedSites, KeptSitesAreThoseOfTheCoordinates) {
  MinMolecule plain = isobutene();
  checkPasses(plain, "isobutene");

  // Symmetry images placed anew from their atoms after each step.
  MinMolecule mirrored = mirroredIsobutene();
  checkPasses(mirrored, "mirrored isobutene");
}

}  // namespace
}  // namespace korvel::testing
