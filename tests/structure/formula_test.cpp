// Empirical formula in title words 31-60.
#include <gtest/gtest.h>

#include <string>

#include "structure/formula.h"
#include "structure/molecule.h"

namespace korvel::testing {
namespace {

std::string formulaOf(const State& st) {
  std::string s;
  for (int w = 31; w <= 60; ++w) s.append(st.blank.title(w).c, 2);
  return s;
}

std::string padded(const std::string& s) { return s + std::string(60 - s.size(), ' '); }

TEST(Formula, ElementOrderAndCounts) {
  struct Case {
    const char* what;
    std::vector<int> types;
    std::string formula;
  };
  const std::vector<Case> cases{
      {"methane", {1, 5, 5, 5, 5}, "C ( 1)H ( 4)"},
      {"oxygen met first", {6, 1, 5, 5, 1}, "C ( 2)H ( 2)O ( 1)"},
      {"no hydrogen", {6, 7, 1}, "C ( 1)N ( 1)O ( 1)"},
      {"two carbon types count together", {2, 1, 5}, "C ( 2)H ( 1)"},
      {"no carbon: hydrogen stays first", {5, 6, 6}, "H ( 1)O ( 2)"},
      {"ten atoms", std::vector<int>(10, 1), "C (10)"},
      {"a hundred atoms", std::vector<int>(100, 1), "C ( 0)"},
  };
  for (const Case& c : cases) {
    Molecule m(static_cast<int>(c.types.size()));
    Atoms& a = m.st->atoms;
    a.atsym(2) = Word2::of("C ");
    a.atsym(6) = Word2::of("O ");
    a.atsym(7) = Word2::of("N ");
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      a.itype(static_cast<long>(i) + 1) = static_cast<int16_t>(c.types[i]);
    }
    m.st->blank.title(1) = Word2::of("AB");
    for (int w = 31; w <= 60; ++w) m.st->blank.title(w) = Word2::of("zz");
    empfm(*m.st);
    EXPECT_EQ(formulaOf(*m.st), padded(c.formula)) << c.what;
    EXPECT_EQ(m.st->blank.title(1), Word2::of("AB")) << c.what;
  }
}

TEST(Formula, EleventhSymbolIsLeftOut) {
  Molecule m(11);
  Atoms& a = m.st->atoms;
  for (int k = 0; k < 11; ++k) {
    a.itype(k + 1) = static_cast<int16_t>(10 + k);
    a.atsym(10 + k) = Word2('E', static_cast<char>('A' + k));
  }
  empfm(*m.st);
  EXPECT_EQ(formulaOf(*m.st),
            "EA( 1)EB( 1)EC( 1)ED( 1)EE( 1)EF( 1)EG( 1)EH( 1)EI( 1)EJ( 1)");
}

}  // namespace
}  // namespace korvel::testing
