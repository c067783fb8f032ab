#include "layout/board_change.hpp"

#include <gtest/gtest.h>

#include "kv-json/parse.hpp"

namespace korvane::layout {
namespace {

struct Case {
  const char* profile;
  std::uint32_t layers;
  const char* expected;
};

TEST(BoardChangeFor, TakesTheFirstProcessWithThatLayerCount) {
  const Case cases[] = {
      {"jlcpcb", 2, R"({"board":{"outline":{"kind":"rect","size":[100,100]},"layers":2,"process":"jlcpcb/2-layer"}})"},
      // Two 4-layer processes: the first in the profile's order.
      {"jlcpcb", 4, R"({"board":{"outline":{"kind":"rect","size":[100,100]},"layers":4,"process":"jlcpcb/4-layer"}})"},
      {"oshpark", 2, R"({"board":{"outline":{"kind":"rect","size":[100,100]},"layers":2,"process":"oshpark/2-layer"}})"},
      // No 6-layer process, no such profile, a profile id matched whole only.
      {"jlcpcb", 6, R"({"board":{"outline":{"kind":"rect","size":[100,100]},"layers":6}})"},
      {"nobody", 2, R"({"board":{"outline":{"kind":"rect","size":[100,100]},"layers":2}})"},
      {"jlc", 2, R"({"board":{"outline":{"kind":"rect","size":[100,100]},"layers":2}})"},
  };
  for (const Case& c : cases) {
    auto expected = kv_json::parse_json_value(c.expected);
    ASSERT_TRUE(expected.has_value()) << c.expected;
    EXPECT_EQ(board_change_for(c.profile, c.layers), *expected) << c.profile << " " << c.layers;
  }
}

}  // namespace
}  // namespace korvane::layout
