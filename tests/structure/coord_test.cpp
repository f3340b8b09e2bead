// Coordinate options end to end: the real program completes small
// skeletons from option cards, and the new atoms, lists and pairs it lists
// and punches are checked against the geometry each option promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

struct Atom {
  double x = 0, y = 0, z = 0;
  int type = 0;
};

// The atoms under "NEW ATOMIC COORDINATES" in the listing, 1-based.
std::vector<Atom> newAtoms(const std::vector<std::string>& listing) {
  std::vector<Atom> atoms(1);
  std::size_t k = 0;
  while (k < listing.size() && listing[k].find("NEW ATOMIC COORDINATES") == std::string::npos) ++k;
  for (k += 2; k < listing.size(); ++k) {
    int i = 0;
    Atom a;
    if (std::sscanf(listing[k].c_str(), " %d %lf %lf %lf %d", &i, &a.x, &a.y, &a.z, &a.type) != 5 ||
        listing[k].find("(PUNCHED)") == std::string::npos) {
      break;
    }
    atoms.push_back(a);
  }
  return atoms;
}

double dist(const Atom& a, const Atom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Angle a-b-c in degrees.
double angle(const Atom& a, const Atom& b, const Atom& c) {
  const double u[] = {a.x - b.x, a.y - b.y, a.z - b.z}, v[] = {c.x - b.x, c.y - b.y, c.z - b.z};
  const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  return std::acos(dot / dist(a, b) / dist(c, b)) * 180.0 / M_PI;
}

// Dihedral a-b-c-d in degrees, 0..180 (the sign is not needed here).
double dihedral(const Atom& a, const Atom& b, const Atom& c, const Atom& d) {
  const auto sub = [](const Atom& p, const Atom& q) {
    return std::array<double, 3>{p.x - q.x, p.y - q.y, p.z - q.z};
  };
  const auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
  };
  const auto n1 = cross(sub(a, b), sub(c, b)), n2 = cross(sub(b, c), sub(d, c));
  const double dot = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double len = std::sqrt((n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]) *
                               (n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]));
  return std::acos(std::max(-1.0, std::min(1.0, dot / len))) * 180.0 / M_PI;
}

// Isobutane's carbons: atom 1 at the centre, 2, 3 and 4 at tetrahedral
// places 1.53 A away. Lists 2-1-3 and 1-4; an initial-energy job.
std::vector<std::string> isobutaneSkeleton(const std::vector<std::string>& optionCards) {
  std::vector<std::string> cards{headerCard("ISOBUTANE SKELETON", 4, 0, 0, 0, 1),
                                 optionCard({.ncon = 2, .nx = static_cast<int>(optionCards.size())})};
  cards.push_back(i5Cards({2, 1, 3})[0]);
  cards.push_back(i5Cards({1, 4})[0]);
  for (auto& c : coordinateCards({{0, 0, 0, 1},
                                  {1.53, 0, 0, 1},
                                  {-0.51, 1.44250, 0, 1},
                                  {-0.51, -0.72125, 1.24924, 1}})) {
    cards.push_back(c);
  }
  cards.insert(cards.end(), optionCards.begin(), optionCards.end());
  cards.push_back("");
  return cards;
}

struct GeometryCase {
  const char* name;
  OptionCardFields card;
  int natoms;          // after the option
  int atom;            // the atom measured
  int from;            // its bond partner
  double length;
  int third;           // angle atom-from-third (0: none)
  double bend;
  int fourth;          // dihedral atom-from-third-fourth (0: none)
  double torsion;
  int type;            // type of the measured atom
};

