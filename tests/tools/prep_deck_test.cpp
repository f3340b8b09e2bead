// korvel-prep's plain-data parts: bond perception from coordinates, the
// capacity checks on synthetic graphs and the --drive parser.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "deck.h"
#include "perceive.h"
#include "stage1.h"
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
  // On a helix: no three atoms in a line, so every angle and dihedral
  // that korvel's stage 1 measures is defined.
  for (int i = 0; i < n; ++i) m.atoms.push_back(atom("C", 5 * std::cos(1.1 * i), 5 * std::sin(1.1 * i), 0.3 * i));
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

// A fused ladder of `rings` four-membered rings.
Molecule ladder(int rings) {
  std::vector<std::pair<int, int>> bonds;
  for (int r = 0; r <= rings; ++r) {
    bonds.emplace_back(2 * r, 2 * r + 1);
    if (r < rings) {
      bonds.emplace_back(2 * r, 2 * r + 2);
      bonds.emplace_back(2 * r + 1, 2 * r + 3);
    }
  }
  return graph(2 * rings + 2, bonds);
}

// A chain of `chain` atoms followed by `pairs` two-atom fragments: only
// the chain's atoms are in angle codes.
Molecule chainThenPairs(int chain, int pairs) {
  std::vector<std::pair<int, int>> bonds;
  for (int c = 0; c + 1 < chain; ++c) bonds.emplace_back(c, c + 1);
  for (int p = 0; p < pairs; ++p) bonds.emplace_back(chain + 2 * p, chain + 2 * p + 1);
  return graph(chain + 2 * pairs, bonds);
}

// `pairs` two-atom fragments (atoms 1 to 2 * pairs) followed by a chain of
// `chain` atoms: the chain's last atom is the highest in an angle code.
Molecule pairsThenChain(int pairs, int chain) {
  std::vector<std::pair<int, int>> bonds;
  for (int p = 0; p < pairs; ++p) bonds.emplace_back(2 * p, 2 * p + 1);
  for (int c = 0; c + 1 < chain; ++c) bonds.emplace_back(2 * pairs + c, 2 * pairs + c + 1);
  return graph(2 * pairs + chain, bonds);
}

// The generalized Petersen graph GP(n, 2) (girth 5, no small ring), each
// atom with a terminal atom of its own when `leaves`, and a chain of
// `chain` atoms beside it. Without leaves every torsion joins two atoms
// with neighbours, so each needs a set of constants of its own; with them
// most torsions end in a terminal atom and share one set.
Molecule petersen(int n, bool leaves, int chain) {
  std::vector<std::pair<int, int>> bonds;
  for (int i = 0; i < n; ++i) {
    bonds.emplace_back(std::min(i, (i + 1) % n), std::max(i, (i + 1) % n));
    bonds.emplace_back(i, n + i);
    const int a = n + i, b = n + (i + 2) % n;
    bonds.emplace_back(std::min(a, b), std::max(a, b));
  }
  const int first = leaves ? 4 * n : 2 * n;
  if (leaves)
    for (int i = 0; i < 2 * n; ++i) bonds.emplace_back(i, 2 * n + i);
  for (int c = 0; c + 1 < chain; ++c) bonds.emplace_back(first + c, first + c + 1);
  return graph(first + chain, bonds);
}

// A chain of k triangles sharing corners (v0 a0 v1, v1 a1 v2, ...): many
// angles, no four-membered ring. Then a 5-atom piece of `angles` angles:
// 10 for two triangles sharing a corner, 11 with a fourth bond.
Molecule triangleChain(int k, int angles) {
  std::vector<std::pair<int, int>> bonds;
  for (int i = 0; i < k; ++i) {
    const int v = i, next = i + 1, a = k + 1 + i;
    bonds.insert(bonds.end(), {{v, next}, {v, a}, {next, a}});
  }
  const int c = 2 * k + 1;
  bonds.insert(bonds.end(), {{c, c + 1}, {c, c + 2}, {c, c + 3}, {c, c + 4}, {c + 1, c + 2}});
  bonds.emplace_back(angles == 10 ? c + 3 : c + 1, angles == 10 ? c + 4 : c + 3);
  return graph(2 * k + 6, bonds);
}

