// The minimizer hands on a structure or stops: a strained but valid ring
// minimizes to sound bond lengths, and geometry or charges that make an
// energy infinite, a bond absurd or a coordinate unpunchable stop the run
// with the atom or bond named, never with a "MINIMIZED" report.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/alkane.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// Cycloalkane CnH2n as a near-planar crown: carbons on a circle,
// alternately 0.25 A above and below its plane, each with two hydrogens.
// The ring angles near 180 degrees make it a valid but strained start.
std::vector<std::string> crownDeck(int n) {
  const double h = 0.25;
  const double chord = std::sqrt(1.53 * 1.53 - 4 * h * h);
  const double radius = chord / (2 * std::sin(M_PI / n));
  std::vector<Vec> c;
  for (int k = 0; k < n; ++k) {
    c.push_back({radius * std::cos(2 * M_PI * k / n), radius * std::sin(2 * M_PI * k / n),
                 k % 2 != 0 ? h : -h});
  }
  std::vector<AtomCard> atoms;
  for (const Vec& p : c) atoms.push_back({p.x, p.y, p.z, 1});
  std::vector<int> pairs;
  const double half = 109.47 / 2 * M_PI / 180;
  for (int k = 0; k < n; ++k) {
    const Vec p = c[static_cast<std::size_t>((k + n - 1) % n)], q = c[static_cast<std::size_t>((k + 1) % n)];
    const Vec me = c[static_cast<std::size_t>(k)];
    const Vec bis = unit(unit(p - me) + unit(q - me));
    const Vec perp = unit(cross(p - me, q - me));
    for (double s : {1.0, -1.0}) {
      const Vec hpos = me + 1.1 * (-std::cos(half) * bis + s * std::sin(half) * perp);
      atoms.push_back({hpos.x, hpos.y, hpos.z, 5});
      pairs.push_back(k + 1);
      pairs.push_back(static_cast<int>(atoms.size()));
    }
  }
  std::vector<int> ring;
  for (int k = 1; k <= n; ++k) ring.push_back(k);
  ring.push_back(1);
  std::vector<std::string> lists;
  for (std::size_t s = 0; s + 1 < ring.size(); s += 15) {
    lists.push_back(i5Cards(std::vector<int>(ring.begin() + static_cast<long>(s),
                                             ring.begin() + static_cast<long>(std::min(s + 16, ring.size()))))[0]);
  }
  std::vector<std::string> cards{headerCard("CROWN C" + std::to_string(n), static_cast<int>(atoms.size()), 4),
                                 optionCard({.ncon = static_cast<int>(lists.size()),
                                             .natt = static_cast<int>(pairs.size() / 2)})};
  cards.insert(cards.end(), lists.begin(), lists.end());
  for (const auto& card : i5Cards(pairs)) cards.push_back(card);
  for (const auto& card : coordinateCards(atoms)) cards.push_back(card);
  return cards;
}

TEST(SoundResult, StrainedLargeRingsMinimizeToSoundBonds) {
  for (int n : {28, 50}) {
    SCOPED_TRACE("ring of " + std::to_string(n));
    RunResult r = runKorvel(joinCards(crownDeck(n)));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto xyz = r.lines("xyz_temp.kl");
    ASSERT_EQ(xyz.size(), static_cast<std::size_t>(3 * n));
    const auto at = [&](int i) {
      const std::string& l = xyz[static_cast<std::size_t>(i - 1)];
      return Vec{std::stod(l.substr(0, 10)), std::stod(l.substr(10, 10)), std::stod(l.substr(20, 10))};
    };
    const auto length = [&](int i, int k) {
      const Vec d = at(i) - at(k);
      return std::sqrt(dot(d, d));
    };
    for (int k = 1; k <= n; ++k) {
      EXPECT_NEAR(length(k, k % n + 1), 1.53, 0.05) << "C" << k;
      EXPECT_NEAR(length(k, n + 2 * k - 1), 1.11, 0.05) << "H on C" << k;
      EXPECT_NEAR(length(k, n + 2 * k), 1.11, 0.05) << "H on C" << k;
    }
    const std::string listing = r.file("output.kl");
    EXPECT_EQ(listing.find("ENERGY IS*"), std::string::npos);
    EXPECT_NE(listing.find("FINAL STERIC ENERGY IS     "), std::string::npos);
  }
}

TEST(SoundResult, RunawayGeometryOrChargesStopTheRunNamingTheCulprit) {
  const std::vector<std::string> butane = splitLines(readFile(sourcePath("examples/butane.kl")));
  struct Case {
    const char* name;
    std::vector<std::string> deck;
    const char* message;
    bool minimized;  // the minimization itself was sound
  };
  auto far = butane;
  far[5] = "     1.E15   0.00000   0.00000    1" + far[5].substr(35);
  auto million = butane;
  million[5] = " 1000000.0   0.00000   0.00000    1" + million[5].substr(35);
  auto charged = butane;
  charged[1].replace(50, 5, "    3");
  charged.insert(charged.begin() + 2,
                 {"      1E30       0.0       0.0      1E30", "       0.0       0.0"});
  // The whole molecule far out: sound, but -5000 does not fit F10.5.
  auto shifted = butane;
  for (std::size_t k = 5; k < 12; ++k) {
    for (std::size_t at : {0u, 40u}) {
      const double x = std::stod(shifted[k].substr(at, 10)) - 5000.0;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%10.4f", x);
      shifted[k].replace(at, 10, buf);
    }
  }
  const Case cases[] = {
      {"coordinate 1.E15", far, "THE COMPRESSION ENERGY IS NOT A FINITE NUMBER (ATOM C(1) HAS A COORDINATE OF 1e+15)", false},
      {"coordinate 1000000", million, "THE MINIMIZATION FAILED: BOND C(1)-C(2) IS ", false},
      {"charges 1E30", charged, "THE CHARGE ENERGY IS NOT A FINITE NUMBER (ATOM C(1) HAS THE CHARGE ", false},
      {"x of -5000", shifted, "THE COORDINATES OF ATOM C(1) (-5000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runKorvel(joinCards(c.deck));
    EXPECT_EQ(r.status, 4);
    std::string console = r.errors;
    for (char& ch : console) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string message = c.message;
    for (char& ch : message) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(console.find(message), std::string::npos) << r.errors;
    const std::string listing = r.file("output.kl");
    EXPECT_NE(listing.find(std::string("0* * * * * ERROR - ") + c.message), std::string::npos);
    EXPECT_EQ(listing.find("MINIMIZED") != std::string::npos, c.minimized);
    EXPECT_EQ(r.file("outxyz.kl").find('*'), std::string::npos);
    EXPECT_EQ(r.file("xyz_temp.kl"), "");
    // What was written before the stop stays, in whole lines.
    for (const char* f : {"output.kl", "outxyz.kl"}) {
      const std::string text = r.file(f);
      EXPECT_TRUE(text.empty() || text.back() == '\n') << f;
    }
  }
}

}  // namespace
}  // namespace korvel::testing
