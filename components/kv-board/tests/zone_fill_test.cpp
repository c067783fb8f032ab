// The starved-thermal rule that the scene's count and the design-rule check share.
#include <gtest/gtest.h>

#include "kv-board/zone_fill.hpp"

namespace kv_board {
namespace {

TEST(ZoneFill, StarvedThermalRule) {
  struct Case {
    std::uint8_t kept, tracks;
    bool pocket, starved;
  };
  const Case cases[] = {
      {2, 0, false, false},                          // two spokes reach ordinary copper
      {1, 1, false, false},                          // one spoke and a track
      {1, 0, false, true},                           // one spoke alone
      {2, 1, true, true},                            // a pocket joined by exactly one track
      {2, 0, true, false},                           // a pocket with two spokes and no track
      {1, 0, true, true},                            // a pocket with one spoke and no track
      {0, 0, false, false},                          // no kept spoke: never starved
      {0, 1, true, false},  {1, 255, false, false},  // the sum saturates instead of wrapping to 0
  };
  for (const Case& c : cases) {
    PadThermal t{.pad = 0, .candidates = 4, .kept = c.kept, .tracks = c.tracks, .pocket = c.pocket};
    EXPECT_EQ(is_starved(t), c.starved)
        << int(c.kept) << " kept, " << int(c.tracks) << " tracks, pocket " << c.pocket;
  }
  ZoneFill fill;
  fill.thermals = {{.pad = 1, .candidates = 4, .kept = 1},
                   {.pad = 2, .candidates = 4, .kept = 3},
                   {.pad = 3, .candidates = 2, .kept = 1, .tracks = 1, .pocket = true}};
  EXPECT_EQ(fill.starved_count(), 2u);
  EXPECT_EQ(ZoneFill{}.starved_count(), 0u);
}

}  // namespace
}  // namespace kv_board
