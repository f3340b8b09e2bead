#include "format/record.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "format/files.h"
#include "model/run_end.h"

namespace korvel {
namespace {

// ---- Writing ---------------------------------------------------------------

struct WriteCase {
  const char* format;
  std::vector<Val> values;
  std::vector<std::string> lines;
};

TEST(RecordWrite, EditsFieldsAndLines) {
  std::vector<Val> title;
  for (int i = 1; i <= 60; ++i) title.emplace_back(std::to_string(100 + i).substr(1));
  std::string words1, words2, words3;
  for (int i = 1; i <= 30; ++i) words1 += std::to_string(100 + i).substr(1);
  for (int i = 31; i <= 45; ++i) words2 += std::to_string(100 + i).substr(1);
  for (int i = 46; i <= 60; ++i) words3 += std::to_string(100 + i).substr(1);

  const std::vector<WriteCase> cases = {
      // Integers: right-justified, signed, asterisks on overflow.
      {"(I5,I3,I2)", {-3, -5, 100}, {"   -3 -5**"}},
      {"(I3,I3)", {0, -100}, {"  0***"}},
      // Reals: exact decimal rounding, leading zero only when it fits,
      // negative values that round to zero keep their sign.
      {"(F7.2)", {2.346}, {"   2.35"}},
      {"(F12.4)", {1.0e10}, {"************"}},
      {"(F5.2,F4.3,F5.3,F4.3)", {0.5, 0.5, -0.5, -0.5}, {" 0.50.500-.500****"}},
      {"(F6.2,F6.2)", {-0.004, -0.0}, {" -0.00  0.00"}},
      {"(F5.0,F5.0,F3.0)", {120.0, 0.3, 2.5}, {" 120.   0. 3."}},
      // Halves round away from zero; otherwise the exact binary value
      // decides (2.675 is stored a little below, 2.345f a little above).
      {"(F6.2,F6.2,F6.2,F6.2)", {0.125, -0.125, 2.675, 2.345f}, {"  0.13 -0.13  2.67  2.35"}},
      {"(F8.3)", {999.9996}, {"1000.000"}},
      // Mixed kinds convert: I of a real truncates toward zero.
      {"(I3,F5.1)", {-2.7, 3}, {" -2  3.0"}},
      // Texts: cut or blank-filled on the right to the field width.
      {"(A2,A1,A3)", {"C", "XYZ", Word2('H', ' ')}, {"C XH  "}},
      // Blank texts are transmitted, X-skipped positions at the end are not.
      {"(1H )", {}, {" "}},
      {"(' ',I2,5X)", {7}, {"  7"}},
      {"(1H ,4X,1H+,A2,1H(,I2,2H)-)", {"C", 3}, {"     +C ( 3)-"}},
      {"(1H ,12X,10H1,4 ENERGY,F12.4)", {1.5}, {std::string(13, ' ') + "1,4 ENERGY      1.5000"}},
      // Adjacent quoted texts with no comma between them.
      {"(1H ,'(+ FOR '   '3-RING)')", {}, {" (+ FOR 3-RING)"}},
      // Lines and empty lists.
      {"(16I5)", {}, {""}},
      {"(/4X,77('-'))", {}, {"", "    " + std::string(77, '-')}},
      {"(1H0//1H )", {}, {"0", "", " "}},
      {"(1H1,5X,2A2/)", {"AB", "CD"}, {"1     ABCD", ""}},
      // A used-up list stops at the next data descriptor.
      {"(1H ,9X,16(I2,'-'))", {1, 2, 3}, {std::string(10, ' ') + " 1- 2- 3-"}},
      {"(1H ,10X,6HDIPOLE,F18.4,5X,14HDIPOLE MOMENT  ,F8.3,2H D)",
       {1.25, 2.5},
       {std::string(11, ' ') + "DIPOLE" + std::string(12, ' ') + "1.2500" + std::string(5, ' ') +
        "DIPOLE MOMENT    2.500 D"}},
      {"(2A2,2(' 0',I2,3('-',I2),'=',F6.1,' DEG'))",
       {"AB", "CD", 1, 2, 3, 4, 60.0},
       {"ABCD 0 1- 2- 3- 4=  60.0 DEG 0"}},
      // Reversion: to the last group inside the outer parentheses, with
      // what follows it; to the start when there is no group.
      {"(1H1,5X,30A2/(1H ,50X,15A2))",
       title,
       {"1     " + words1, " " + std::string(50, ' ') + words2,
        " " + std::string(50, ' ') + words3}},
      {"(1H0,'NEW'/,(1H ,I2,F6.2),5X,'(P)')",
       {1, 1.5, 2, 2.5},
       {"0NEW", "  1  1.50     (P)", "  2  2.50     (P)"}},
      {"(3F10.5,I5,5X/3F10.5,I5,2X,I3)",
       {1.0, 2.0, 3.0, 6, -1.0, -2.0, -3.0, 5, 2},
       {"   1.00000   2.00000   3.00000    6",
        "  -1.00000  -2.00000  -3.00000    5    2"}},
      {"(2I3)", {1, 2, 3, 4, 5}, {"  1  2", "  3  4", "  5"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatLines(c.format, c.values), c.lines) << c.format;
  }
}

TEST(RecordWrite, WritesLinesToTheFile) {
  auto out = OutputFile::memory("output.kl");
  write(*out, "(1H0,5X,'ATOMS',I3/1H ,I2)", {4, 5});
  write(*out, "(1H )");
  EXPECT_EQ(out->lines(), (std::vector<std::string>{"0     ATOMS  4", "  5", " "}));
  // A discarding file keeps nothing, written or put.
  auto none = OutputFile::discard("output.kl");
  write(*none, "(1H0,5X,'ATOMS',I3/1H ,I2)", {4, 5});
  none->put(" a line");
  EXPECT_TRUE(none->lines().empty());
}

TEST(RecordWrite, DefectsInFormatsOrValuesEndTheRun) {
  // Groups nested 18 deep: found by the fuzzer as a stack overflow of the
  // recursive parse.
  static const std::string deep = "(" + std::string(17, '(') + "I5" + std::string(17, ')') + ")";
  const std::vector<std::pair<const char*, std::vector<Val>>> cases = {
      {deep.c_str(), {1}},
      {"(I5", {1}},           // unclosed
      {"(I5,Q3)", {1}},       // unknown descriptor
      {"(F8)", {1.0}},        // F without decimals
      {"(5HABC)", {}},        // Hollerith longer than the text
      {"('ABC',2X)", {1}},    // values but no data descriptor
      {"(A2)", {3}},          // number for a text field
      {"(I2)", {"AB"}},       // text for a number field
      {"(256X,I2)", {1}},     // a skip wider than any field
      {"(300(255X),I2)", {1}},        // a line of 76500 characters
      {"(999(999(999X)),I5)", {1}},   // a billion items in one write
  };
  for (const auto& [format, values] : cases) {
    try {
      formatLines(format, values);
      ADD_FAILURE() << format << " was accepted";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.status(), kStatusStop) << format;
      EXPECT_NE(std::string(e.what()).find(format), std::string::npos) << e.what();
    }
  }
}

// ---- Reading ---------------------------------------------------------------

// An expected value read into a destination of the same kind: an int32, an
// int16 (short), a float, or a text of the string's length.
using Expected = std::variant<int32_t, int16_t, float, std::string>;

struct ReadCase {
  const char* format;
  const char* cards;
  std::vector<Expected> values;
};

// Reads with destinations shaped like `expected`; returns what was stored.
std::vector<Expected> readAs(InputFile& in, const char* format,
                             const std::vector<Expected>& expected) {
  std::vector<int32_t> ints(expected.size(), -999);
  std::vector<int16_t> shorts(expected.size(), -999);
  std::vector<float> reals(expected.size(), -999.0f);
  std::vector<std::string> texts(expected.size());
  std::vector<Ref> refs;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    if (std::holds_alternative<int32_t>(e)) refs.emplace_back(ints[i]);
    if (std::holds_alternative<int16_t>(e)) refs.emplace_back(shorts[i]);
    if (std::holds_alternative<float>(e)) refs.emplace_back(reals[i]);
    if (std::holds_alternative<std::string>(e)) {
      texts[i] = std::string(std::get<std::string>(e).size(), '?');
      refs.emplace_back(texts[i].data(), static_cast<int>(texts[i].size()));
    }
  }
  read(in, format, refs);
  std::vector<Expected> got;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    if (std::holds_alternative<int32_t>(e)) got.emplace_back(ints[i]);
    if (std::holds_alternative<int16_t>(e)) got.emplace_back(shorts[i]);
    if (std::holds_alternative<float>(e)) got.emplace_back(reals[i]);
    if (std::holds_alternative<std::string>(e)) got.emplace_back(texts[i]);
  }
  return got;
}

