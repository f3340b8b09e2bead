#include "support/stage1.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "main/run.h"
#include "stages/stages.h"
#include "support/run_korvel.h"

namespace korvel::testing {

std::unique_ptr<State> runStage1(const std::string& deck, int32_t& link,
                                 const std::function<void(State&)>& before,
                                 const std::function<void(State&, int32_t&)>& after) {
  auto st = std::make_unique<State>();
  clcom(*st);
  connectInMemory(*st, deck);
  if (before) before(*st);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
  if (chdir(sourcePath("params").c_str()) != 0) return nullptr;
  link = 1;
  try {
    ce1(*st, link);
    if (link == 2 && after) after(*st, link);
  } catch (...) {
    EXPECT_EQ(chdir(cwd), 0);
    throw;
  }
  EXPECT_EQ(chdir(cwd), 0);
  return st;
}

}  // namespace korvel::testing
