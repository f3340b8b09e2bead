// The dihedral driver end to end: series of option 1 with their sign rule,
// skipped and stopping points, two dihedrals, rigid turns of option 2, and
// the energy and geometry of every driven point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/alkane.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// One minimized driven point as punched: its title card's angles and the
// coordinates that follow it.
struct DrivenPoint {
  std::vector<double> angles;
  std::vector<Vec> at;
};

std::vector<DrivenPoint> drivenPoints(const std::vector<std::string>& punch, int natoms) {
  std::vector<DrivenPoint> pts;
  for (std::size_t k = 0; k < punch.size(); ++k) {
    const std::string& l = punch[k];
    if (l.size() < 6 || l.compare(l.size() - 4, 4, " DEG") != 0) continue;
    DrivenPoint p;
    for (std::size_t e = l.find('='); e != std::string::npos; e = l.find('=', e + 1)) {
      p.angles.push_back(std::atof(l.c_str() + e + 1));
    }
    for (int i = 1; i <= natoms && k + static_cast<std::size_t>(i) < punch.size(); ++i) {
      const std::string& c = punch[k + static_cast<std::size_t>(i)];
      p.at.push_back({std::atof(c.substr(0, 10).c_str()), std::atof(c.substr(10, 10).c_str()),
                      std::atof(c.substr(20, 10).c_str())});
    }
    pts.push_back(p);
  }
  return pts;
}

double dihedralOf(const DrivenPoint& p, int a, int b, int c, int d) {
  const auto P = [&](int i) { return p.at[static_cast<std::size_t>(i - 1)]; };
  return dihedral(P(a), P(b), P(c), P(d));
}

// Smallest difference of two angles in degrees.
double angleGap(double a, double b) {
  double g = std::fmod(std::fabs(a - b), 360.0);
  return g > 180 ? 360 - g : g;
}

std::vector<double> finalEnergies(const std::vector<std::string>& listing) {
  std::vector<double> e;
  for (const auto& l : listing) {
    const auto p = l.find("FINAL STERIC ENERGY IS");
    if (p != std::string::npos) e.push_back(std::atof(l.c_str() + p + 22));
  }
  return e;
}

bool has(const RunResult& r, const std::string& text) {
  return r.file("output.kl").find(text) != std::string::npos;
}

Alkane butane(double dihedralDeg) {
  Alkane b = alkane(4);
  b.setDihedral(1, 2, 3, 4, dihedralDeg);
  return b;
}

// Option 1 on n-butane: which points are minimized, in which order, and
// which warning ends or thins the series.
TEST(Driver, Option1SeriesOfButane) {
  struct Case {
    const char* name;
    double initial;
    Drive drive;
    std::vector<double> points;
    const char* warning;
  };
  const Case cases[] = {
      {"60 to 180 by 60", 170, {1, 2, 3, 4, 60, 180, 60}, {60, 120, 180}, nullptr},
      {"increment 0", 170, {1, 2, 3, 4, 60, 180, 0}, {60}, nullptr},
      {"input sign follows the initial dihedral", -60, {1, 2, 3, 4, 30, 90, 30},
       {-30, -60, -90}, nullptr},
      {"stop after an angle of 0", -60, {1, 2, 3, 4, -30, 30, 30}, {-30, 0},
       "WAS 0 OR 180 DEG IN THE PREVIOUS"},
      {"stop after an angle of 180", 150, {1, 2, 3, 4, 120, 240, 60}, {120, 180},
       "WAS 0 OR 180 DEG IN THE PREVIOUS"},
      {"crossing 0 is skipped", -60, {1, 2, 3, 4, -30, 30, 40}, {-30},
       "CROSSED OVER 0 OR 180 DEG TO REACH"},
  };
  double worst = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Alkane b = butane(c.initial);
    RunResult r = runKorvel(joinCards(alkaneJob(b, "BUTANE", {.idrive = 1}, {driverCard(c.drive)})));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto pts = drivenPoints(r.lines("outxyz.kl"), b.natoms());
    std::vector<double> got;
    for (const auto& p : pts) got.push_back(p.angles.at(0));
    EXPECT_EQ(got, c.points);
    for (const auto& p : pts) {
      const double gap = angleGap(dihedralOf(p, 1, 2, 3, 4), p.angles[0]);
      worst = std::max(worst, gap);
      EXPECT_LT(gap, 0.5) << "at " << p.angles[0];
    }
    EXPECT_EQ(finalEnergies(r.lines("output.kl")).size(), c.points.size());
    if (c.warning != nullptr) {
      EXPECT_TRUE(has(r, c.warning)) << c.warning;
    }
    EXPECT_FALSE(c.warning == nullptr && has(r, "WARNING FOR DIHEDRAL DRIVER"));
  }
  std::cout << "[ DRIVEN   ] largest deviation of a driven butane dihedral from its target: "
            << worst << " deg\n";
}