TEST(RecordRead, ReadsFieldsAndRecords) {
  const std::vector<ReadCase> cases = {
      // Integers: blanks ignored anywhere, blank reads 0, leading sign.
      {"(I5,I1,I5,I5)", "   -3 1 2    7", {-3, 0, 12, 7}},
      {"(I3,I6)", "+12-32768", {12, int16_t(-32768)}},
      // Reals: the point fixes the value, else d implied decimals.
      {"(F10.5,F10.5,F10.5,F10.5)",
       "1.5       "
       "   1.5    "
       "        15"
       "     15000",
       {1.5f, 1.5f, 0.00015f, 0.15f}},
      {"(F10.5,F5.0,F8.3,F5.1)", "         1  120  -1 5  .     ", {0.00001f, 120.0f, -0.015f, 0.0f}},
      // Exponents scale, with or without a point, E or D.
      {"(F10.3,F10.3,F10.3)",
       "1.5E2     "
       "15D-1     "
       "     -2e+1",
       {150.0f, 0.0015f, -0.02f}},
      // Texts as they stand; a destination longer than the field is
      // blank-filled, a shorter one takes the leading characters.
      {"(A2,1X,A1,A3)", "C  XAB", {std::string("C "), std::string("X  "), std::string("A")}},
      // Short records are padded; columns after the list are skipped.
      {"(I5,I5,F5.2)", "   12", {12, 0, 0.0f}},
      // Reversion takes further records from the repeated group.
      {"(16I5)", "    1    2\n    3\n", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"(2(3F10.5,I5,5X))",
       "1.0       2.0       3.0           1     "
       "4.0       5.0       6.0           6\n"
       "7.0       8.0       9.0           1",
       {1.0f, 2.0f, 3.0f, 1, 4.0f, 5.0f, 6.0f, 6, 7.0f, 8.0f, 9.0f, 1}},
      {"(I5,3I1)", "    1101\n    2011", {1, 1, 0, 1, 2, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    InputFile in = InputFile::fromText("deck.kl", c.cards);
    EXPECT_EQ(readAs(in, c.format, c.values), c.values) << c.format;
  }
}

TEST(RecordRead, EachReadStartsAtTheNextRecord) {
  InputFile in = InputFile::fromText("deck.kl", "    1    2\n    3\n\n    4\r\n");
  int32_t a = 0, b = 0;
  read(in, "(I5)", {Ref(a)});
  read(in, "(I5)", {Ref(b)});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  read(in, "(16I5)", std::span<const Ref>());  // an empty list passes one record
  EXPECT_TRUE(readOrEnd(in, "(I5)", {Ref(a)}));
  EXPECT_EQ(a, 4);
  EXPECT_FALSE(readOrEnd(in, "(I5)", {Ref(a)}));
  EXPECT_EQ(a, 4);
}

struct ErrorCase {
  const char* format;
  const char* cards;
  int skip;   // records passed over before the faulty read
  int items;  // int32 destinations, or floats when `real`
  bool real;
  const char* message;
};

TEST(RecordRead, BadFieldsAndEndOfFileEndTheRun) {
  const std::vector<ErrorCase> cases = {
      {"(I5,I5)", "    712x45", 0, 2, false,
       "korvel: read error in \"deck.kl\", record 1, columns 6-10: \"12x45\" is not a number"},
      {"(2X,I5)", "    1\n\n    1.5", 2, 1, false,
       "korvel: read error in \"deck.kl\", record 3, columns 3-7: \"  1.5\" is not an integer"},
      {"(I10)", "9999999999", 0, 1, false,
       "korvel: read error in \"deck.kl\", record 1, columns 1-10: \"9999999999\" is out of "
       "range for a 32-bit integer"},
      {"(F8.3)", "  1.5-3 ", 0, 1, true,
       "korvel: read error in \"deck.kl\", record 1, columns 1-8: \"  1.5-3 \" is not a number"},
      {"(F8.3)", "  1.5E  ", 0, 1, true,
       "korvel: read error in \"deck.kl\", record 1, columns 1-8: \"  1.5E  \" is not a number"},
      {"(F8.3)", "   1E99 ", 0, 1, true,
       "korvel: read error in \"deck.kl\", record 1, columns 1-8: \"   1E99 \" is out of range "
       "for a real"},
      {"(16I5)", "    1\n    2\n", 1, 17, false,
       "korvel: unexpected end of file in \"deck.kl\" after record 2"},
      {"(I5)", "", 0, 1, false, "korvel: unexpected end of file in \"deck.kl\" after record 0"},
  };
  for (const auto& c : cases) {
    InputFile in = InputFile::fromText("deck.kl", c.cards);
    for (int i = 0; i < c.skip; ++i) read(in, "(I5)", std::span<const Ref>());
    std::vector<int32_t> ints(static_cast<std::size_t>(c.items));
    std::vector<float> reals(static_cast<std::size_t>(c.items));
    std::vector<Ref> refs;
    for (std::size_t i = 0; i < ints.size(); ++i) {
      if (c.real) {
        refs.emplace_back(reals[i]);
      } else {
        refs.emplace_back(ints[i]);
      }
    }
    try {
      read(in, c.format, refs);
      ADD_FAILURE() << c.format << " read \"" << c.cards << "\"";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.status(), kStatusReadError);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RecordRead, Int16OverflowIsAnErrorNotAWrap) {
  InputFile in = InputFile::fromText("deck.kl", "32768");
  int16_t v = 0;
  try {
    read(in, "(I5)", {Ref(v)});
    ADD_FAILURE() << "32768 was read into 16 bits";
  } catch (const RunEnd& e) {
    EXPECT_NE(std::string(e.what()).find("out of range for a 16-bit integer"), std::string::npos);
  }
}

TEST(RecordRead, ReadOrEndFailsOnAnEndMetAfterTheFirstRecord) {
  InputFile in = InputFile::fromText("deck.kl", "    1    2");
  int32_t a = 0, b = 0, c = 0;
  EXPECT_THROW(readOrEnd(in, "(2I5)", {Ref(a), Ref(b), Ref(c)}), RunEnd);
}

// ---- Free format -----------------------------------------------------------

TEST(RecordReadFree, TakesValuesAcrossRecords) {
  InputFile in = InputFile::fromText("db-cor.klv",
                                     "  3 1.5, -2\n\n1e3 1.5D0 rest ignored\nheading\n 7\n");
  int32_t n = 0;
  float a = 0, b = 0, c = 0, d = 0;
  readFree(in, {Ref(n), Ref(a), Ref(b), Ref(c), Ref(d)});
  EXPECT_EQ(n, 3);
  EXPECT_FLOAT_EQ(a, 1.5f);
  EXPECT_FLOAT_EQ(b, -2.0f);
  EXPECT_FLOAT_EQ(c, 1000.0f);
  EXPECT_FLOAT_EQ(d, 1.5f);
  readFree(in, std::span<const Ref>());  // passes over the heading
  readFree(in, {Ref(n)});
  EXPECT_EQ(n, 7);
  EXPECT_THROW(readFree(in, std::span<const Ref>()), RunEnd);
}

TEST(RecordReadFree, IntegerDestinationsNeedIntegers) {
  InputFile in = InputFile::fromText("db-str.klv", "1.5\n");
  int32_t n = 0;
  try {
    readFree(in, {Ref(n)});
    ADD_FAILURE() << "1.5 was read as an integer";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.status(), kStatusReadError);
    EXPECT_STREQ(e.what(), "korvel: read error in \"db-str.klv\", record 1: \"1.5\" is not an integer");
  }
}

}  // namespace
}  // namespace korvel
