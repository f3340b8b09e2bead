// Stage 2's punched cards and stage 3's final report, on molecules built
// in memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "main/run.h"
#include "minimize/fixture.h"
#include "stages/ce2.h"
#include "stages/ce3.h"

namespace korvel::testing {
namespace {

// Binds an in-memory file to kCoordUnit and sets the punch unit. It then blanks all 30
// two-character title words before writing "MO" and "L ". The 60-column title therefore reads "MOL
// " followed by 56 spaces, which is what the punched header card is checked against.
void connectCoordinateFile(State& st) {
  st.units.connectOutput(kCoordUnit, OutputFile::memory("xyz_temp.kl"));
  st.blank.ipun = kPunch;
  for (int w = 1; w <= 30; ++w) st.blank.title(w) = Word2::of("  ");
  st.blank.title(1) = Word2::of("MO");
  st.blank.title(2) = Word2::of("L ");
}

// xtotal runs while the InternalUnits object built from st is alive, and that object is destroyed
// when the function returns; ce2 and later checks see the energy xtotal left in st.
void setEnergy(State& st) {
  InternalUnits units(st);
  xtotal(st);
}

// Three %10.5f fields and a %5d type fill 35 columns before the tail; the longest tail used (41
// spaces plus "LAST") reaches column 80, well inside the 96-byte buffer.
std::string coordinateLine(const State& st, int i, const char* tail) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%10.5f%10.5f%10.5f%5d%s", st.atoms.x(i), st.atoms.y(i),
                st.atoms.z(i), st.atoms.itype(i), tail);
  return buf;
}

// Five atoms: two pairs of lines, the even atom's number in columns
// 38-40, then a LAST line; the same cards on both files, and each pass
// adds its cards after those of the pass before on the coordinate file.
TEST(Stage2, PunchesTitleAndCoordinatesOnBothFiles) {
  std::vector<Atom> atoms{{0, 0, 0, kC3},        {0.7, 0.7, 0.6, kH},   {-0.6, -0.7, 0.7, kH},
                          {-0.7, 0.6, -0.7, kH}, {0.6, -0.6, -0.6, kH}};
  MinMolecule m(atoms, {}, {{1, 2}, {1, 3}, {1, 4}, {1, 5}});
  connectCoordinateFile(m.st);
  m.st.atoms.nrest = 0;
  setEnergy(m.st);
  // Stage 2 is entered with link 2 and must hand back 3.
  int32_t link = 2;
  ce2(m.st, link);
  EXPECT_EQ(link, 3);
  const std::vector<std::string> cards{
      coordinateLine(m.st, 1, ""),      coordinateLine(m.st, 2, "    2"),
      coordinateLine(m.st, 3, ""),      coordinateLine(m.st, 4, "    4"),
      coordinateLine(m.st, 5, std::string(41, ' ').append("LAST").c_str())};
  const auto& punch = m.mol.punch();
  ASSERT_EQ(punch.size(), 6u);
  // The header card is the 60-column title, then two 5-column integers, the first being the atom
  // count 5.
  EXPECT_EQ(punch[0], "MOL " + std::string(56, ' ') + "    5    0");
  EXPECT_EQ(std::vector<std::string>(punch.begin() + 1, punch.end()), cards);
  // The coordinate file receives the same five cards but not the title card.
  EXPECT_EQ(m.st.units.out(kCoordUnit).lines(), cards);
  EXPECT_EQ(m.mol.listing().back(), "    " + std::string(77, '-'));

  // A second pass appends after the first: ten lines, the first five still those of pass one.
  setEnergy(m.st);
  ce2(m.st, link);
  const auto& both = m.st.units.out(kCoordUnit).lines();
  ASSERT_EQ(both.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(both.begin(), both.begin() + 5), cards);
}

TEST(Stage2, EvenAtomCountPunchesNoLastLine) {
  std::vector<Atom> atoms{{0, 0, 0, kC3}, {1.53, 0, 0, kC3}, {2.04, 1.44, 0, kC3},
                          {3.57, 1.44, 0, kC3}};
  // One connected-atom chain 1-2-3-4 and no attached pairs.
  MinMolecule m(atoms, {{1, 2, 3, 4}}, {});
  connectCoordinateFile(m.st);
  setEnergy(m.st);
  int32_t link = 2;
  ce2(m.st, link);
  const auto& coord = m.st.units.out(kCoordUnit).lines();
  // Four atoms fill exactly two cards, so no separate LAST card is written.
  ASSERT_EQ(coord.size(), 4u);
  EXPECT_EQ(coord[3], coordinateLine(m.st, 4, "    4"));
}

