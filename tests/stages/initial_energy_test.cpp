// The end of stage 1: the print level of the energy tables and the
// re-punched leading cards of a job.
#include "stages/initial_energy.h"

#include <gtest/gtest.h>

#include <memory>

#include "main/run.h"
#include "stages/deck.h"

namespace korvel {
namespace {

TEST(InitialEnergy, PrintLevelFromPrintOptionAndInitialEnergyFlag) {
  struct Case {
    int iprint, init, ipr;
  };
  const Case cases[] = {
      {-1, 0, 0}, {0, 0, 0}, {0, 1, 2}, {0, 3, 6}, {1, 0, 0}, {1, 1, 1}, {1, 2, 1},
      {2, 0, 2},  {2, 1, 2}, {3, 0, 1}, {3, 1, 2}, {4, 0, 0}, {4, 1, 2}, {5, 0, 1},
      {9, 0, 1},  {9, 2, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(energyPrintLevel(c.iprint, c.init), c.ipr) << c.iprint << " " << c.init;
  }
}

std::unique_ptr<State> freshState() {
  auto st = std::make_unique<State>();
  st->blank.inp = 5;
  st->blank.ipun = 7;
  st->units.connectOutput(7, OutputFile::memory("outxyz.kl"));
  st->units.connectOutput(kConsole, OutputFile::memory("console"));
  return st;
}

// A butane-like job: one connected list and `natt` attached pairs.
std::unique_ptr<State> job(int natt, JobCards& cards) {
  auto st = freshState();
  const char* title = "N-BUTANE, ANTI";
  for (int w = 1; w <= 30; ++w) {
    const int c = 2 * (w - 1);
    const bool in = c < 14;
    st->blank.title(w) = Word2(in ? title[c] : ' ', in && c + 1 < 14 ? title[c + 1] : ' ');
  }
  st->atoms.natoms = 14;
  st->blank.iprint = 2;
  st->atoms.nrest = 1;
  st->atoms.iconst = 1;
  st->cyclc.icyc = 2;
  st->atoms.nsym = 1;
  st->trans.itrans = 2;
  st->dipl.ielec = 3;
  st->bnd.icut = 1;
  st->ddrive.idrive = -1;
  cards.init = 1;
  cards.ncon = 1;
  cards.nx = 0;
  cards.label = 2;
  cards.ncalc = 3;
  const int chain[] = {1, 2, 3, 4};
  for (int k = 1; k <= 4; ++k) st->atoms.iconn(1, k) = static_cast<int16_t>(chain[k - 1]);
  st->atoms.nconn(1) = 4;
  st->atoms.natt = natt;
  for (int j = 1; j <= natt; ++j) {
    st->atoms.iatt(j) = static_cast<int16_t>((j + 2) / 3);
    st->atoms.jatt(j) = static_cast<int16_t>(4 + j);
  }
  return st;
}

TEST(InitialEnergy, RepunchedLeadingCardsReadBackAsTheSameJob) {
  JobCards cards;
  auto st = job(10, cards);
  punchLeadingCards(*st, cards);
  const auto& punched = st->units.out(7).lines();
  ASSERT_EQ(punched.size(), 5u);
  EXPECT_EQ(punched[0], "N-BUTANE, ANTI" + std::string(46, ' ') + "   14 2  1 1  1");
  EXPECT_EQ(punched[1], "    1" + std::string(15, ' ') + "    2   10    1    0    2    2    3    3" +
                            std::string(10, ' ') + "    1   -1");
  EXPECT_EQ(punched[2], "    1    2    3    4");
  EXPECT_EQ(punched[4], "    3   13    4   14");

  std::string deck;
  for (const auto& line : punched) deck += line + "\n";
  auto back = freshState();
  back->units.connectInput(5, InputFile::fromText("outxyz.kl", deck));
  JobCards read;
  ASSERT_TRUE(readHeader(*back, read));
  readOptions(*back, read);
  readConnected(*back, read);
  readAttached(*back, read);

  for (int w = 1; w <= 30; ++w) EXPECT_EQ(back->blank.title(w), st->blank.title(w)) << w;
  EXPECT_EQ(back->atoms.natoms, 14);
  EXPECT_EQ(back->blank.iprint, 2);
  EXPECT_EQ(back->atoms.nrest, 1);
  EXPECT_EQ(read.iread, 0);
  EXPECT_EQ(read.init, 1);
  EXPECT_EQ(back->atoms.iconst, 1);
  EXPECT_EQ(read.ncon, 1);
  EXPECT_EQ(back->cyclc.icyc, 2);
  EXPECT_EQ(back->atoms.natt, 10);
  EXPECT_EQ(back->atoms.nsym, 1);
  EXPECT_EQ(read.nx, 0);
  EXPECT_EQ(back->trans.itrans, 2);
  EXPECT_EQ(read.label, 2);
  EXPECT_EQ(back->dipl.ielec, 3);
  EXPECT_EQ(read.ncalc, 3);
  EXPECT_EQ(back->bnd.icut, 1);
  EXPECT_EQ(back->ddrive.idrive, -1);
  EXPECT_EQ(back->atoms.nconn(1), 4);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(back->atoms.iconn(1, k), k);
  for (int j = 1; j <= 10; ++j) {
    EXPECT_EQ(back->atoms.iatt(j), st->atoms.iatt(j)) << j;
    EXPECT_EQ(back->atoms.jatt(j), st->atoms.jatt(j)) << j;
  }
}

TEST(InitialEnergy, NoAttachedPairsStillPunchesAnEmptyCard) {
  JobCards cards;
  auto st = job(0, cards);
  punchLeadingCards(*st, cards);
  const auto& punched = st->units.out(7).lines();
  ASSERT_EQ(punched.size(), 4u);
  EXPECT_EQ(punched[3], "");
}

}  // namespace
}  // namespace korvel
