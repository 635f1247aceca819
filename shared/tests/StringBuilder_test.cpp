#include "StringBuilder.h"

#include <gtest/gtest.h>

using korvell::shared::RaisedError;
using korvell::shared::StringBuilder;

namespace {

template <typename F>
std::int32_t raised(F&& f) {
  try {
    f();
  } catch (const RaisedError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace

TEST(StringBuilder, JoinsInOrderWithoutSeparators) {
  StringBuilder sb;
  EXPECT_EQ(sb.GetContent(), "");
  sb.Add("a");
  sb.Add("");
  sb.Add("b");
  sb.Add("æ\r\n");
  EXPECT_EQ(sb.GetContent(),
            "ab"
            "æ\r\n");
  EXPECT_EQ(sb.lCount(), 4);
  EXPECT_EQ(sb.Item(1), "");
  EXPECT_EQ(sb.Item(3), "æ\r\n");
  EXPECT_EQ(raised([&] { sb.Item(4); }), StringBuilder::kErrIndex);
  EXPECT_EQ(raised([&] { sb.Item(-1); }), StringBuilder::kErrIndex);
}

TEST(StringBuilder, CapacityGrowsByTheGrowthRate) {
  struct Case {
    std::int32_t initial;  // 0: left at its default
    std::int32_t growth;   // 0: left at its default
    std::int32_t adds;
    std::int32_t capacity;
  } cases[] = {
      {0, 0, 0, 0},   {0, 0, 1, 50},   {0, 0, 50, 50}, {0, 0, 51, 100}, {0, 0, 101, 150},
      {10, 0, 1, 10}, {10, 0, 11, 60}, {0, 1, 52, 52}, {1, 1, 3, 3},
  };
  for (const Case& c : cases) {
    StringBuilder sb;
    if (c.initial) sb.SetInitialCapacity(c.initial);
    if (c.growth) sb.lGrowthRate(c.growth);
    for (int i = 0; i < c.adds; ++i) sb.Add("x");
    EXPECT_EQ(sb.lCapacity(), c.capacity) << c.initial << "/" << c.growth << "/" << c.adds;
    EXPECT_EQ(sb.lCount(), c.adds);
  }
}

TEST(StringBuilder, ErrorsLeaveTheBuilderAsItWas) {
  StringBuilder sb;
  EXPECT_EQ(sb.lGrowthRate(), 50);
  EXPECT_EQ(raised([&] { sb.lGrowthRate(0); }), StringBuilder::kErrGrowthRate);
  EXPECT_EQ(sb.lGrowthRate(), 50);
  EXPECT_EQ(raised([&] { sb.SetInitialCapacity(0); }), StringBuilder::kErrInitialCapacity);
  sb.Add("x");
  EXPECT_EQ(sb.lCapacity(), 50);
  // After the first Add the initial capacity is fixed: no error, no change.
  EXPECT_EQ(raised([&] { sb.SetInitialCapacity(0); }), 0);
  EXPECT_EQ(raised([&] { sb.SetInitialCapacity(5); }), 0);
  EXPECT_EQ(sb.lCapacity(), 50);
  try {
    sb.lGrowthRate(-1);
    FAIL();
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.source(), "StringBuilder.lGrowthRate");
    EXPECT_EQ(e.description(), "The Growth Rate must be greater than zero");
  }
}