// The final report: coordinates with their bonded atoms (none, or four
// with commas between), the summary whose total is the sum of the terms,
// the charge line, and the closing line of the job.
TEST(Stage3, FinalReportAndClosingLine) {
  std::vector<Atom> atoms{{0, 0, 0, kC3},        {0.7, 0.7, 0.6, kH},   {-0.6, -0.7, 0.7, kH},
                          {-0.7, 0.6, -0.7, kH}, {0.6, -0.6, -0.6, kH}, {4.0, 0, 0, kC3}};
  MinMolecule m(atoms, {}, {{1, 2}, {1, 3}, {1, 4}, {1, 5}});
  connectCoordinateFile(m.st);
  m.charges({-0.4f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f});
  int32_t link = 3;
  // Stage 3 is entered with link 3 and must hand back 1.
  ce3(m.st, link);
  EXPECT_EQ(link, 1);
  const auto& out = m.mol.listing();
  const auto has = [&](const std::string& line) {
    return std::find(out.begin(), out.end(), line) != out.end();
  };
  EXPECT_TRUE(has("0     CONFORMATIONAL ENERGY, PART 30  GEOMETRY AND STERIC ENERGY"));
  EXPECT_TRUE(has("0     FINAL ATOMIC COORDINATES AND BONDED ATOM TABLE"));
  EXPECT_TRUE(has("          C ( 1)     0.00000     0.00000     0.00000   ( 1)    2,   3,   4,   5"));
  // Atom 6 is bonded to nothing, so its line ends right after its type field.
  EXPECT_TRUE(has("          C ( 6)     4.00000     0.00000     0.00000   ( 1) "));
  int total = -1;
  // Keeps the last line that starts with the summary text; the entries are found at fixed offsets
  // from it.
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k].rfind("0     FINAL STERIC ENERGY IS", 0) == 0) total = static_cast<int>(k);
  }
  ASSERT_GE(total, 0);
  const auto value = [&](int k) { return std::atof(out[static_cast<std::size_t>(k)].c_str() + 24); };
  double sum = 0.0;
  // The six term values lie at offsets 2-4 and 6-8 below the total, each read from character 25
  // onward; offsets 1 and 5 are not summed.
  for (int k : {total + 2, total + 3, total + 4, total + 6, total + 7, total + 8}) sum += value(k);
  const std::string& chargeLine = out[static_cast<std::size_t>(total + 9)];
  ASSERT_EQ(chargeLine.rfind("           CHARGE", 0), 0u) << chargeLine;
  sum += std::atof(chargeLine.c_str() + 17);
  // The total is read from character 29 onward; 3e-4 leaves room for the rounding of the seven
  // printed values added into sum.
  EXPECT_NEAR(std::atof(out[static_cast<std::size_t>(total)].c_str() + 28), sum, 3e-4);
  EXPECT_EQ(chargeLine.back(), 'D');
  EXPECT_EQ(out[out.size() - 2], "0     " + std::string(65, '-'));
  EXPECT_EQ(out.back(), "0       END OF MOL" + std::string(57, ' '));
  EXPECT_TRUE(m.mol.console().empty());  // no ring option: no ring lines
}

TEST(Stage3, RingCountsGoToTheConsoleWithTheRingOption) {
  // smallRings() is a fixture whose molecule has one 3-membered and one 4-membered ring.
  MinMolecule m = smallRings();
  connectCoordinateFile(m.st);
  int32_t link = 3;
  ce3(m.st, link);
  const auto& con = m.mol.console();
  EXPECT_NE(std::find(con.begin(), con.end(), "      THIS MOLECULE CONTAINS"), con.end());
  EXPECT_NE(std::find(con.begin(), con.end(), std::string(20, ' ') + " 1 4-MEMBERED RING(S)"),
            con.end());
  EXPECT_NE(std::find(con.begin(), con.end(), std::string(20, ' ') + " 1 3-MEMBERED RING(S)"),
            con.end());
}

}  // namespace
}  // namespace korvel::testing
