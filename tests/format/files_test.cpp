/*
 * Tests the file layer. InputFile reads lines as records, and Units maps unit numbers to input,
 * output and scratch files. ScratchFile keeps byte records that can be rewound. Each failure ends
 * the run with a RunEnd that carries a status and a message naming the file. Every test works in
 * its own temporary directory, made in SetUp and removed in TearDown.
 */
#include "format/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "format/record.h"
#include "model/run_end.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the gtest random seed and the test name, so each test gets its own
    // path. remove_all clears anything left there by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("korvel_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

TEST_F(FilesTest, InputRecordsDropLineEnds) {
  // CRLF, an empty line, and a last line with no newline: three records, with the line ends
  // dropped.
  std::ofstream(path("deck.kl"), std::ios::binary) << "first\r\n\nlast";
  InputFile in = InputFile::open(path("deck.kl"));
  std::string r;
  ASSERT_TRUE(in.next(r));
  EXPECT_EQ(r, "first");
  ASSERT_TRUE(in.next(r));
  EXPECT_EQ(r, "");
  ASSERT_TRUE(in.next(r));
  EXPECT_EQ(r, "last");
  EXPECT_EQ(in.record(), 3);
  EXPECT_TRUE(in.atEnd());
  EXPECT_FALSE(in.next(r));
}

TEST_F(FilesTest, MissingInputEndsTheRunNamingTheFile) {
  // A missing file and a directory both fail with the same status and message.
  for (const std::string& name : {path("db-atm.klv"), dir_.string()}) {
    try {
      InputFile::open(name);
      ADD_FAILURE() << name << " opened";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.status(), kStatusReadError);
      EXPECT_EQ(e.what(), "korvel: cannot open \"" + name + "\" for reading");
    }
  }
}

TEST_F(FilesTest, OutputFilesKeepEveryLineAndRefuseLateWrites) {
  Units units;
  units.connectOutput(16, OutputFile::create(path("output.kl")));
  units.connectOutput(7, OutputFile::memory("outxyz.kl"));
  // The slash ends a line: "0" then I3 gives "0  5", and 1H gives the second line " ".
  write(units.out(16), "(1H0,I3/1H )", {5});
  write(units.out(7), "(I3)", {6});
  units.closeOutput(16);
  // After closeOutput the file on disk holds both lines, each ending in a newline.
  EXPECT_EQ(slurp(path("output.kl")), "0  5\n \n");
  EXPECT_FALSE(units.hasOutput(16));
  // Unit 16 is closed, and units 5 and 12 were never connected, so each lookup throws.
  EXPECT_THROW(units.out(16), RunEnd);
  EXPECT_THROW(units.in(5), RunEnd);
  EXPECT_THROW(units.scratch(12), RunEnd);

  units.closeAll();
  // After closeAll the memory file's lines can still be read, but any further put throws.
  EXPECT_EQ(units.out(7).lines(), std::vector<std::string>{"  6"});
  EXPECT_THROW(units.out(7).put("late"), RunEnd);
}

TEST_F(FilesTest, ScratchRecordsReadBackAfterRewind) {
  auto s = ScratchFile::create(path("unit12.kl"));
  s->writeRecord({1, 2, 3});
  s->writeRecord({});
  s->writeRecord({9});
  s->rewind();
  EXPECT_EQ(s->readRecord(), (std::vector<std::uint8_t>{1, 2, 3}));
  // A write after a read makes the file end there.
  s->writeRecord({7, 7});
  s->rewind();
  EXPECT_EQ(s->readRecord(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(s->readRecord(), (std::vector<std::uint8_t>{7, 7}));
  try {
    s->readRecord();
    ADD_FAILURE() << "read past the end";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.status(), kStatusReadError);
    // The message counts the two records that were read before the end.
    EXPECT_EQ(e.what(), "korvel: unexpected end of file in \"" + path("unit12.kl") +
                            "\" after record 2");
  }
}

}  // namespace
}  // namespace korvel
