#include "kv-model/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kv_model {
namespace {

TEST(DebugText, CopperLayerWords) {
  // Side words, not the KiCad names the layer writes into files.
  const struct {
    CopperLayer layer;
    std::string_view want;
  } cases[] = {{CopperLayer::Front, "Top"},
               {CopperLayer::Inner1, "Inner1"},
               {CopperLayer::Inner2, "Inner2"},
               {CopperLayer::Back, "Bottom"}};
  for (const auto& c : cases) {
    std::string out;
    write_debug(out, c.layer);
    EXPECT_EQ(out, c.want);
    EXPECT_NE(out, c.layer.fmt());
  }
}

}  // namespace
}  // namespace kv_model
