// Van der Waals energy and the pair table.
#include "energy/energy.h"

#include <algorithm>
#include <cmath>

#include "energy/energy_fixture.h"

namespace korvel::testing {
namespace {

// The potential, independently in double precision.
double potential(double kv, double rv, double r) {
  // P is the summed radii over the distance. Above 3.311 the exponential form gives way to the
  // quadratic wall, as the heading states.
  const double p = rv / r;
  if (p > 3.311) return 336.176 * kv * p * p;
  return kv * (290000.0 * std::exp(-12.5 / p) - 2.25 * std::pow(p, 6));
}

void carbonParameters(State& st, float hfact) {
  // Type 1 is listed as C and type 5 as H. C-C pairs get RV 3.8 and KV 0.044, C-H pairs 3.4 and
  // sqrt(0.044*0.047) = 0.0455, and H-H pairs 3.0 and 0.047. hfact is the fraction of its bond at
  // which a hydrogen is placed.
  st.bnd.rvdw(1) = 1.9f;
  st.bnd.eps(1) = 0.044f;
  st.bnd.rvdw(5) = 1.5f;
  st.bnd.eps(5) = 0.047f;
  st.bnd.hfact = hfact;
}

// Chain 1-2-3-4 (one 1,4 pair, two 1,3 pairs) and a free atom 5 at z.
Molecule chainAndFreeAtom(float z5) {
  // Of the ten pairs, three are bonds, and 1-3 and 2-4 are sqrt(5.96) = 2.4413 and only listed.
  // 1-4 is sqrt(14.21) = 3.7696 and is the 1,4 pair, and the four pairs with atom 5 make up ev.
  Molecule m(5);
  m.chain({1, 2, 3, 4});
  place(m, 1, 0.0f, 0.0f, 0.0f);
  place(m, 2, 1.5f, 0.0f, 0.0f);
  place(m, 3, 2.0f, 1.4f, 0.0f);
  place(m, 4, 3.5f, 1.4f, 0.0f);
  place(m, 5, 0.0f, 0.0f, z5);
  m.build();
  carbonParameters(*m.st, 1.0f);
  return m;
}

const Lines kHeading{
    "",
    "0    NON-BONDED DISTANCES, VAN DER WAALS ENERGY",
    "          5 VDW INTERACTIONS (1,3 EXCLUDED)",
    "0          ENERGY = KV*(2.90(10**5)EXP(-12.50/P) - 2.25(P**6))",
    " " + spaces(25) + "RV = RVDW(I) + RVDW(K)",
    " " + spaces(25) + "KV = SQRT(EPS(I)*EPS(K))",
    " " + spaces(25) + " P = (RV/R) OR (RV/R#)",
    " " + spaces(25) + "(IF P.GT.3.311, ENERGY = KV(336.176)(P**2))",
};
const std::string kColumns = "0      ATOM PAIR       R        R#       RV     KV       ENERGY  (1,4)";

TEST(VanDerWaals, FullTableWithoutRelocation) {
  Molecule m = chainAndFreeAtom(3.5f);
  float ev = 0.0f, e14 = 0.0f;
  evdw(*m.st, kListing, 2, ev, e14);
  // With z5 = 3.5 the atom-5 distances are 3.5, sqrt(2.25+12.25), sqrt(5.96+12.25) and
  // sqrt(14.21+12.25).
  EXPECT_NEAR(e14, potential(0.044, 3.8, std::hypot(3.5, 1.4)), 1e-6);
  const double farther = potential(0.044, 3.8, 3.5) + potential(0.044, 3.8, std::sqrt(14.5)) +
                         potential(0.044, 3.8, std::sqrt(18.21)) +
                         potential(0.044, 3.8, std::sqrt(26.46));
  EXPECT_NEAR(ev, farther, 1e-6);

  Lines expected = kHeading;
  // The R# column stays blank when neither atom is a hydrogen.
  const std::string gap = spaces(9);
  // The overprinted star line right after a row marks that pair as 1,4.
  expected.insert(expected.end(),
                  {kColumns, "     C ( 1),C ( 3)   2.4413",
                   "     C ( 1),C ( 4)   3.7696" + gap + "   3.800  0.0440    -0.0513",
                   "+" + spaces(67) + "*",
                   "     C ( 1),C ( 5)   3.5000" + gap + "   3.800  0.0440    -0.0346",
                   "     C ( 2),C ( 4)   2.4413",
                   "     C ( 2),C ( 5)   3.8079" + gap + "   3.800  0.0440    -0.0514",
                   "     C ( 3),C ( 5)   4.2673" + gap + "   3.800  0.0440    -0.0391",
                   "     C ( 4),C ( 5)   5.1439" + gap + "   3.800  0.0440    -0.0155"});
  EXPECT_EQ(m.listing(), expected);
}

TEST(VanDerWaals, ShortTableShowsOnlyInteractionsOfATenthOfAKcalOrMore) {
  // Atom 5 at 2.8 A from atom 1 (0.657 kcal) and 3.18 A from atom 2
  // (0.080 kcal); every other pair is attractive.
  Molecule m = chainAndFreeAtom(2.8f);
  float ev = 0.0f, e14 = 0.0f;
  // Print level 1 gives the short table, which leaves out the 0.080 repulsion and every attractive
  // pair.
  evdw(*m.st, kListing, 1, ev, e14);
  EXPECT_NEAR(ev,
              potential(0.044, 3.8, 2.8) + potential(0.044, 3.8, std::sqrt(10.09)) +
                  potential(0.044, 3.8, std::sqrt(13.8)) + potential(0.044, 3.8, std::sqrt(22.05)),
              1e-6);
  // The 1-4 pair at 3.7696 A is attractive.
  EXPECT_LT(e14, 0.0f);
  Lines expected = kHeading;
  expected.insert(expected.end(),
                  {"0    * * INTERACTIONS OF LESS THAN 0.1 KCAL ARE NOT PRINTED * *", kColumns,
                   "     C ( 1),C ( 5)   2.8000" + spaces(9) + "   3.800  0.0440     0.6572"});
  EXPECT_EQ(m.listing(), expected);
}

TEST(VanDerWaals, HydrogenIsRelocatedTowardsItsBondedAtom) {
  // C1-H2 bond of 1.1 A along x, a free carbon 3 at x = 4, and a free
  // hydrogen 4 that has no atom to move towards.
  Molecule m(4);
  // Type 5 makes atoms 2 and 4 hydrogens. Atom 4 has no bond, so its R# equals R.
  m.st->atoms.itype(2) = 5;
  m.st->atoms.itype(4) = 5;
  m.attach(1, 2);
  place(m, 1, 0.0f, 0.0f, 0.0f);
  place(m, 2, 1.1f, 0.0f, 0.0f);
  place(m, 3, 4.0f, 0.0f, 0.0f);
  place(m, 4, 4.0f, 0.0f, 5.0f);
  m.build();
  carbonParameters(*m.st, 0.915f);
  float ev = 0.0f, e14 = 0.0f;
  evdw(*m.st, kListing, 2, ev, e14);

  // H2 moves to 0.915 * 1.1 = 1.0065 from C1. That takes H2-C3 from 2.9 to 2.9935 and H2-H4 from
  // sqrt(33.41) = 5.7801 to 5.8276.
  const double kvCH = std::sqrt(0.044f * 0.047f);
  const double rStar = 4.0 - 0.915 * 1.1;  // H placed at 0.915 of its bond
  EXPECT_NEAR(ev,
              potential(0.044, 3.8, 4.0) + potential(kvCH, 3.4, std::sqrt(41.0)) +
                  potential(kvCH, 3.4, rStar) + potential(0.047, 3.0, std::hypot(rStar, 5.0)) +
                  potential(kvCH, 3.4, 5.0),
              1e-6);
  // A single bond forms no 1,4 pair, so the 1,4 energy stays 0.
  EXPECT_EQ(e14, 0.0f);

  const Lines lines = linesFrom(m, 8);
  EXPECT_EQ(lines, (Lines{"0    # IN THE VDW CALCULATIONS THE HYDROGEN ATOMS ARE RELOCATED",
                          "     SO THAT THE ATTACHED HYDROGEN DISTANCE IS REDUCED BY 0.915",
                          kColumns,
                          "     C ( 1),C ( 3)   4.0000" + spaces(9) + "   3.800  0.0440    -0.0481",
                          "     C ( 1),H ( 4)   6.4031   6.4031   3.400  0.0455    -0.0023",
                          "     H ( 2),C ( 3)   2.9000   2.9935   3.400  0.0455    -0.0006",
                          "     H ( 2),H ( 4)   5.7801   5.8276   3.000  0.0470    -0.0020",
                          "     C ( 3),H ( 4)   5.0000   5.0000   3.400  0.0455    -0.0100"}));
}

TEST(VanDerWaals, PairEnergyAcrossTheRanges) {
  struct Case {
    const char* what;
    float r;
  };
  // r = 1.0 and 0.9 give P = 3.8 and 4.22 on the wall, 3.8/3.312 puts P just past 3.311, and 4.2
  // gives P near 0.905.
  const Case cases[] = {
      {"wall: P = 3.8", 1.0f},
      {"wall keeps rising closer in", 0.9f},
      {"P just above the switch point", 3.8f / 3.312f},
      {"minimum region", 4.2f},
      {"beyond 12 A, in double precision", 13.0f},
      {"far beyond 12 A", 30.0f},
  };
  std::vector<float> energies;
  for (const Case& c : cases) {
    Molecule m(2);
    place(m, 1, 0.0f, 0.0f, 0.0f);
    place(m, 2, c.r, 0.0f, 0.0f);
    m.build();
    carbonParameters(*m.st, 1.0f);
    // e14 starts at -1 to show it is zeroed when there is no 1,4 pair.
    float ev = 0.0f, e14 = -1.0f;
    evdw(*m.st, kListing, 0, ev, e14);
    const double expected = potential(0.044, 3.8, c.r);
    // The tolerance scales with the energy because wall energies are large.
    EXPECT_NEAR(ev, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << c.what;
    EXPECT_EQ(e14, 0.0f) << c.what;
    energies.push_back(ev);
  }
  EXPECT_GT(energies[1], energies[0]);  // the wall keeps rising as the atoms approach
}

TEST(VanDerWaals, SpecialOneFourPairUsesItsOwnConstantsAndIsMarked) {
  Molecule m(5);
  State& st = *m.st;
  // Atom 1 becomes type 6, listed as O, and the one special-pair entry supplies its own EPS 0.5
  // and RV 3.0.
  st.atoms.itype(1) = 6;
  st.atoms.atsym(6) = Word2::of("O ");
  st.hbvdw.nhb = 1;
  st.hbvdw.khb(1) = 106;
  st.hbvdw.epshb(1) = 0.5f;
  st.hbvdw.rvhb(1) = 3.0f;
  m.chain({1, 2, 3, 4});
  place(m, 1, 0.0f, 0.0f, 0.0f);
  place(m, 2, 1.5f, 0.0f, 0.0f);
  place(m, 3, 2.0f, 1.4f, 0.0f);
  place(m, 4, 3.5f, 1.4f, 0.0f);
  // Atom 5 lies 20 A from the chain.
  place(m, 5, 0.0f, 0.0f, 20.0f);
  m.build();
  carbonParameters(st, 1.0f);
  // The 1-4 pair must carry class code 14 before its constants are checked.
  ASSERT_EQ(m.pairClass(1, 4), 14);
  float ev = 0.0f, e14 = 0.0f;
  evdw(st, kListing, 2, ev, e14);
  // The special constants replace the combined ones, so the row shows RV 3.000 and KV 0.5000 and
  // still carries the 1,4 star.
  EXPECT_NEAR(e14, potential(0.5, 3.0, std::hypot(3.5, 1.4)), 1e-6);
  const Lines lines = m.listing();
  const auto at = std::find(lines.begin(), lines.end(),
                            "     O ( 1),C ( 4)   3.7696" + spaces(9) + "   3.000  0.5000    -0.2639");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "+" + spaces(67) + "*");
}

// Two atoms at one point stop the run, and the message names both atoms.
TEST(VanDerWaals, CoincidentAtomsStopWithTheAtomsNamed) {
  Molecule m(2);
  place(m, 1, 1.0f, 1.0f, 1.0f);
  place(m, 2, 1.0f, 1.0f, 1.0f);
  m.build();
  carbonParameters(*m.st, 1.0f);
  float ev = 0.0f, e14 = 0.0f;
  EXPECT_EQ(geometryStop(m, [&] { evdw(*m.st, kListing, 0, ev, e14); }),
            "korvel: THE ATOMS C(1) AND C(2) COINCIDE; THEIR VAN DER WAALS ENERGY IS UNDEFINED");
}

}  // namespace
}  // namespace korvel::testing
