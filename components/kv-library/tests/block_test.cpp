// Library blocks: the fixture blocks read, pass their checks and write back
// their keys; the conditions, parameters and configurations; and the sentences
// of the block and configuration checks, one table per step.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "block_fixture.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/block.hpp"

namespace kv_library {
namespace {

using kv_json::Value;
using testing::FixtureLibrary;

const FixtureLibrary& library() {
  static const FixtureLibrary lib(KV_TEST_DATA_DIR);
  return lib;
}

TEST(BlockFixtures, ReadPassAndWriteBackTheirKeys) {
  const FixtureLibrary& lib = library();
  ASSERT_EQ(lib.blocks().size(), 3u);
  ASSERT_EQ(lib.interfaces().size(), 8u);
  for (const auto& f : testing::json_files(std::string(KV_TEST_DATA_DIR) + "/blocks")) {
    auto v = kv_json::parse_json_value(testing::read_text_file(f));
    ASSERT_TRUE(v) << f;
    auto block = Block::read_with_path(*v);
    ASSERT_TRUE(block) << f << ": " << kv_json::error_path_text(block.error().path) << " | "
                       << block.error().error.text();
    EXPECT_EQ(check_block(*block, lib), std::nullopt) << f;
    const Value written = block->to_value();
    std::vector<std::string_view> keys, wrote;
    for (const auto& m : v->object()) keys.push_back(m.key);
    for (const auto& m : written.object()) wrote.push_back(m.key);
    EXPECT_EQ(wrote, keys) << f;
    auto again = Block::read_with_path(written);
    ASSERT_TRUE(again) << f;
    EXPECT_EQ(*again, *block) << f;
  }
}

}  // namespace
}  // namespace kv_library
