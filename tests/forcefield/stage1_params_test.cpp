// The parameter cards of a job as stage 1 reads them, through the real
// program with fixture databases.
#include <gtest/gtest.h>

#include "forcefield/param_fixture.h"
#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// Builds the atom-types database as a title line and then one line per type 1..99. Only type 1 (C)
// and type 5 (H) carry three real fields and an integer 0; every other type is a blank line.
std::string atomTypes() {
  std::string text = "ATOM TYPES\n";
  for (int t = 1; t <= 99; ++t) {
    if (t == 1) {
      text += fmt("    C %24s%8.3f%8.3f%8.3f  %2d\n", "", 1.9, 0.044, 12.0, 0);
    } else if (t == 5) {
      text += fmt("    H %24s%8.3f%8.3f%8.3f  %2d\n", "", 1.5, 0.047, 1.008, 0);
    } else {
      text += "\n";
    }
  }
  return text;
}

// Databases for a butane skeleton of type-1 carbons.
RunOptions fixtureDatabases() {
  RunOptions o;
  // With withDatabases off, the run gets its database files from o.files.
  o.withDatabases = false;
  // The vdw and out databases are counted with no records, so each is just the count line "0" with
  // no heading. db-cor is a free-format count of 0 followed by three reals.
  o.files = {{"db-atm.klv", atomTypes()},
             {"db-vdw.klv", counted({})},
             {"db-str.klv", counted({strRec(1, 1, 4.4, 1.523)})},
             {"db-cor.klv", "0 1.0 1.0 1.0\n"},
             {"db-ben.klv", counted({benRec(1, 1, 1, 0.45, 109.5)})},
             {"db-out.klv", counted({})},
             {"db-tor.klv", counted({torRec(1, 1, 1, 1, 0.2, 0.27, 0.093)})}};
  return o;
}

// Seven counts in I5 columns. The first test sets each to 1 and then gives one card for each
// group.
std::string constantsCard(int nt, int ns, int nv, int nb, int mua, int mub, int nsatm) {
  return fmt("%5d%5d%5d%5d%5d%5d%5d", nt, ns, nv, nb, mua, mub, nsatm);
}

// Four type-1 carbons lying in the z = 0 plane; the last field of each is the type.
const std::vector<AtomCard> kButane{
    {0, 0, 0, 1}, {1.53, 0, 0, 1}, {2.04, 1.44, 0, 1}, {3.57, 1.44, 0, 1}};

TEST(Stage1Parameters, CardGroupsAreReadInTheirOrder) {
  std::vector<std::string> deck{headerCard("BUTANE SKELETON", 4, 0, 0, 0, 0, 1),
                                optionCard({.ncon = 1})};
  // Only the first card is taken from i5Cards, which holds the chain 1-2-3-4.
  deck.push_back(i5Cards({1, 2, 3, 4})[0]);
  for (auto& c : coordinateCards(kButane)) deck.push_back(c);
  deck.push_back(constantsCard(1, 1, 1, 1, 1, 1, 1));
  deck.push_back(torsionCard(0, 1, 1, 1, 1, 0.3, 0.2, 0.1));
  deck.push_back(bondCard(1, 1, 4.5, 1.53));    // stretching
  deck.push_back(bondCard(1, 1, 0.1));          // dipole type
  deck.push_back(bondCard(2, 3, 4.6, 1.54));    // specific bond
  deck.push_back(bondCard(1, 2, 0.2));          // specific-bond dipole
  // The van der Waals card has the type in I10, then epsilon and radius in F10.5, the same layout
  // as the kvdw cards.
  deck.push_back(fmt("%10d%10.5f%10.5f", 1, 0.05, 1.95));  // van der Waals
  deck.push_back(bendCard(0, 1, 1, 1, 0.5, 110.0, 0.1, 0));
  // A trailing blank card ends the deck.
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck), fixtureDatabases());
  ASSERT_EQ(r.status, 0) << r.errors;

  const std::string listing = r.file("output.kl");
  std::size_t at = 0;
  for (const char* heading :
       {"TORSIONAL PARAMETERS ARE READ IN", "   1   1   1   1     0.300   0.200   0.100",
        "STRETCHING PARAMETERS ARE READ IN", " 1 -  1    4.500     1.5300",
        "DIPOLE PARAMETERS ARE READ IN", " 1 -  1    0.100", "SPECIFIC BONDS ARE READ IN",
        " 2 -  3    4.600     1.5400", "DIPOLES FOR THE FOLLOWING  1 SPECIFIC BONDS",
        " 1 -  2    0.200", "VDW PARAMETERS ARE READ IN", "BENDING PARAMETERS ARE READ IN",
        "  1  1  1     0.500   110.000     0.100"}) {
    // Each text is searched for from where the previous one was found. The listing must therefore
    // show the torsion, stretching, dipole, specific-bond, specific-dipole, vdw and bending groups
    // in this order, with each echo after its heading.
    const std::size_t found = listing.find(heading, at);
    ASSERT_NE(found, std::string::npos) << "after position " << at << ": " << heading << "\n"
                                        << listing;
    at = found;
  }
  EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
  EXPECT_EQ(r.file("errout.kl"), "");
}

TEST(Stage1Parameters, TorsionCardsForAMoleculeWithoutTorsionsAreRefused) {
  // The bonds come from attached pairs only, so no torsion list is built.
  std::vector<std::string> deck{headerCard("BUTANE SKELETON", 4, 0, 0, 0, 0, 1),
                                optionCard({.natt = 3})};
  // With natt 3, the card lists the three attached pairs 1-2, 2-3 and 3-4.
  deck.push_back(i5Cards({1, 2, 2, 3, 3, 4})[0]);
  for (auto& c : coordinateCards(kButane)) deck.push_back(c);
  // The first count still asks for one torsion card, even though this molecule has no torsion
  // list.
  deck.push_back(constantsCard(1, 1, 0, 0, 0, 0, 0));
  deck.push_back(torsionCard(0, 1, 1, 1, 1, 0.3, 0.2, 0.1));
  deck.push_back(bondCard(1, 1, 4.5, 1.53));
  deck.push_back("");
  RunResult r = runKorvel(joinCards(deck), fixtureDatabases());
  EXPECT_NE(r.status, 0);
  // The error text names the deck and a record, and mentions torsion. The missing stretching
  // heading shows the run stopped before that group.
  EXPECT_NE(r.errors.find("\"input_temp.kl\", record 6"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("torsion"), std::string::npos) << r.errors;
  EXPECT_EQ(r.file("output.kl").find("STRETCHING PARAMETERS"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
