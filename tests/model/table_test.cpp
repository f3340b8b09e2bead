#include "model/table.h"

#include <gtest/gtest.h>

#include "model/run_end.h"

namespace korvel {
namespace {

TEST(Table, IndexOutsideTheTableEndsTheRun) {
  Table<int, 3> t;
  t[1] = 4;
  t(3) = 5;
  EXPECT_EQ(t[1] + t[3], 9);
  for (long bad : {0L, 4L, -1L}) {
    try {
      t[bad] = 1;
      ADD_FAILURE() << "index " << bad << " accepted";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.status(), kStatusInternal);
      EXPECT_EQ(e.what(),
                "korvel: internal error: table index " + std::to_string(bad) + " outside 1..3");
    }
  }
  Table2<int, 2, 3> t2;
  EXPECT_THROW(t2(2, 4), RunEnd);
}

}  // namespace
}  // namespace korvel
