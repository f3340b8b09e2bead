// Orientation of a molecule by its orientation card, the turns of rotate,
// and the group of atoms beyond a bond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/group.h"
#include "driver/orient.h"
#include "structure/molecule.h"
#include "support/alkane.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

struct OrientationCard {
  int ntran = 0, mtran = 0, atom1 = 0, atom11 = 0, axis1 = 0, atom2 = 0, atom22 = 0, axis2 = 0,
      nrots = 0, atom3 = 0, atom33 = 0;
  double x3 = 0, y3 = 0, z3 = 0;
};

std::string card(const OrientationCard& c) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d %8.5f%8.5f%8.5f", c.ntran,
                c.mtran, c.atom1, c.atom11, c.axis1, c.atom2, c.atom22, c.axis2, c.nrots, c.atom3,
                c.atom33, c.x3, c.y3, c.z3);
  return buf;
}

using Frame = std::vector<Vec>;

// Every block of oriented coordinates on the listing, atom 1 first.
std::vector<Frame> orientedFrames(const std::vector<std::string>& listing) {
  std::vector<Frame> frames;
  for (std::size_t k = 0; k < listing.size(); ++k) {
    if (listing[k].find("ORIENTED COORDINATES") == std::string::npos) continue;
    Frame f;
    // Heading, a blank-line heading of the columns, then one line per atom.
    for (std::size_t j = k + 2; j < listing.size(); ++j) {
      const std::string& l = listing[j];
      if (l[0] == '+') continue;  // the "(PUNCHED)" mark of the line before
      if (l.size() < 52 || l[12] != '(') break;
      f.push_back({std::stod(l.substr(16, 12)), std::stod(l.substr(28, 12)),
                   std::stod(l.substr(40, 12))});
    }
    frames.push_back(f);
  }
  return frames;
}

std::vector<std::string> propaneWith(const std::vector<std::string>& after, int ncalc = 2) {
  return alkaneJob(alkane(3), "PROPANE", {.ncalc = ncalc}, after, 4, 1);
}

TEST(Rotate, TurnsMaskedAtomsAboutEachAxis) {
  struct Case {
    int axis;
    Vec from, to;
  };
  const Case cases[] = {
      {1, {0, 1, 0}, {0, 0, -1}}, {2, {0, 0, 1}, {-1, 0, 0}}, {3, {1, 0, 0}, {0, -1, 0}}};
  for (const Case& c : cases) {
    Molecule m(2);
    auto& a = m.st->atoms;
    a.x(1) = static_cast<float>(c.from.x);
    a.y(1) = static_cast<float>(c.from.y);
    a.z(1) = static_cast<float>(c.from.z);
    a.x(2) = a.y(2) = a.z(2) = 2.0f;
    RotationMask mask;
    mask.fill(0);
    mask(1) = 1;
    rotate(*m.st, c.axis, 90.0f, mask);
    EXPECT_NEAR(a.x(1), c.to.x, 1e-4) << "axis " << c.axis;
    EXPECT_NEAR(a.y(1), c.to.y, 1e-4) << "axis " << c.axis;
    EXPECT_NEAR(a.z(1), c.to.z, 1e-4) << "axis " << c.axis;
    // An atom outside the mask stays where it is, exactly.
    EXPECT_EQ(a.x(2), 2.0f);
    EXPECT_EQ(a.y(2), 2.0f);
    EXPECT_EQ(a.z(2), 2.0f);
  }
}