// The listing of a driven point, column for column: the initial angle,
// the note on signs, the fixed dihedral before and after the report.
TEST(Driver, ListingAndPunchOfADrivenPoint) {
  const Alkane b = butane(170);
  RunResult r = runKorvel(
      joinCards(alkaneJob(b, "BUTANE", {.idrive = 1}, {driverCard({1, 2, 3, 4, 60, 60, 0})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(has(r, "0       DRIVER CALCULATION BY OPTION 1\n0          INITIAL ANGLES\n"
                     "0                 1- 2- 3- 4 = 170.00 DEG\n"));
  EXPECT_TRUE(has(r, "\n           THE SIGN OF THE INPUT ANGLE(S) IS CHANGED.\n"));
  EXPECT_TRUE(has(r, "                FIXED 0  1- 2- 3- 4 =   60.0 DEG\n0     CONFORMATIONAL ENERGY, PART 30"));
  EXPECT_TRUE(has(r, "ABOVE ENERGY DOES NOT CONTAIN TORSIONAL ENERGY FOR THE GIVEN"));
  const auto listing = r.lines("output.kl");
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing.back(), "                FIXED 0  1- 2- 3- 4 =   60.0 DEG");
  const auto punch = r.lines("outxyz.kl");
  bool title = false;
  for (const auto& l : punch) title = title || l == "BUTANE                                   0 1- 2- 3- 4=  60.0 DEG";
  EXPECT_TRUE(title);
}

// The final report of a driven point is the molecule's own energy: the
// punched geometry read back as a job of its own starts from it.
TEST(Driver, FinalEnergyOfEachPointIsTheMoleculesOwn) {
  const Alkane b = butane(170);
  RunResult r = runKorvel(
      joinCards(alkaneJob(b, "BUTANE", {.idrive = 1}, {driverCard({1, 2, 3, 4, 60, 180, 60})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto finals = finalEnergies(r.lines("output.kl"));
  const auto pts = drivenPoints(r.lines("outxyz.kl"), b.natoms());
  ASSERT_EQ(pts.size(), 3u);
  ASSERT_EQ(finals.size(), 3u);
  std::vector<std::string> deck;
  for (const auto& p : pts) {
    Alkane at = b;
    at.at = p.at;
    const auto job = alkaneJob(at, "READ BACK", {}, {}, 4, 1);
    deck.insert(deck.end(), job.begin(), job.end());
  }
  RunResult back = runKorvel(joinCards(deck));
  ASSERT_EQ(back.status, 0) << back.errors;
  std::vector<double> initial;
  for (const auto& l : back.lines("output.kl")) {
    const auto p = l.find("INITIAL STERIC ENERGY IS");
    if (p != std::string::npos) initial.push_back(std::atof(l.c_str() + p + 24));
  }
  ASSERT_EQ(initial.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(initial[k], finals[k], 2e-4) << k;
  // Gauche, the eclipsed maximum, anti.
  EXPECT_GT(finals[1], finals[0] + 2.0);
  EXPECT_LT(finals[2], finals[0]);
}

// Two dihedrals of n-pentane, 3 points by 2, by either option: six
// minimized points, the first dihedral running fastest, each held at its
// target.
TEST(Driver, TwoDihedralsGiveAGridWithTheFirstFastest) {
  Alkane p = alkane(5);
  p.setDihedral(1, 2, 3, 4, 170);
  p.setDihedral(2, 3, 4, 5, 170);
  const Drive d1{1, 2, 3, 4, 60, 180, 60}, d2{2, 3, 4, 5, 60, 180, 120};
  for (int idrive : {1, -1}) {
    SCOPED_TRACE("driver option " + std::to_string(idrive));
    RunResult r =
        runKorvel(joinCards(alkaneJob(p, "PENTANE", {.idrive = idrive}, {driverCard(d1, &d2)})));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto pts = drivenPoints(r.lines("outxyz.kl"), p.natoms());
    std::vector<std::vector<double>> got;
    for (const auto& pt : pts) got.push_back(pt.angles);
    const std::vector<std::vector<double>> want{{60, 60},  {120, 60},  {180, 60},
                                                {60, 180}, {120, 180}, {180, 180}};
    EXPECT_EQ(got, want);
    for (const auto& pt : pts) {
      EXPECT_LT(angleGap(dihedralOf(pt, 1, 2, 3, 4), pt.angles[0]), 0.5);
      EXPECT_LT(angleGap(dihedralOf(pt, 2, 3, 4, 5), pt.angles[1]), 0.5);
    }
    EXPECT_EQ(finalEnergies(r.lines("output.kl")).size(), 6u);
    EXPECT_TRUE(has(r, "                FIXED 0  2- 3- 4- 5 =  180.0 DEG\n"));
  }
}

// Option 2 turns the group beyond the bond to each angle before the
// minimization and says which way it turned.
TEST(Driver, Option2TurnsTheGroupToEachAngle) {
  const Alkane b = butane(170);
  RunResult r = runKorvel(
      joinCards(alkaneJob(b, "BUTANE", {.idrive = -1}, {driverCard({1, 2, 3, 4, 60, 180, 60})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto pts = drivenPoints(r.lines("outxyz.kl"), b.natoms());
  ASSERT_EQ(pts.size(), 3u);
  for (const auto& p : pts) EXPECT_LT(angleGap(dihedralOf(p, 1, 2, 3, 4), p.angles[0]), 0.5);
  EXPECT_TRUE(has(r, "0     FOR DIHEDRAL DRIVER CALCULATION BY OPTION 2\n0          INITIAL ANGLES\n"
                     "0               1- 2- 3- 4 =   170.00 DEG\n"));
  EXPECT_TRUE(has(r, "0          DIHEDRAL ANGLES IN THIS CALCULATION\n0               1- 2- 3- 4 =   120.00 DEG\n"));
  // From 170 down to 60 the turn is counterclockwise, then clockwise by 60.
  EXPECT_TRUE(has(r, "0       (ATOM  4 IS ROTATED COUNTERCLOCKWISE AS LOOKING THROUGH  2 TO  3.)\n"));
  EXPECT_TRUE(has(r, "0       (ATOM  4 IS ROTATED CLOCKWISE AS LOOKING THROUGH  2 TO  3.)\n"));
  EXPECT_TRUE(has(r, "0       FOLLOWING  6 ATOMS ARE ROTATED-110.00 DEG ABOUT X-AXIS FROM\n        PREVIOUS COORDINATES0\n0           4,12,13,14,10,11,\n"));
}

// Option 2 from 0 to 360: the group turns on across 180 and back to 0,
// every point is reported at its angle in (-180, 180] and held there,
// and the energies are mirror images about 180. A single point at 240 is
// the point at -120.
TEST(Driver, Option2RunsAcross180And0WithMirrorSymmetricEnergies) {
  const Alkane b = butane(180);
  RunResult r = runKorvel(
      joinCards(alkaneJob(b, "BUTANE", {.idrive = -1}, {driverCard({1, 2, 3, 4, 0, 360, 30})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto pts = drivenPoints(r.lines("outxyz.kl"), b.natoms());
  const auto e = finalEnergies(r.lines("output.kl"));
  ASSERT_EQ(pts.size(), 13u);
  ASSERT_EQ(e.size(), 13u);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const double want = k <= 6 ? 30.0 * static_cast<double>(k) : 30.0 * static_cast<double>(k) - 360;
    EXPECT_EQ(pts[k].angles[0], want) << k;
    EXPECT_LT(angleGap(dihedralOf(pts[k], 1, 2, 3, 4), want), 0.5) << "at " << want;
  }
  for (std::size_t k = 1; k < 6; ++k) EXPECT_NEAR(e[k], e[12 - k], 0.002) << 30 * k;
  EXPECT_NEAR(e[0], e[12], 0.002);
  EXPECT_TRUE(has(r, "                FIXED 0  1- 2- 3- 4 = -150.0 DEG\n"));

  const auto single = [&](double angle) {
    RunResult one = runKorvel(joinCards(
        alkaneJob(b, "BUTANE", {.idrive = -1}, {driverCard({1, 2, 3, 4, angle, angle, 0})})));
    EXPECT_EQ(one.status, 0) << one.errors;
    const auto p = drivenPoints(one.lines("outxyz.kl"), b.natoms());
    const auto en = finalEnergies(one.lines("output.kl"));
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(en.size(), 1u);
    return std::make_pair(p.empty() ? 0.0 : p[0].angles[0], en.empty() ? 0.0 : en[0]);
  };
  const auto [at240, e240] = single(240);
  const auto [at120, e120] = single(-120);
  EXPECT_EQ(at240, -120.0);
  EXPECT_EQ(at120, -120.0);
  EXPECT_NEAR(e240, e120, 0.002);
  EXPECT_NEAR(e240, e[4], 0.002);  // the mirror image at +120
}

// Option 1 takes angles beyond 180 as the dihedrals they are (200 is
// -160), then applies its sign rule: from a positive start, 200, 250 and
// 300 are driven as 160, 110 and 60, each held there.
TEST(Driver, Option1AnglesBeyond180AreTheirEquivalentsInOneTurn) {
  const Alkane b = butane(170);
  RunResult r = runKorvel(
      joinCards(alkaneJob(b, "BUTANE", {.idrive = 1}, {driverCard({1, 2, 3, 4, 200, 300, 50})})));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto pts = drivenPoints(r.lines("outxyz.kl"), b.natoms());
  std::vector<double> got;
  for (const auto& p : pts) {
    got.push_back(p.angles.at(0));
    EXPECT_LT(angleGap(dihedralOf(p, 1, 2, 3, 4), p.angles[0]), 0.5) << "at " << p.angles[0];
  }
  EXPECT_EQ(got, (std::vector<double>{160, 110, 60}));
  const auto e = finalEnergies(r.lines("output.kl"));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_GT(e[1], e[0] + 1.0);  // eclipsed near 120 above the anti side
  EXPECT_LT(e[2], e[1] - 1.0);  // gauche below it
  EXPECT_FALSE(has(r, "FIXED 0  1- 2- 3- 4 =  200.0 DEG"));
}

// Option 2 turns the whole chain beyond the bond, however deep it goes: a
// skeleton of 14 carbons (no hydrogens) driven at its first bond keeps
// every bond whole.
TEST(Driver, Option2TurnsTheWholeChainBeyondTheBond) {
  const Alkane chain = alkane(14);
  std::vector<AtomCard> carbons;
  for (int k = 0; k < 14; ++k) {
    const Vec& p = chain.at[static_cast<std::size_t>(k)];
    carbons.push_back({p.x, p.y, p.z, 1});
  }
  std::vector<int> list;
  for (int k = 1; k <= 14; ++k) list.push_back(k);
  std::vector<std::string> cards{headerCard("C14 SKELETON", 14, 4),
                                 optionCard({.ncon = 1, .idrive = -1}), i5Cards(list)[0]};
  for (const auto& c : coordinateCards(carbons)) cards.push_back(c);
  cards.push_back(driverCard({1, 2, 3, 4, 60, 60, 0}));
  cards.push_back("");
  RunResult r = runKorvel(joinCards(cards));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto pts = drivenPoints(r.lines("outxyz.kl"), 14);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_LT(angleGap(dihedralOf(pts[0], 1, 2, 3, 4), 60), 0.5);
  for (std::size_t k = 1; k < 14; ++k) {
    const Vec d = pts[0].at[k] - pts[0].at[k - 1];
    EXPECT_NEAR(std::sqrt(dot(d, d)), 1.53, 0.05) << "bond " << k << "-" << k + 1;
  }
  EXPECT_TRUE(has(r, "0       FOLLOWING 11 ATOMS ARE ROTATED"));
}

// A dihedral the molecule does not have ends the job without a
// minimization; the next job runs.
TEST(Driver, AMissingDihedralSkipsTheDriver) {
  const Alkane b = butane(170);
  auto deck = alkaneJob(b, "BUTANE", {.idrive = 1}, {driverCard({1, 2, 3, 5, 60, 180, 60})});
  const auto next = alkaneJob(b, "NEXT", {}, {}, 4, 1);
  deck.insert(deck.end(), next.begin(), next.end());
  RunResult r = runKorvel(joinCards(deck));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(has(r, "0* * * * * ERROR - ANGLE   1   2   3   5 DOES NOT EXIST IN THE MOLECULE, DIHEDRAL DRIVER SKIPPED.\n"));
  EXPECT_TRUE(finalEnergies(r.lines("output.kl")).empty());
  EXPECT_EQ(r.file("xyz_temp.kl"), "");
  EXPECT_NE(r.console.find("NEXT"), std::string::npos);
}

// The example scans of n-butane, by option 1 and by option 2: a
// minimized point for every 10 degrees from 60 to 180, each held at its
// angle, with the energy rising from gauche to the eclipsed maximum near
// 120 and falling to the anti minimum.
TEST(Driver, ExampleScansOfButane) {
  for (const char* name : {"examples/butane-drive.kl", "examples/butane-drive2.kl"}) {
    SCOPED_TRACE(name);
    RunResult r = runKorvel(readFile(sourcePath(name)));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto pts = drivenPoints(r.lines("outxyz.kl"), 14);
    const auto e = finalEnergies(r.lines("output.kl"));
    ASSERT_EQ(pts.size(), 13u);
    ASSERT_EQ(e.size(), 13u);
    double worst = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      EXPECT_EQ(pts[k].angles[0], 60.0 + 10.0 * static_cast<double>(k));
      worst = std::max(worst, angleGap(dihedralOf(pts[k], 1, 2, 3, 4), pts[k].angles[0]));
    }
    EXPECT_LT(worst, 0.5);
    std::cout << "[ DRIVEN   ] " << name << ": largest deviation from the target " << worst
              << " deg\n";
    for (std::size_t k = 2; k <= 6; ++k) EXPECT_GT(e[k], e[k - 1]) << k;   // 80 to 120
    for (std::size_t k = 7; k < 13; ++k) EXPECT_LT(e[k], e[k - 1]) << k;  // 130 to 180
    EXPECT_LT(e[12], e[0]);  // anti below gauche
    if (std::string(name).find("drive2") != std::string::npos) {
      int turns = 0;
      for (const auto& l : r.lines("output.kl")) {
        turns += l.find("(ATOM  4 IS ROTATED ") != std::string::npos &&
                 l.find("LOOKING THROUGH  2 TO  3.)") != std::string::npos;
      }
      EXPECT_EQ(turns, 13);
    }
  }
}

}  // namespace
}  // namespace korvel::testing
