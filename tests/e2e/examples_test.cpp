// Every example deck runs with the shipped databases and finds every
// constant it needs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

TEST(Examples, EveryDeckAssignsEveryConstantFromTheShippedDatabases) {
  const auto decks = exampleDecks();
  for (const char* name : {"cyclopropane", "cyclobutane", "cyclohexane", "isobutane", "propene",
                           "toluene"}) {
    EXPECT_NE(std::find(decks.begin(), decks.end(), sourcePath("examples/") + name + ".kl"),
              decks.end())
        << name;
  }
  for (const auto& deck : decks) {
    SCOPED_TRACE(deck);
    RunResult r = runKorvel(readFile(deck));
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string listing = r.file("output.kl");
    EXPECT_NE(listing.find("INITIAL STERIC ENERGY IS"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("MUST BE READ IN"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("* * * * * ERROR"), std::string::npos) << listing;
    EXPECT_TRUE(r.exists("errout.kl"));
    EXPECT_EQ(r.file("errout.kl"), "");
  }
}

}  // namespace
}  // namespace korvel::testing
