// Van der Waals constants of a job: the deck's cards over the atom-type
// values, the working copies, and the checks that raise init.
#include <gtest/gtest.h>

#include <memory>

#include "format/files.h"
#include "forcefield/kvdw.h"
#include "model/state.h"

namespace korvel {
namespace {

// Each Job owns a State with the deck on unit 5 and the listing in memory on unit 16. Every type
// from 1 to kMaxTypes has radius 1.9 and epsilon 0.044, except type 7. The atoms get the listed
// types in order. init receives the flag that kvdw raises.
struct Job {
  std::unique_ptr<State> st = std::make_unique<State>();
  int32_t init = 0;

  Job(const std::string& cards, std::initializer_list<int> types) {
    st->blank.inp = 5;
    st->blank.iout = 16;
    st->units.connectInput(5, InputFile::fromText("input_temp.kl", cards));
    st->units.connectOutput(16, OutputFile::memory("output.kl"));
    for (int t = 1; t <= kMaxTypes; ++t) {
      st->parvdw.rvdwt(t) = 1.9f;
      st->parvdw.epst(t) = 0.044f;
    }
    // With a zero radius, every atom of type 7 trips the undefined-radius check in the second
    // test.
    st->parvdw.rvdwt(7) = 0.0f;  // a type without a radius
    int i = 0;
    // Pre-increment numbers the atoms from 1, so the first type goes to itype(1) and natoms ends
    // as the count of types.
    for (int t : types) st->atoms.itype(++i) = static_cast<int16_t>(t);
    st->atoms.natoms = i;
  }
  // nv is how many van der Waals cards kvdw reads from unit 5; its echo and errors go to unit 16.
  void run(int nv) { kvdw(*st, nv, 5, 16, init); }
  const std::vector<std::string>& listing() { return st->units.out(16).lines(); }
};

TEST(Kvdw, CardsReplaceTypeValuesEchoedAndLaterCardWins) {
  // Both cards name type 1: bnd keeps the second card's 0.06 and 2.00, while the listing echoes
  // both. The third card gives only type 99, so its blank fields read as zero.
  Job job("         1   0.05000   1.95000\n         1   0.06000   2.00000\n        99\n",
          {1, 1, 5});
  job.run(3);
  EXPECT_EQ(job.init, 0);
  EXPECT_FLOAT_EQ(job.st->bnd.eps(1), 0.06f);
  EXPECT_FLOAT_EQ(job.st->bnd.rvdw(1), 2.0f);
  // A blank field replaces the file value too.
  EXPECT_FLOAT_EQ(job.st->bnd.rvdw(99), 0.0f);
  // No hydrogen factor is set before the run, so kvdw leaves 0.915; the third test shows that a
  // factor set beforehand is kept.
  EXPECT_FLOAT_EQ(job.st->bnd.hfact, 0.915f);
  const std::vector<std::string> expected{
      "",
      "0         THE FOLLOWING  3 VDW PARAMETERS ARE READ IN",
      "               ATOM TYPE    EPSILON    RADIUS",
      "                    1        0.050     1.9500",
      "                    1        0.060     2.0000",
      "                   99        0.000     0.0000",
  };
  EXPECT_EQ(job.listing(), expected);
}

TEST(Kvdw, TypeAboveTableAndAtomsWithoutRadiusRaiseInit) {
  // Type 100 is one above the maximum of 99, so the card is echoed and then refused. Atoms 2 and 3
  // are type 7, with zero radius, and each adds its own error.
  Job job("       100   0.05000   1.95000\n", {1, 7, 7});
  job.run(1);
  EXPECT_EQ(job.init, 1);
  const auto& l = job.listing();
  // Seven lines: the blank line, the two headings, the echo and three errors.
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[3], "                  100        0.050     1.9500");
  EXPECT_EQ(l[4], "0* * * * * ERROR - MAXIMUM ATOM TYPE NUMBER IS 99, ABOVE CARD IS SKIPPED");
  EXPECT_EQ(l[5], "0* * * * * ERROR - ATOM-  2  (TYPE- 7) HAS AN UNDEFINED (OR ZERO) VDW RADIUS");
  EXPECT_EQ(l[6], "0* * * * * ERROR - ATOM-  3  (TYPE- 7) HAS AN UNDEFINED (OR ZERO) VDW RADIUS");
}

TEST(Kvdw, NoCardsStillCopiesAndKeepsAGivenHydrogenFactor) {
  Job job("", {1, 5});
  job.st->bnd.hfact = 1.0f;
  // With nv 0 nothing is read or listed, but bnd still gets the type values, such as 1.9 for type
  // 5.
  job.run(0);
  EXPECT_TRUE(job.listing().empty());
  EXPECT_FLOAT_EQ(job.st->bnd.rvdw(5), 1.9f);
  EXPECT_FLOAT_EQ(job.st->bnd.hfact, 1.0f);
  EXPECT_EQ(job.init, 0);
}

}  // namespace
}  // namespace korvel
