#include "kv-board/collect.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <string>

namespace kv_board {
namespace {

using Result = std::expected<std::vector<std::size_t>, std::string>;

// Items give their squares; those listed in `failing` fail.
Result run(std::size_t threads, std::size_t n, std::vector<std::size_t> failing = {}) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  return collect_ordered<std::size_t, std::string>(
      n, [&](std::size_t i) -> ItemResult<std::size_t, std::string> {
        for (std::size_t f : failing)
          if (f == i) return Failure<std::string>{"item " + std::to_string(i)};
        return i * i;
      });
}

TEST(CollectOrdered, SameListOnOneAndSixteenThreads) {
  EXPECT_EQ(run(1, 0), Result(std::vector<std::size_t>{}));
  const Result one = run(1, 20'000);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 20'000u);
  for (std::size_t i = 0; i < one->size(); ++i) ASSERT_EQ((*one)[i], i * i);
  for (int repeat = 0; repeat < 5; ++repeat) EXPECT_EQ(run(16, 20'000), one);
}

TEST(CollectOrdered, OneFailureWhenSeveralItemsFail) {
  for (std::size_t threads : {1u, 16u}) {
    const Result r = run(threads, 20'000, {3, 9'000, 19'999});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error() == "item 3" || r.error() == "item 9000" || r.error() == "item 19999")
        << r.error();
  }
  // On one thread the items run in order, so the first failing item is the one stored.
  EXPECT_EQ(run(1, 100, {40, 60}).error(), "item 40");
}

TEST(CollectOrdered, EndMarkStopsOnlyItsChunk) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  auto r = collect_ordered<int, std::string>(10, [](std::size_t i) -> ItemResult<int, std::string> {
    if (i == 4) return EndMark{};
    return static_cast<int>(i);
  });
  ASSERT_TRUE(r);
  // One thread may still split the range; every value kept precedes the end mark within
  // its chunk and the values keep their order.
  ASSERT_FALSE(r->empty());
  EXPECT_EQ(r->front(), 0);
  for (std::size_t k = 1; k < r->size(); ++k) EXPECT_LT((*r)[k - 1], (*r)[k]);
  EXPECT_EQ(std::count(r->begin(), r->end(), 4), 0);
}

}  // namespace
}  // namespace kv_board