TEST(PrepDeck, MoleculesBeyondTheTablesAreRefusedNamingTheLimit) {
  struct Case {
    const char* name;
    Molecule m;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"302 atoms", alkane(100), "302 atoms (the limit is 301)"},
      {"212 atoms", alkane(70), "atom 212 would appear in a packed angle code"},
      {"five neighbours", graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}), "has 5 neighbours"},
      // Rings are met before angles, as korvel meets them.
      {"1080 angles with rings", circulant(180, {1, 2}), "180 four-membered rings (the limit is 10)"},
      {"721 angles", triangleChain(102, 11), "721 bond angles (the limit is 720)"},
      {"1200 torsions", petersen(100, false, 0), "1200 torsions (the limit is 998)"},
      {"11 four-rings", ladder(11), "11 four-membered rings (the limit is 10)"},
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

// korvel-prep refuses exactly the molecules korvel's own stage 1 refuses,
// naming the same table: each limit at its value and one past it. prep
// refuses by its own checks before embedding, and then (as it does for
// every job) by running korvel's stage 1 on the cards; korvel is shown the
// cards prep would not write. (Below the limits of bonds, attached pairs
// and connected-atom lists the atoms, the angle codes and the torsions
// always run out first; at 720 angles the torsions have run out. The sets
// of torsional constants, 951, and the bond numbers of the angle codes,
// 210, depend on the constants found: prep leaves them to stage 1.)
TEST(PrepDeck, RefusesExactlyWhereKorvelDoes) {
  const Stage1 korvel(std::string(KORVEL_SOURCE_DIR) + "/params");
  struct Verdict {
    const char* prep;    // in prep's refusal; empty: accepted
    const char* korvel;  // in korvel's
  };
  struct Case {
    const char* limit;
    Molecule at, past;
    Verdict atVerdict, pastVerdict;
  };
  const std::vector<Case> cases = {
      {"atoms", chainThenPairs(3, 149), chainThenPairs(4, 149), {"", ""}, {"302 atoms", "302 atoms"}},
      {"neighbours", graph(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}), graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}),
       {"", ""}, {"has 5 neighbours", "more than 4"}},
      {"atom numbers in angle codes", pairsThenChain(103, 4), pairsThenChain(104, 3), {"", ""},
       {"atom 211", "names atom 211"}},
      {"four-membered rings", ladder(10), ladder(11), {"", ""}, {"11 four-membered rings", "four-membered rings"}},
      {"angles", triangleChain(102, 10), triangleChain(102, 11), {"torsions", "torsions"},
       {"721 bond angles", "bond angles"}},
      {"torsions", petersen(36, true, 29), petersen(36, true, 30), {"", ""}, {"999 torsions", "torsions"}},
  };
  for (const auto& c : cases) {
    for (const auto& [m, verdict, which] : {std::tuple{&c.at, c.atVerdict, "at"}, {&c.past, c.pastVerdict, "past"}}) {
      SCOPED_TRACE(std::string(c.limit) + ", " + which + " the limit");
      const std::vector<int> types(m->atoms.size(), 1);
      JobOptions unchecked;
      unchecked.checkCapacity = false;
      const std::string korvelSays = korvel.run(buildJob(*m, types, unchecked).cards + "\n").stop;
      std::string prepSays;
      try {
        prepSays = korvel.run(buildJob(*m, types, {}).cards + "\n").stop;
      } catch (const PrepError& e) {
        prepSays = e.what();
      }
      if (*verdict.prep == '\0') {
        EXPECT_EQ(prepSays, "");
        EXPECT_EQ(korvelSays, "");
      } else {
        EXPECT_NE(prepSays.find(verdict.prep), std::string::npos) << prepSays;
        EXPECT_NE(korvelSays.find(verdict.korvel), std::string::npos) << korvelSays;
      }
    }
  }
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

// Cards go out through korvel's formatter with the card's own format; a
// value that rounds to zero is punched without a sign, and one too wide
// for its field is refused rather than punched as asterisks.
TEST(PrepDeck, CardsAreWrittenWithKorvelsFormats) {
  EXPECT_EQ(cards("(2(3F10.5,I5,5X))", {punched(-0.000001, 5), -999.5, 1.25, 5, 0.0, 0.0, 0.0, 1}, "m"),
            "   0.00000-999.50000   1.25000    5        0.00000   0.00000   0.00000    1\n");
  EXPECT_EQ(punched(-0.000006, 5), -0.000006);
  EXPECT_THROW(cards("(3F10.5)", {-1000.0, 0.0, 0.0}, "m"), PrepError);
  EXPECT_EQ(cards("(16I5)", {-1, 2, 3}, "m"), "   -1    2    3\n");
}

}  // namespace
}  // namespace korvel::prep
