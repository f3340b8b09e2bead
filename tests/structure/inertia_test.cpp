// Centre of mass, principal moments and the principal-axis coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "structure/inertia.h"
#include "structure/molecule.h"

namespace korvel::testing {
namespace {

struct Placed {
  float x, y, z;
  int type;
};

Molecule placed(const std::vector<Placed>& atoms, int itrans) {
  Molecule m(static_cast<int>(atoms.size()));
  Atoms& a = m.st->atoms;
  a.atsym(6) = Word2::of("O ");
  a.atmass(6) = 15.999f;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const long n = static_cast<long>(i) + 1;
    a.x(n) = atoms[i].x;
    a.y(n) = atoms[i].y;
    a.z(n) = atoms[i].z;
    a.itype(n) = static_cast<int16_t>(atoms[i].type);
  }
  m.st->trans.itrans = itrans;
  return m;
}

bool sameBits(const Atoms& a, const Atoms& b) {
  return std::memcmp(a.x.data(), b.x.data(), sizeof(float) * kMaxAtoms) == 0 &&
         std::memcmp(a.y.data(), b.y.data(), sizeof(float) * kMaxAtoms) == 0 &&
         std::memcmp(a.z.data(), b.z.data(), sizeof(float) * kMaxAtoms) == 0;
}

// IX, IY, IZ from the moments line of the listing.
std::array<float, 3> moments(const Lines& listing) {
  for (const std::string& line : listing) {
    std::array<float, 3> m{};
    if (std::sscanf(line.c_str(), " IX=%f IY=%f IZ=%f", &m[0], &m[1], &m[2]) == 3) return m;
  }
  ADD_FAILURE() << "no moments line";
  return {};
}

TEST(Inertia, TwoUnitMassesListingAndPunchAreExact) {
  Molecule m = placed({{-1, 0, 0, 1}, {1, 0, 0, 1}}, 2);
  m.st->atoms.atmass(1) = 1.0f;
  ixyz(*m.st, kListing, kPunch);
  EXPECT_EQ(m.listing(),
            (Lines{"0     CENTER OF MASS",
                   "          X =  0.00000   Y =  0.00000   Z =  0.00000",
                   "0     COORDINATES TRANSLATED TO NEW ORIGIN WHICH IS CENTER OF MASS",
                   "               (COORDINATES ARE PUNCHED UNDER ZP4 FORMAT)",
                   "          C ( 1)    -1.00000     0.00000     0.00000   ( 1)",
                   "          C ( 2)     1.00000     0.00000     0.00000   ( 1)",
                   "0     MOMENT OF INERTIA WITH THE PRINCIPAL AXES (UNIT = 10**(-39) GM*CM**2)",
                   "", "          IX=   0.0000     IY=   0.3321     IZ=   0.3321", ""}));
  EXPECT_EQ(m.punch(), (Lines{"TRANSLATED COORDINATES", "  -1.00000   0.00000   0.00000    1 TRNS",
                              "   1.00000   0.00000   0.00000    1 TRNS"}));
}

TEST(Inertia, CoordinatesAreBitForBitUnchangedAndNothingPunchedBelowOption2) {
  Molecule m = placed({{0.1f, 1.234567f, -3.3f, 6}, {0.8f, 1.9f, -3.1f, 5},
                       {-0.7f, 1.7f, -2.9f, 5}, {0.3f, 0.3f, -3.7f, 1}},
                      1);
  auto before = std::make_unique<State>();
  before->atoms = m.st->atoms;
  ixyz(*m.st, kListing, kPunch);
  EXPECT_TRUE(sameBits(m.st->atoms, before->atoms));
  EXPECT_TRUE(m.punch().empty());
  EXPECT_EQ(m.listing().size(), 6u);   // centre of mass and moments only
  const auto mo = moments(m.listing());
  EXPECT_LE(mo[0], mo[1]);
  EXPECT_LE(mo[1], mo[2]);
}

TEST(Inertia, MomentsDoNotDependOnOrientation) {
  // A planar water-like molecule in the xy plane, then the same molecule
  // turned 30 degrees about z and 40 degrees about x. For a planar body
  // the largest moment is the sum of the other two.
  const std::vector<Placed> flat{{0, 0, 0, 6}, {0.757f, 0.586f, 0, 5}, {-0.757f, 0.586f, 0, 5}};
  std::vector<Placed> turned;
  const double a = 30 * std::numbers::pi / 180, b = 40 * std::numbers::pi / 180;
  for (const Placed& p : flat) {
    const double x1 = p.x * std::cos(a) - p.y * std::sin(a);
    const double y1 = p.x * std::sin(a) + p.y * std::cos(a);
    const double y2 = y1 * std::cos(b) - p.z * std::sin(b);
    const double z2 = y1 * std::sin(b) + p.z * std::cos(b);
    turned.push_back({static_cast<float>(x1 + 2), static_cast<float>(y2 - 1),
                      static_cast<float>(z2 + 0.5), p.type});
  }
  Molecule m1 = placed(flat, 0), m2 = placed(turned, 0);
  ixyz(*m1.st, kListing, kPunch);
  ixyz(*m2.st, kListing, kPunch);
  const auto i1 = moments(m1.listing()), i2 = moments(m2.listing());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(i1[k], i2[k], 2e-4) << k;
  EXPECT_NEAR(i1[2], i1[0] + i1[1], 2e-4);
  EXPECT_LT(i1[0], i1[1]);
}

TEST(Inertia, OneAtomSitsAtTheOriginWithNoMoments) {
  Molecule m = placed({{1.5f, -2.0f, 3.25f, 1}}, 2);
  ixyz(*m.st, kListing, kPunch);
  EXPECT_EQ(m.listing()[1], "          X =  1.50000   Y = -2.00000   Z =  3.25000");
  EXPECT_EQ(m.listing()[4], "          C ( 1)     0.00000     0.00000     0.00000   ( 1)");
  EXPECT_EQ(m.listing()[7], "          IX=   0.0000     IY=   0.0000     IZ=   0.0000");
  EXPECT_EQ(m.punch()[1], "   0.00000   0.00000   0.00000    1 TRNS");
}

TEST(Inertia, ZeroTotalMassIsReportedNotDividedBy) {
  Molecule m = placed({{1, 0, 0, 7}, {2, 0, 0, 7}}, 2);   // type 7 has no mass
  ixyz(*m.st, kListing, kPunch);
  ASSERT_EQ(m.listing().size(), 1u);
  EXPECT_EQ(m.listing()[0],
            "0* * * * * ERROR - TOTAL MASS OF THE MOLECULE IS ZERO.  NO CENTER OF MASS OR MOMENTS "
            "OF INERTIA");
  EXPECT_TRUE(m.punch().empty());
  EXPECT_EQ(m.st->atoms.x(2), 2.0f);
}

TEST(Hdiag, EigenvaluesAndEigenvectorsOfASymmetricMatrix) {
  const float rows[3][3] = {{2, 1, 0.5f}, {1, 3, 0}, {0.5f, 0, 5}};
  Mat3 h, u;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) h(i, j) = rows[i - 1][j - 1];
  }
  const Mat3 original = h;
  hdiag(h, u);
  EXPECT_NEAR(h(1, 1) + h(2, 2) + h(3, 3), 10.0f, 1e-5);   // trace kept
  for (int k = 1; k <= 3; ++k) {
    for (int i = 1; i <= 3; ++i) {
      float hu = 0;
      for (int j = 1; j <= 3; ++j) hu += original(i, j) * u(j, k);
      EXPECT_NEAR(hu, h(k, k) * u(i, k), 1e-5) << "column " << k << " row " << i;
    }
    for (int i = 1; i <= 3; ++i) {
      if (i != k) {
        EXPECT_NEAR(h(i, k), 0.0f, 1e-5);
      }
    }
  }
}

TEST(Hdiag, DiagonalMatrixReturnsTheIdentity) {
  Mat3 h, u;
  h(1, 1) = 3;
  h(2, 2) = 1;
  h(3, 3) = 2;
  hdiag(h, u);
  EXPECT_EQ(h(1, 1), 3.0f);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(u(i, j), i == j ? 1.0f : 0.0f);
  }
}

}  // namespace
}  // namespace korvel::testing
