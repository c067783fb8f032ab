// The layout item readers against the writers: what reads writes back equal, and each
// refusal's one message.
#include <gtest/gtest.h>

#include <cmath>

#include "kv-board/layout_items.hpp"
#include "kv-board/layout_values.hpp"
#include "kv-json/parse.hpp"

namespace kv_board {
namespace {

kv_json::Value json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return std::move(*v);
}

TEST(LayoutItems, WrittenItemsReadBackEqual) {
  kv_model::ResolvedVia via{"v1", "GND", {1.5, -2}, 0.3, 0.6, std::nullopt, false, false};
  const kv_json::Value v = via_value(via);
  ASSERT_EQ(v.object().size(), 5u);
  EXPECT_EQ(via_from_value(v), via);
  via.layers = kv_model::CopperSpan{kv_model::CopperLayer::Front, kv_model::CopperLayer::Inner1};
  via.locked = true;
  EXPECT_EQ(via_from_value(via_value(via)), via);

  kv_model::ResolvedTrack track;
  track.id = "t1";
  track.net = "N";
  track.layer = kv_model::CopperLayer::Back;
  track.width = 0.25;
  track.path = {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedTrackArc{{1, 1}, {2, 0}}};
  track.auto_routed = true;
  const kv_json::Value t = track_value(track);
  EXPECT_EQ(t.object().size(), 6u);
  EXPECT_EQ(track_from_value(t), track);
  EXPECT_EQ(track_from_value(json(R"(["t1", "N", "B.Cu", 1, [[1, 2]]])"))->path.front(),
            (kv_model::ResolvedPathPoint{kv_model::ResolvedXy{1, 2}}));
}

TEST(LayoutItems, RefusalsAreOneMessage) {
  struct Row {
    const char* what;  // "track", "via", "entry"
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"track", R"({"id":"t","Net":"N"})",
       "unknown field `Net`, expected one of `id`, `net`, `layer`, `width`, `path`, `auto`, "
       "`locked`"},
      {"track", R"({"id":"t","net":"N","layer":"F.Cu","width":null,"path":[]})",
       nullptr},
      {"track", R"({"id":"t","net":"N","layer":"X.Cu","width":1,"path":[]})",
       "`X.Cu` is not a copper layer: use F.Cu, In1.Cu, In2.Cu or B.Cu (or top and bottom)"},
      {"track", R"({"id":"t","net":"N","layer":"F.Cu","width":1,"path":{}})",
       "invalid type: map, expected a sequence"},
      {"track", R"({"id":"t","net":"N","layer":"F.Cu","width":1,"path":[],"auto":null})",
       "invalid type: null, expected a boolean"},
      {"track", R"(["t","N","F.Cu",1])", "invalid length 4, expected struct Track with 7 elements"},
      {"track", "5", "invalid type: integer `5`, expected struct Track"},
      {"via", R"({"id":"v","net":"N","at":[0,0]})", "missing field `drill`"},
      {"via", R"({"id":"v","net":"N","at":[0,0],"drill":1,"diameter":2,"layers":["F.Cu"]})",
       "invalid length 1, expected an array of length 2"},
      {"via", R"({"id":"v","net":"N","at":[0,0],"drill":1,"diameter":2,"layers":["F.Cu","B.Cu","B.Cu"]})",
       "invalid length 3, expected fewer elements in array"},
      {"via", R"({"id":"v","net":"N","at":[0],"drill":1,"diameter":2})",
       "invalid length 1, expected an array of length 2"},
      {"entry", "[0]", "a point is [x, y]"},
      {"entry", "[0, 0, 0]", "a point is [x, y], with two numbers"},
      {"entry", R"(["a"])", nullptr},
      {"entry", R"("a")", "invalid type: string \"a\", expected a point [x, y] or an arc {\"arc\": {\"through\", \"end\"}}"},
      {"entry", R"({"arc":{"through":[0,0],"end":[1,1]},"x":1})",
       "a point is [x, y] or {\"arc\": {\u2026}}"},
      {"entry", R"({"arc":{"through":[0,0]}})", "missing field `end`"},
  };
  for (const Row& r : rows) {
    std::string got;
    const std::string what = r.what;
    if (what == "track")
      got = track_from_value(json(r.text)).error();
    else if (what == "via")
      got = via_from_value(json(r.text)).error();
    else
      got = path_entry_from_value(json(r.text)).error();
    if (r.message)
      EXPECT_EQ(got, r.message) << r.text;
    else
      EXPECT_TRUE(got.starts_with("invalid type: ")) << r.text << " -> " << got;
  }
}

TEST(LayoutItems, PathsCompareAsDoubles) {
  using P = kv_model::ResolvedPathPoint;
  const std::vector<P> a{kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 2}};
  std::vector<P> b = a;
  EXPECT_TRUE(paths_equal(a, b, 2));
  b[1] = kv_model::ResolvedTrackArc{{1, 2}, {1, 2}};
  EXPECT_FALSE(paths_equal(a, b, 2));
  EXPECT_TRUE(paths_equal(a, b, 1));
  const std::vector<P> n{kv_model::ResolvedXy{std::nan(""), 0}};
  EXPECT_FALSE(paths_equal(n, n, 1));
}

}  // namespace
}  // namespace kv_board
