// korvel-prep's plain-data parts: bond perception from coordinates, the
// capacity checks on synthetic graphs and the --drive parser.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "deck.h"
#include "perceive.h"
#include "typing.h"

namespace korvel::prep {
namespace {

Atom atom(const char* symbol, double x, double y, double z) {
  Atom a;
  a.symbol = symbol;
  a.element = std::string(symbol) == "H" ? 1 : 6;
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

double orderOf(const std::vector<Bond>& bonds, int a, int b) {
  for (const Bond& x : bonds)
    if ((x.a == a && x.b == b) || (x.a == b && x.b == a)) return x.order;
  return 0;
}

// Benzene: a planar hexagon, C-C 1.40, C-H 1.10.
std::vector<Atom> benzene() {
  std::vector<Atom> atoms;
  for (int k = 0; k < 6; ++k) {
    const double t = k * M_PI / 3;
    atoms.push_back(atom("C", 1.40 * std::cos(t), 1.40 * std::sin(t), 0));
  }
  for (int k = 0; k < 6; ++k) {
    const double t = k * M_PI / 3;
    atoms.push_back(atom("H", 2.50 * std::cos(t), 2.50 * std::sin(t), 0));
  }
  return atoms;
}

TEST(PrepPerception, BondOrdersOfHydrocarbonsFollowFromValence) {
  // Benzene: every carbon gets one double bond, alternating round the ring.
  const auto ring = perceiveBonds(benzene());
  ASSERT_EQ(ring.size(), 12u);
  int doubles = 0;
  for (int k = 0; k < 6; ++k) {
    const double here = orderOf(ring, k, (k + 1) % 6), next = orderOf(ring, (k + 1) % 6, (k + 2) % 6);
    EXPECT_EQ(here + next, 3.0) << k;
    doubles += here == 2;
    EXPECT_EQ(orderOf(ring, k, k + 6), 1.0);
  }
  EXPECT_EQ(doubles, 3);

  // Propyne H3C-C#C-H on the x axis: the triple bond is found, the methyl
  // carbon stays saturated.
  const std::vector<Atom> propyne = {atom("C", 0, 0, 0),      atom("C", 1.46, 0, 0),
                                     atom("C", 2.67, 0, 0),   atom("H", 3.73, 0, 0),
                                     atom("H", -0.37, 1.03, 0), atom("H", -0.37, -0.51, 0.89),
                                     atom("H", -0.37, -0.51, -0.89)};
  const auto p = perceiveBonds(propyne);
  EXPECT_EQ(p.size(), 6u);
  EXPECT_EQ(orderOf(p, 1, 2), 3.0);
  EXPECT_EQ(orderOf(p, 0, 1), 1.0);
}

TEST(PrepPerception, GeometryThatMakesNoMoleculeIsRefused) {
  struct Case {
    const char* name;
    std::vector<Atom> atoms;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"atoms on top of each other", {atom("C", 0, 0, 0), atom("H", 0.2, 0, 0), atom("H", 0, 1.1, 0)},
       "are only"},
      {"hydrogen between two carbons", {atom("C", 0, 0, 0), atom("H", 1.0, 0, 0), atom("C", 2.0, 0, 0)},
       "hydrogen H2 has 2 atoms"},
      // Ethane with the hydrogens of one carbon missing: that carbon cannot
      // reach four bonds.
      {"missing hydrogens",
       {atom("C", 0, 0, 0), atom("C", 1.53, 0, 0), atom("H", -0.37, 1.03, 0), atom("H", -0.37, -0.51, 0.89),
        atom("H", -0.37, -0.51, -0.89)},
       "missing hydrogens"},
  };
  for (const auto& c : cases) {
    try {
      perceiveBonds(c.atoms);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const PrepError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// A graph of n atoms with the given bonds, all carbon of type 1; the
// capacity checks look only at the graph.
Molecule graph(int n, const std::vector<std::pair<int, int>>& bonds) {
  Molecule m;
  m.source = "test";
  m.title = "synthetic";
  for (int i = 0; i < n; ++i) m.atoms.push_back(atom("C", i, 0, 0));
  for (auto [a, b] : bonds) m.bonds.push_back({a, b, 1});
  return m;
}

// A linear alkane CnH2n+2 as a graph: carbons first, then hydrogens.
Molecule alkane(int carbons) {
  std::vector<std::pair<int, int>> bonds;
  for (int c = 0; c + 1 < carbons; ++c) bonds.emplace_back(c, c + 1);
  int h = carbons;
  for (int c = 0; c < carbons; ++c) {
    const int hs = (c == 0 || c == carbons - 1) ? 3 : 2;
    for (int k = 0; k < hs; ++k) bonds.emplace_back(c, h++);
  }
  Molecule m = graph(h, bonds);
  for (int i = carbons; i < h; ++i) m.atoms[i] = atom("H", i, 1, 0);
  return m;
}

// Circulant graph: atom i bonded to i + s for every step s (mod n).
Molecule circulant(int n, const std::vector<int>& steps) {
  std::set<std::pair<int, int>> bonds;
  for (int i = 0; i < n; ++i)
    for (int s : steps) bonds.emplace(std::min(i, (i + s) % n), std::max(i, (i + s) % n));
  return graph(n, {bonds.begin(), bonds.end()});
}

TEST(PrepDeck, MoleculesBeyondTheTablesAreRefusedNamingTheLimit) {
  std::vector<std::pair<int, int>> ladder;  // 11 fused four-membered rings
  for (int r = 0; r < 12; ++r) {
    ladder.emplace_back(2 * r, 2 * r + 1);
    if (r < 11) {
      ladder.emplace_back(2 * r, 2 * r + 2);
      ladder.emplace_back(2 * r + 1, 2 * r + 3);
    }
  }
  struct Case {
    const char* name;
    Molecule m;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"302 atoms", alkane(100), "302 atoms (the limit is 301)"},
      {"212 atoms", alkane(70), "atom 212 would appear in a packed angle code"},
      {"five neighbours", graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}), "has 5 neighbours"},
      {"362 bonds", circulant(181, {1, 2}), "362 bonds (the limit is 360)"},
      {"1080 angles", circulant(180, {1, 2}), "1080 bond angles (the limit is 720)"},
      {"1200 torsions", circulant(200, {1, 100}), "torsions (the limit is 998)"},
      {"11 four-rings", graph(24, ladder), "11 four-membered rings (the limit is 10)"},
      {"two atoms", graph(2, {{0, 1}}), "at least 3 atoms"},
  };
  for (const auto& c : cases) {
    const std::vector<int> types(c.m.atoms.size(), 1);
    try {
      buildJob(c.m, types, {});
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const PrepError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
      EXPECT_EQ(what.rfind("test record 1", 0), 0u) << what;
    }
  }
  // The largest alkane that fits: C69H140, 209 atoms.
  const Molecule fits = alkane(69);
  EXPECT_NO_THROW(buildJob(fits, std::vector<int>(fits.atoms.size(), 1), {}));
}

TEST(PrepDeck, DriveOptionsAreParsedOrRefusedNamingTheOption) {
  const Drive d = parseDrive("1,2,3,4:-60:180.5:10", "--drive");
  EXPECT_EQ(d.atoms, (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(d.start, -60);
  EXPECT_EQ(d.end, 180.5);
  EXPECT_EQ(d.step, 10);
  for (const char* bad : {"1,2,3:0:180:10", "1,2,3,4:0:180", "1,2,3,x:0:180:10", "1,2,2,4:0:180:10",
                          "0,1,2,3:0:180:10", "1,2,3,4:0:400:10", "1,2,3,4:-12.25:0:10", "1,2,3,4:a:0:10"}) {
    try {
      parseDrive(bad, "--drive2");
      ADD_FAILURE() << bad << ": accepted";
    } catch (const PrepError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("--drive2", 0), 0u) << e.what();
    }
  }
}

TEST(PrepDeck, FieldsKeepTheirColumns) {
  EXPECT_EQ(realField(-0.000001, 10, 5), "   0.00000");
  EXPECT_EQ(realField(-999.5, 10, 5), "-999.50000");
  EXPECT_THROW(realField(-1000.0, 10, 5), PrepError);
  EXPECT_EQ(intField(-1, 5), "   -1");
}

}  // namespace
}  // namespace korvel::prep