TEST(CoordinateOptions, NewAtomsSitWhereEachOptionPutsThem) {
  const GeometryCase cases[] = {
      // Option 1 on the centre: the hydrogen points away from 2, 3 and 4.
      {"1", {.nt = 1, .nc = 1, .n1 = 2, .n2 = 3, .n3 = 4}, 5, 5, 1, 1.09, 2, 109.5, 3, 120.0, 5},
      {"1 from 3", {.nt = 1, .nc = 1, .n1 = 2, .n2 = 3, .n3 = 4}, 5, 5, 1, 1.09, 3, 109.46, 0, 0, 5},
      // Option 3: the first hydrogen anti to n2, or syn with icode 1.
      {"3 staggered", {.nt = 3, .nc = 2, .n1 = 1, .n2 = 3}, 7, 5, 2, 1.09, 1, 109.5, 3, 180.0, 5},
      {"3 eclipsed", {.nt = 3, .nc = 2, .n1 = 1, .n2 = 3, .icode = 1}, 7, 5, 2, 1.09, 1, 109.5, 3, 0.0, 5},
      {"3 second", {.nt = 3, .nc = 2, .n1 = 1, .n2 = 3}, 7, 6, 2, 1.09, 1, 109.5, 3, 60.0, 5},
      {"3 eclipsed second", {.nt = 3, .nc = 2, .n1 = 1, .n2 = 3, .icode = 1}, 7, 6, 2, 1.09, 1, 109.5, 3, 120.0, 5},
      // Option 2 with r(2): the second atom 1.5 A out, with its own type.
      {"2 first", {.nt = 2, .nc = 2, .n1 = 1, .it2 = 1, .r2 = 1.5}, 6, 5, 2, 1.09, 1, 126.0, 0, 0, 5},
      {"2 r(2)", {.nt = 2, .nc = 2, .n1 = 1, .it2 = 1, .r2 = 1.5}, 6, 6, 2, 1.5, 1, 126.0, 0, 0, 1},
      // Option 4: opposite the midpoint of n1 and n2.
      {"4", {.nt = 4, .nc = 1, .n1 = 2, .n2 = 3}, 5, 5, 1, 1.09, 2, 125.26, 0, 0, 5},
      // Option 5: a trigonal pair in the plane of n1 and n2, or across it.
      {"5 in plane", {.nt = 5, .nc = 2, .n1 = 1, .n2 = 3}, 6, 5, 2, 1.09, 1, 120.0, 3, 0.0, 5},
      {"5 in plane second", {.nt = 5, .nc = 2, .n1 = 1, .n2 = 3}, 6, 6, 2, 1.09, 1, 120.0, 3, 180.0, 5},
      {"5 across", {.nt = 5, .nc = 2, .n1 = 1, .n2 = 3, .icode = 1}, 6, 5, 2, 1.09, 1, 120.0, 3, 90.0, 5},
      // Option 6: only the bond to n1 changes, to 1.514 A when rnc is 0.
      {"6", {.nt = 6, .nc = 2, .n1 = 1, .itnc = 2}, 4, 2, 1, 1.514, 3, 109.47, 0, 0, 2},
      {"6 rnc", {.nt = 6, .nc = 2, .n1 = 1, .rnc = 1.4}, 4, 2, 1, 1.4, 3, 109.47, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runKorvel(joinCards(isobutaneSkeleton({coordOptionCard(c.card)})));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto atoms = newAtoms(r.lines("output.kl"));
    ASSERT_EQ(static_cast<int>(atoms.size()) - 1, c.natoms);
    const Atom& a = atoms[static_cast<std::size_t>(c.atom)];
    const Atom& b = atoms[static_cast<std::size_t>(c.from)];
    EXPECT_NEAR(dist(a, b), c.length, 2e-4);
    if (c.third != 0) {
      const Atom& t = atoms[static_cast<std::size_t>(c.third)];
      EXPECT_NEAR(angle(a, b, t), c.bend, 0.05);
      if (c.fourth != 0) {
        EXPECT_NEAR(dihedral(a, b, t, atoms[static_cast<std::size_t>(c.fourth)]), c.torsion, 0.05);
      }
    }
    EXPECT_EQ(a.type, c.type);
    // Atom 1 (the centre) is never moved by an option on another atom.
    EXPECT_NEAR(dist(atoms[1], Atom{}), 0.0, 1e-5);
  }
}

// Expected lines of the new description, as listed.
std::vector<std::string> section(const std::vector<std::string>& listing, const std::string& from,
                                 std::size_t count) {
  for (std::size_t k = 0; k < listing.size(); ++k) {
    if (listing[k].find(from) == std::string::npos) continue;
    return {listing.begin() + static_cast<long>(k),
            listing.begin() + static_cast<long>(std::min(listing.size(), k + count))};
  }
  return {};
}

// Option 7 on a hydrogen attached to atom 2 of a propane skeleton: the
// hydrogen becomes a methyl carbon 1.514 A from atom 2 with three new
// hydrogens, takes the number after the list atoms (4), the hydrogen that
// had 4 moves up to 5, the bond 2-4 becomes a list and the old pair goes.
TEST(CoordinateOptions, OptionSevenTurnsAnAttachedHydrogenIntoARenumberedMethyl) {
  std::vector<std::string> cards{headerCard("PROPANE WITH TWO HYDROGENS", 5, 0, 0, 0, 1),
                                 optionCard({.ncon = 1, .natt = 2, .nx = 1})};
  cards.push_back(i5Cards({1, 2, 3})[0]);
  cards.push_back(i5Cards({1, 4, 2, 5})[0]);
  for (auto& c : coordinateCards({{0, 0, 0, 1},
                                  {1.53, 0, 0, 1},
                                  {2.03997, 1.44251, 0, 1},
                                  {-0.36333, -0.51384, -0.88999, 5},
                                  {1.89335, -0.51384, -0.88999, 5}})) {
    cards.push_back(c);
  }
  cards.push_back(coordOptionCard({.nt = 7, .nc = 5, .n1 = 2, .n2 = 1}));
  cards.push_back("");
  RunResult r = runKorvel(joinCards(cards));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto listing = r.lines("output.kl");

  const std::vector<std::string> expected{
      "0    1 COORDINATE OPTIONS USED",
      "0     NEW CONNECTED ATOM LISTS ",
      "           1- 2- 3-",
      "+                                                              (PUNCHED)",
      "           2- 4-",
      "+                                                              (PUNCHED)",
      "0     NEW ATTACHED ATOM LISTS ",
      "           1- 5, 4- 6, 4- 7, 4- 8,",
      "0     NEW ATOMIC COORDINATES",
      "           ATOM        X           Y           Z       TYPE",
      "             1       0.00000     0.00000     0.00000     1     (PUNCHED)",
      "             2       1.53000     0.00000     0.00000     1     (PUNCHED)",
  };
  EXPECT_EQ(section(listing, "COORDINATE OPTIONS USED", expected.size()), expected);
  const auto atoms = newAtoms(listing);
  ASSERT_EQ(atoms.size(), 9u);
  EXPECT_EQ(atoms[4].type, 1);
  EXPECT_NEAR(dist(atoms[4], atoms[2]), 1.514, 2e-4);
  // The methyl carbon keeps the direction of the old C-H bond.
  EXPECT_NEAR(angle(atoms[4], atoms[2], atoms[1]), 109.47, 0.05);
  // The hydrogen that was atom 4 is atom 5 now, unmoved.
  EXPECT_NEAR(atoms[5].x, -0.36333, 1e-5);
  EXPECT_EQ(atoms[5].type, 5);
  for (int h = 6; h <= 8; ++h) {
    EXPECT_NEAR(dist(atoms[static_cast<std::size_t>(h)], atoms[4]), 1.09, 2e-4);
    EXPECT_EQ(atoms[static_cast<std::size_t>(h)].type, 5);
  }
  // The first new hydrogen is anti to n2 (atom 1) about the new bond.
  EXPECT_NEAR(dihedral(atoms[6], atoms[4], atoms[2], atoms[1]), 180.0, 0.05);

  // The punched deck: header with 8 atoms, option card with 2 lists and 4
  // pairs, the lists, the pairs, the coordinates two to a card.
  const auto punch = r.lines("outxyz.kl");
  ASSERT_GE(punch.size(), 9u);
  EXPECT_EQ(punch[0], std::string("PROPANE WITH TWO HYDROGENS") + std::string(34, ' ') +
                          "    8    0    0");
  EXPECT_EQ(punch[1], "    2                   0    4    0");
  EXPECT_EQ(punch[2], "    1    2    3");
  EXPECT_EQ(punch[3], "    2    4");
  EXPECT_EQ(punch[4], "    1    5    4    6    4    7    4    8");
  EXPECT_EQ(punch[5].substr(0, 75),
            "   0.00000   0.00000   0.00000    1        1.53000   0.00000   0.00000    1");
}

// Option 9 on a hydrogen: a phenyl ring whose list closes on the converted
// atom, five new attached pairs, ten new atoms and no renumbering.
TEST(CoordinateOptions, OptionNineBuildsAPhenylRingOnAnAttachedAtom) {
  for (const int icode : {0, 1}) {
    SCOPED_TRACE(icode);
    std::vector<std::string> cards{headerCard("PHENYL ON ETHANE", 3, 0, 0, 0, 1),
                                   optionCard({.ncon = 1, .natt = 1, .nx = 1})};
    cards.push_back(i5Cards({1, 2})[0]);
    cards.push_back(i5Cards({2, 3})[0]);
    for (auto& c : coordinateCards({{0, 0, 0, 1}, {1.53, 0, 0, 1}, {1.89335, 1.02766, 0, 5}})) {
      cards.push_back(c);
    }
    cards.push_back(coordOptionCard({.nt = 9, .nc = 3, .n1 = 2, .n2 = 1, .icode = icode}));
    cards.push_back("");
    RunResult r = runKorvel(joinCards(cards));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto listing = r.lines("output.kl");
    const std::vector<std::string> expected{
        "0     NEW CONNECTED ATOM LISTS ",
        "           1- 2-",
        "+                                                              (PUNCHED)",
        "           2- 3- 4- 5- 6- 7- 8- 3-",
        "+                                                              (PUNCHED)",
        "0     NEW ATTACHED ATOM LISTS ",
        "           4- 9, 5-10, 6-11, 7-12, 8-13,",
    };
    EXPECT_EQ(section(listing, "NEW CONNECTED ATOM LISTS", expected.size()), expected);
    const auto atoms = newAtoms(listing);
    ASSERT_EQ(atoms.size(), 14u);
    EXPECT_EQ(atoms[3].type, 2);
    EXPECT_NEAR(dist(atoms[3], atoms[2]), 1.514, 2e-4);
    // A regular hexagon of side 1.397 A, with C-H bonds of 1.09 A.
    const int ring[] = {3, 4, 5, 6, 7, 8, 3};
    for (int k = 0; k < 6; ++k) {
      const Atom& p = atoms[static_cast<std::size_t>(ring[k])];
      EXPECT_NEAR(dist(p, atoms[static_cast<std::size_t>(ring[k + 1])]), 1.397, 2e-4);
      EXPECT_NEAR(angle(atoms[static_cast<std::size_t>(ring[(k + 5) % 6])], p,
                        atoms[static_cast<std::size_t>(ring[k + 1])]),
                  120.0, 0.05);
    }
    for (int k = 4; k <= 8; ++k) {
      EXPECT_NEAR(dist(atoms[static_cast<std::size_t>(k)], atoms[static_cast<std::size_t>(k + 5)]),
                  1.09, 2e-4);
      EXPECT_EQ(atoms[static_cast<std::size_t>(k + 5)].type, 5);
    }
    // The para carbon lies on the line of the bond n1-nc; the ring lies in
    // the plane of n1 and n2, or across it with icode 1.
    EXPECT_NEAR(dist(atoms[6], atoms[2]), 1.514 + 2.794, 2e-4);
    EXPECT_NEAR(dihedral(atoms[4], atoms[3], atoms[2], atoms[1]), icode == 0 ? 0.0 : 90.0, 0.05);
    // The ring's bound-atom table: the converted atom has three neighbours.
    bool found = false;
    for (const auto& l : listing) found = found || l.find("C ( 3)    2,   4,   8") != std::string::npos;
    EXPECT_TRUE(found);
  }
}

// Several cards apply in order, each to the molecule the last one left:
// the hydrogens of isobutane from its carbons, punched as a deck whose own
// run lists the same atoms.
TEST(CoordinateOptions, CardsApplyInOrderAndThePunchedDeckReadsBack) {
  const std::vector<std::string> options{
      coordOptionCard({.nt = 1, .nc = 1, .n1 = 2, .n2 = 3, .n3 = 4}),
      coordOptionCard({.nt = 3, .nc = 2, .n1 = 1, .n2 = 5}),
      coordOptionCard({.nt = 3, .nc = 3, .n1 = 1, .n2 = 5}),
      coordOptionCard({.nt = 3, .nc = 4, .n1 = 1, .n2 = 5}),
  };
  RunResult r = runKorvel(joinCards(isobutaneSkeleton(options)));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto atoms = newAtoms(r.lines("output.kl"));
  ASSERT_EQ(atoms.size(), 15u);
  // Every methyl hydrogen of card 2 onward is staggered against the
  // hydrogen that card 1 put on the centre.
  EXPECT_NEAR(dihedral(atoms[6], atoms[2], atoms[1], atoms[5]), 180.0, 0.05);
  EXPECT_NEAR(dihedral(atoms[9], atoms[3], atoms[1], atoms[5]), 180.0, 0.05);
  EXPECT_NEAR(dihedral(atoms[12], atoms[4], atoms[1], atoms[5]), 180.0, 0.05);

  // The new deck is the punch file up to the stage's re-punched header.
  const auto punch = r.lines("outxyz.kl");
  const std::size_t deckCards = 1 + 1 + 2 + 2 + 7;
  ASSERT_GE(punch.size(), deckCards);
  std::vector<std::string> deck(punch.begin(), punch.begin() + deckCards);
  deck[0].resize(72, ' ');
  deck[0][71] = '1';  // initial energy only
  deck.push_back("");
  RunResult back = runKorvel(joinCards(deck));
  ASSERT_EQ(back.status, 0) << back.errors;
  const auto listing = back.lines("output.kl");
  EXPECT_EQ(back.errors, "");
  // Read back, the molecule is listed as the options left it.
  std::vector<std::string> initial, made;
  for (std::size_t k = 0; k < listing.size(); ++k) {
    if (listing[k].find("INITIAL ATOMIC COORDINATES") == std::string::npos) continue;
    initial.assign(listing.begin() + static_cast<long>(k) + 2,
                   listing.begin() + static_cast<long>(k) + 16);
  }
  ASSERT_EQ(initial.size(), 14u);
  for (int i = 1; i <= 14; ++i) {
    char buf[96];
    const Atom& a = atoms[static_cast<std::size_t>(i)];
    std::snprintf(buf, sizeof buf, "          %s(%2d)%12.5f%12.5f%12.5f   (%2d)",
                  a.type == 1 ? "C " : "H ", i, a.x + 0.0, a.y + 0.0, a.z + 0.0, a.type);
    made.push_back(buf);
  }
  EXPECT_EQ(initial, made);
}

// Option 6 adds nothing: the punched deck has every atom, and with no
// attached pairs no pair card either (an empty one would be read back as
// the first coordinate card).
TEST(CoordinateOptions, OptionSixPunchesEveryAtomAndNoEmptyPairCard) {
  RunResult r = runKorvel(
      joinCards(isobutaneSkeleton({coordOptionCard({.nt = 6, .nc = 4, .n1 = 1})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto punch = r.lines("outxyz.kl");
  ASSERT_GE(punch.size(), 6u);
  EXPECT_EQ(punch[0].substr(60), "    4    0    0");
  EXPECT_EQ(punch[1], "    2                   0    0    0");
  EXPECT_EQ(punch[2], "    2    1    3");
  EXPECT_EQ(punch[3], "    1    4");
  EXPECT_EQ(punch[4].substr(0, 75),
            "   0.00000   0.00000   0.00000    1        1.53000   0.00000   0.00000    1");
  // Atom 4 moved in along its bond from atom 1, from 1.53 to 1.514 A.
  EXPECT_EQ(punch[5].substr(40, 35), "  -0.50467  -0.71371   1.23618    1");
  RunResult back = runKorvel(joinCards({punch.begin(), punch.begin() + 6}) + "\n");
  EXPECT_EQ(back.status, 0) << back.errors;
  EXPECT_NE(back.file("output.kl").find("C ( 4)    -0.50467    -0.71371     1.23618   ( 1)"),
            std::string::npos);
}

struct BadCard {
  const char* name;
  std::string card;
  int status;
  const char* message;   // part of the console message
  const char* listed;    // line the listing ends with, or nullptr
};

TEST(CoordinateOptions, CardsTheOptionsCannotCarryOutEndTheRunNamingTheCard) {
  const BadCard cases[] = {
      {"option 10", coordOptionCard({.nt = 10, .nc = 2, .n1 = 1}), 4, "columns 1-5",
       "0* * * * * ERROR - NT VALUE OF CARD #  1 IS TOO LARGE.  PROGRAM STOPS."},
      {"option 0", coordOptionCard({.nt = 0, .nc = 2, .n1 = 1}), 4, "not an option",
       "0* * * * * ERROR - NT VALUE OF CARD #  1 IS TOO LARGE.  PROGRAM STOPS."},
      {"nc 0", coordOptionCard({.nt = 4, .nc = 0, .n1 = 1}), 3, "columns 6-10", nullptr},
      {"n1 beyond the molecule", coordOptionCard({.nt = 4, .nc = 2, .n1 = 5}), 3, "columns 11-15",
       nullptr},
      {"n2 missing", coordOptionCard({.nt = 3, .nc = 2, .n1 = 1}), 3, "columns 16-20", nullptr},
      {"n1 is nc", coordOptionCard({.nt = 3, .nc = 2, .n1 = 2, .n2 = 3}), 4, "is the atom nc",
       nullptr},
      {"n3 is nc", coordOptionCard({.nt = 1, .nc = 1, .n1 = 2, .n2 = 3, .n3 = 1}), 4,
       "is the atom nc", nullptr},
      {"type 100", coordOptionCard({.nt = 3, .nc = 2, .n1 = 1, .n2 = 3, .it3 = 100}), 3,
       "columns 46-50", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runKorvel(joinCards(isobutaneSkeleton({c.card})));
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_NE(r.errors.find("\"input_temp.kl\", record 7"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    const auto listing = r.lines("output.kl");
    ASSERT_FALSE(listing.empty());
    // What was listed before the card stays; nothing of the new molecule.
    EXPECT_NE(r.file("output.kl").find("INITIAL ATOMIC COORDINATES"), std::string::npos);
    EXPECT_EQ(r.file("output.kl").find("NEW ATOMIC COORDINATES"), std::string::npos);
    if (c.listed != nullptr) {
      EXPECT_EQ(listing.back(), c.listed);
    }
  }
}

TEST(CoordinateOptions, AdditionsBeyondTheTablesAreRefused) {
  // 296 atoms in a row along x: a phenyl ring would make 306.
  std::vector<std::string> cards{headerCard("LONG CHAIN", 296, 0, 0, 0, 1),
                                 optionCard({.ncon = 1, .nx = 1})};
  cards.push_back(i5Cards({1, 2})[0]);
  std::vector<AtomCard> chain;
  for (int i = 0; i < 296; ++i) chain.push_back({1.5 * i, 0, 0, 1});
  for (auto& c : coordinateCards(chain)) cards.push_back(c);
  cards.push_back(coordOptionCard({.nt = 9, .nc = 2, .n1 = 1, .n2 = 3}));
  cards.push_back("");
  RunResult r = runKorvel(joinCards(cards));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.errors.find("\"input_temp.kl\", record 152"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("306 atoms"), std::string::npos) << r.errors;
}

}  // namespace
}  // namespace korvel::testing