// Atom 1 to the origin, atom 2 onto the first axis, atom 3 into the plane
// of the two axes on the positive side of the second.
TEST(Orient, PlacesTheMoleculeInTheRequestedFrame) {
  struct Case {
    int axis1, axis2;
  };
  for (const Case c : {Case{1, 2}, Case{3, 1}, Case{2, 3}}) {
    SCOPED_TRACE("axes " + std::to_string(c.axis1) + ", " + std::to_string(c.axis2));
    RunResult r = runKorvel(joinCards(propaneWith(
        {card({.ntran = 1, .atom1 = 2, .axis1 = c.axis1, .atom2 = 3, .axis2 = c.axis2})})));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto frames = orientedFrames(r.lines("output.kl"));
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 11u);
    const Frame& f = frames[0];
    const auto at = [](const Vec& v, int axis) { return axis == 1 ? v.x : axis == 2 ? v.y : v.z; };
    const int third = 6 - c.axis1 - c.axis2;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(at(f[0], k), 0.0);
    EXPECT_NEAR(at(f[1], c.axis1), 1.53, 1e-4);
    EXPECT_NEAR(at(f[1], c.axis2), 0.0, 2e-5);
    EXPECT_NEAR(at(f[1], third), 0.0, 2e-5);
    EXPECT_GT(at(f[2], c.axis2), 1.0);
    EXPECT_NEAR(at(f[2], third), 0.0, 2e-5);
    const auto listing = r.file("output.kl");
    EXPECT_NE(listing.find("0       COORDINATES TRANSLATED TO PLACE OF ATOM  1 AT ORGIN"),
              std::string::npos);
    const char* names = "XYZ";
    EXPECT_NE(listing.find(std::string("0       MOLECULE ROTATED TO PLACE ATOM  2 ALONG ") +
                           names[c.axis1 - 1] + "-AXIS"),
              std::string::npos);
    EXPECT_NE(listing.find(std::string("0       MOLECULE ROTATED TO PLACE ATOM  3 IN ") +
                           names[c.axis1 - 1] + "-" + names[c.axis2 - 1] + " PLANE"),
              std::string::npos);
  }
}

// Two turns of the whole molecule by 90 degrees about x: two listings,
// the second half a turn from the frame before the turns.
TEST(Orient, WholeMoleculeTurnsListOneFrameEach) {
  RunResult r = runKorvel(joinCards(propaneWith(
      {card({.ntran = 1, .atom1 = 2, .axis1 = 1, .atom2 = 3, .axis2 = 2, .nrots = -2}),
       "     90.00     90.00"})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto frames = orientedFrames(r.lines("output.kl"));
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[1].size(), 11u);
  // Angles become radians by the factor 0.017453, so a quarter turn leaves
  // a cosine of 2.6e-5: atoms land within 1e-4 A of the planes.
  const double y3 = -frames[1][2].y;  // atom 3 was at (x, y3, 0) before the turns
  EXPECT_GT(y3, 1.0);
  EXPECT_NEAR(frames[0][2].y, 0.0, 1e-4);
  EXPECT_NEAR(frames[0][2].z, -y3, 1e-4);
  EXPECT_NEAR(frames[1][2].z, 0.0, 1e-4);
  EXPECT_EQ(frames[0][2].x, frames[1][2].x);
  const auto listing = r.lines("output.kl");
  int turns = 0;
  for (const auto& l : listing) {
    turns += l == "0       MOLECULE ROTATED  90.00 DEG ABOUT X-AXIS";
  }
  EXPECT_EQ(turns, 2);
}

// The final translation puts atom 3 exactly at the given point; with
// ncalc 4 every line is marked and the coordinates are punched.
TEST(Orient, FinalTranslationAndPunchedCoordinates) {
  RunResult r = runKorvel(joinCards(propaneWith(
      {card({.ntran = 1, .atom1 = 2, .axis1 = 1, .atom2 = 3, .axis2 = 2, .atom3 = 3,
             .x3 = 1.25, .y3 = -2.5, .z3 = 3.0})},
      4)));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto listing = r.lines("output.kl");
  const auto frames = orientedFrames(listing);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 11u);
  EXPECT_EQ(frames[0][2].x, 1.25);
  EXPECT_EQ(frames[0][2].y, -2.5);
  EXPECT_EQ(frames[0][2].z, 3.0);
  const auto text = r.file("output.kl");
  EXPECT_NE(text.find("0       MOLECULE TRANSLATED TO PLACE ATOM  3 AT COORDS  1.25000 -2.50000  3.00000"),
            std::string::npos);
  EXPECT_NE(text.find("\n+" + std::string(61, ' ') + "(PUNCHED)\n"),
            std::string::npos);
  const auto punch = r.lines("outxyz.kl");
  ASSERT_GE(punch.size(), 12u);
  EXPECT_EQ(punch[0], ". . . . . TRANSLATED COORDINATES . . . . . . . . ");
  EXPECT_EQ(punch[3], "   1.25000  -2.50000   3.00000    1");
}

