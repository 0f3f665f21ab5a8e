#include "util/unread_count.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace sorvani {
namespace {

TEST(UnreadCountInTitle, ReadsTheCountSitesPutFirst) {
  const struct {
    std::string title;
    std::optional<std::uint32_t> count;
  } cases[] = {
      {"(3) Inbox", 3},
      {"[12] Team chat", 12},
      {"(99+) Mail", 99},
      {"  (0) Inbox", 0},
      {"(99999) Inbox", 99999},
      {"(100000) Inbox", std::nullopt},
      {"(99999999999999999999) Inbox", std::nullopt},
      {"Inbox (3)", std::nullopt},
      {"Inbox", std::nullopt},
      {"", std::nullopt},
      {"() Inbox", std::nullopt},
      {"(3 Inbox", std::nullopt},
      {"(3] Inbox", std::nullopt},
      {"(-3) Inbox", std::nullopt},
      {"(3.5) Inbox", std::nullopt},
      {"(x) Inbox", std::nullopt},
      {"(", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(unread_count_in_title(c.title), c.count);
  }
}

TEST(UnreadCountFromNumber, TakesWholeNumbersInRangeOnly) {
  const struct {
    double value;
    std::optional<std::uint32_t> count;
  } cases[] = {
      {0, 0},
      {7, 7},
      {99999, 99999},
      {100000, std::nullopt},
      {-1, std::nullopt},
      {2.5, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(unread_count_from_number(c.value), c.count);
  }
}

}  // namespace
}  // namespace sorvani