// Two group turns of n-butane about its bond 2-3 with a final translation,
// in a job that also drives a dihedral: both turns are made, listed and
// punched, each about the bond itself (the translation of the first does
// not carry the axis of the second away), so the bonds stay whole and the
// dihedral turns by 60 degrees each time.
TEST(Orient, EveryGroupTurnIsMadeAboutTheBondAlsoInADrivenJob) {
  Alkane b = alkane(4);
  RunResult r = runKorvel(joinCards(alkaneJob(
      b, "BUTANE", {.ncalc = 4, .idrive = 1},
      {card({.ntran = 2, .atom1 = 3, .axis1 = 1, .atom2 = 1, .axis2 = 2, .nrots = 2, .atom3 = 1,
             .x3 = 5, .y3 = 5, .z3 = 5}),
       "     60.00     60.00", driverCard({1, 2, 3, 4, 60, 60, 0})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto frames = orientedFrames(r.lines("output.kl"));
  ASSERT_EQ(frames.size(), 2u);
  const auto length = [](Vec p, Vec q) { return std::sqrt(dot(p - q, p - q)); };
  double previous = 180.0;  // the zigzag chain is anti
  for (const Frame& f : frames) {
    ASSERT_EQ(f.size(), 14u);
    EXPECT_NEAR(f[0].x, 5.0, 1e-5);
    EXPECT_NEAR(f[0].z, 5.0, 1e-5);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(length(f[static_cast<std::size_t>(k)], f[static_cast<std::size_t>(k + 1)]), 1.53,
                  1e-3);
    }
    EXPECT_NEAR(length(f[3], f[11]), 1.10, 1e-3);  // a hydrogen of atom 4 turned with it
    const double now = std::fabs(dihedral(f[0], f[1], f[2], f[3]));
    EXPECT_NEAR(std::fabs(previous - now), 60.0, 0.01);
    previous = now;
  }
  int punched = 0;
  for (const auto& l : r.lines("outxyz.kl")) {
    punched += l == ". . . . . TRANSLATED COORDINATES . . . . . . . . ";
  }
  EXPECT_EQ(punched, 1);
  EXPECT_GE(r.lines("outxyz.kl").size(), 1u + 2u * 14u);
  EXPECT_NE(r.file("output.kl").find("FOLLOWING CALCULATIONS ARE BASED ON THE LAST ORIENTATION."),
            std::string::npos);
}

// The group beyond the bond 2-3 of n-butane: atom 4 and its hydrogens,
// then the hydrogens of atom 3, in the order of the walk.
TEST(Group, WalksAwayFromTheBondInSlotOrder) {
  const Alkane b = alkane(4);
  Molecule m(b.natoms());
  m.chain({1, 2, 3, 4});
  for (const auto& [c, h] : b.attached) m.attach(c, h);
  m.build();
  auto& d = m.st->ddrive;
  d.idh(2) = 2;
  d.idh(3) = 3;
  group(*m.st, kListing);
  std::vector<int> got;
  for (int k = 1; k <= d.nrot; ++k) got.push_back(d.irot(k));
  EXPECT_EQ(got, (std::vector<int>{4, 12, 13, 14, 10, 11}));
  // A terminal atom carries no group.
  d.idh(2) = 3;
  d.idh(3) = 10;
  group(*m.st, kListing);
  EXPECT_EQ(d.nrot, 0);
}

// A tree below atom 2 (bonded to atom 1): three branches of three, with
// `leaves` atoms on the ends: 12 + leaves atoms beyond the bond 1-2.
std::vector<std::string> treeDeck(int leaves) {
  std::vector<std::pair<int, int>> bonds{{1, 2}};
  int n = 2;
  std::vector<int> level2;
  for (int i = 0; i < 3; ++i) {
    const int branch = ++n;
    bonds.push_back({2, branch});
    for (int j = 0; j < 3; ++j) {
      bonds.push_back({branch, ++n});
      level2.push_back(n);
    }
  }
  for (int k = 0; k < leaves; ++k) bonds.push_back({level2[static_cast<std::size_t>(k % 9)], ++n});
  std::vector<AtomCard> atoms;
  // Spread on a skewed grid: no three atoms on a line.
  for (int i = 0; i < n; ++i) {
    atoms.push_back({2.0 * (i % 4) + 0.37 * (i * 7 % 5), 2.0 * (i / 4 % 4) + 0.29 * (i * 3 % 7),
                     2.0 * (i / 16) + 0.31 * (i * 5 % 3), 1});
  }
  std::vector<int> pairs;
  for (std::size_t k = 1; k < bonds.size(); ++k) {
    pairs.push_back(bonds[k].first);
    pairs.push_back(bonds[k].second);
  }
  std::vector<std::string> cards{headerCard("TREE", n, 4, 0, 0, 1),
                                 optionCard({.ncon = 1, .natt = static_cast<int>(pairs.size() / 2),
                                             .ncalc = 2})};
  cards.push_back(i5Cards({1, 2})[0]);
  for (const auto& c : i5Cards(pairs)) cards.push_back(c);
  for (const auto& c : coordinateCards(atoms)) cards.push_back(c);
  cards.push_back(card({.ntran = 1, .atom1 = 2, .axis1 = 1, .nrots = 1}));
  cards.push_back("      0.00");
  return cards;
}

TEST(Group, ThirtyTwoAtomsTurnAndThirtyThreeStopTheRun) {
  RunResult ok = runKorvel(joinCards(treeDeck(20)));
  ASSERT_EQ(ok.status, 0) << ok.errors;
  EXPECT_NE(ok.file("output.kl").find("0       FOLLOWING 32 ATOMS ARE ROTATED   0.00 DEG ABOUT X-AXIS FROM"),
            std::string::npos);

  RunResult stop = runKorvel(joinCards(treeDeck(21)));
  EXPECT_EQ(stop.status, 4);
  EXPECT_NE(stop.errors.find("too many atoms requested for rotation"), std::string::npos)
      << stop.errors;
  const auto listing = stop.lines("output.kl");
  ASSERT_GE(listing.size(), 2u);
  EXPECT_EQ(listing[listing.size() - 2], "0     * * * TOO MANY ATOMS REQUESTED FOR ROTATION * * *");
  EXPECT_EQ(listing.back(), "0          (NO MORE THAN 32 ATOMS)");
}

// The driver's turn: the group beyond the bond turns by -turn about x
// after the bond has been laid along x, so the dihedral grows by turn.
TEST(Orient, DriverModeTurnsTheGroupAndReportsTheTurn) {
  const Alkane b = alkane(4);
  Molecule m(b.natoms());
  auto& a = m.st->atoms;
  for (int i = 1; i <= b.natoms(); ++i) {
    const Vec& p = b.at[static_cast<std::size_t>(i - 1)];
    a.x(i) = static_cast<float>(p.x);
    a.y(i) = static_cast<float>(p.y);
    a.z(i) = static_cast<float>(p.z);
  }
  m.chain({1, 2, 3, 4});
  for (const auto& [c, h] : b.attached) m.attach(c, h);
  m.build();
  auto& d = m.st->ddrive;
  const auto dih = [&] {
    const auto P = [&](int i) { return Vec{a.x(i), a.y(i), a.z(i)}; };
    return dihedral(P(1), P(2), P(3), P(4));
  };
  const double before = dih();
  d.idrive = 2;
  d.idh(1) = 1;
  d.idh(2) = 2;
  d.idh(3) = 3;
  group(*m.st, kListing);
  d.turn = 30.0f;
  orient(*m.st, 5, kListing, kPunch, -1);
  double turned = dih() - before;
  if (turned < -180) turned += 360;
  EXPECT_NEAR(turned, 30.0, 1e-3);
  EXPECT_EQ(a.x(2), 0.0f);
  const auto& listing = m.listing();
  ASSERT_GE(listing.size(), 3u);
  EXPECT_EQ(listing[listing.size() - 3],
            "0       FOLLOWING  6 ATOMS ARE ROTATED  30.00 DEG ABOUT X-AXIS FROM");
  EXPECT_EQ(listing.back(), "0           4,12,13,14,10,11,");
}

}  // namespace
}  // namespace korvel::testing
