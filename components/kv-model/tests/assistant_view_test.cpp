#include "kv-model/assistant_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/write_design.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;
using testing::parse_text;
using testing::read_file;

// Read and trimmed but not validated: the view only needs the design to resolve.
Design read_unchecked(std::string_view text) {
  auto design = read_design_tracked(parse_text(text));
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error().message);
  if (!design) return Design{};
  design->trim_text();
  return std::move(*design);
}

std::string with_layout(std::string_view layout) {
  return R"({"version": 1, "title": "t", "board": {"outline": {"kind": "rect", "size": [50, 30]}},
             "layout": )" +
         std::string(layout) + "}";
}

struct ViewCase {
  const char* name;
  std::string document;
  const char* routing;  // compact text of layout.routing; nullptr: no "routing" key
};

TEST(AssistantView, RoutingSummaryPerNet) {
  const ViewCase cases[] = {
      {"tracks without vias",
       with_layout(R"({"tracks": [{"id": "t", "net": "N1", "layer": "F.Cu", "width": 0.2,
                                   "path": [[0, 0], [3, 4]]}]})"),
       R"({"N1":{"auto":0,"layers":["F.Cu"],"length":5,"locked":0,"tracks":1,"vias":0}})"},
      {"a net with vias only",
       with_layout(R"({"vias": [{"id": "v", "net": "GND", "at": [1, 1], "drill": 0.3,
                                 "diameter": 0.6, "auto": true, "locked": true}]})"),
       R"({"GND":{"auto":1,"layers":[],"length":0,"locked":1,"tracks":0,"vias":1}})"},
      {"a path of one entry is a track of length 0",
       with_layout(R"({"tracks": [["t", "N", "B.Cu", 0.2, [[1, 1]]]]})"),
       R"({"N":{"auto":0,"layers":["B.Cu"],"length":0,"locked":0,"tracks":1,"vias":0}})"},
      {"a half circle of radius 1",
       with_layout(R"({"tracks": [["t", "N", "F.Cu", 0.2, [[0, 0], {"arc": [[1, 1], [2, 0]]}]]]})"),
       R"({"N":{"auto":0,"layers":["F.Cu"],"length":3.142,"locked":0,"tracks":1,"vias":0}})"},
      {"an exact half thousandth rounds away from zero",
       with_layout(R"({"tracks": [["a", "H", "F.Cu", 0.2, [[0, 0], [12.0625, 0]]],
                                  ["b", "L", "F.Cu", 0.2, [[0, 0], [12.0624, 0]]],
                                  ["c", "W", "F.Cu", 0.2, [[0, 0], [5, 0], [12, 0]]]]})"),
       R"({"H":{"auto":0,"layers":["F.Cu"],"length":12.063,"locked":0,"tracks":1,"vias":0},)"
       R"("L":{"auto":0,"layers":["F.Cu"],"length":12.062,"locked":0,"tracks":1,"vias":0},)"
       R"("W":{"auto":0,"layers":["F.Cu"],"length":12,"locked":0,"tracks":1,"vias":0}})"},
      {"nets by bytes, layers in board order, each once, totals summed",
       R"({"version": 1, "title": "t",
           "board": {"outline": {"kind": "rect", "size": [50, 30]}, "layers": 4},
           "layout": {"tracks": [["t1", "a", "B.Cu", 0.2, [[0, 0], [1, 0]], true],
                                 ["t2", "a", "In2.Cu", 0.2, [[0, 0], [2, 0]], false, true],
                                 ["t3", "a", "B.Cu", 0.2, [[0, 0], [0, 3]]],
                                 ["t4", "B", "F.Cu", 0.2, [[0, 0], [1, 0]]]],
                      "vias": [["v1", "a", [1, 1], 0.3, 0.6, null, true]]}})",
       R"({"B":{"auto":0,"layers":["F.Cu"],"length":1,"locked":0,"tracks":1,"vias":0},)"
       R"("a":{"auto":2,"layers":["In2.Cu","B.Cu"],"length":6,"locked":1,"tracks":3,"vias":1}})"},
      {"no tracks or vias, no routing", with_layout(R"({"place": {}})"), nullptr},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Design design = read_unchecked(c.document);
    auto view = design_summary_for_assistant(design);
    ASSERT_TRUE(view.has_value()) << to_string(view.error());
    const kv_json::Value* layout = view->find("layout");
    if (!c.routing) {
      EXPECT_TRUE(layout == nullptr || layout->find("routing") == nullptr);
      continue;
    }
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->find("tracks"), nullptr);
    EXPECT_EQ(layout->find("vias"), nullptr);
    ASSERT_NE(layout->find("routing"), nullptr);
    EXPECT_EQ(kv_json::to_compact(*layout->find("routing")), c.routing);
  }
}

TEST(AssistantView, ViewIsCanonicalAndKeepsTheRest) {
  auto design = parse_design(load("designs/usb_led_board.json"));
  ASSERT_TRUE(design.has_value()) << to_string(design.error());
  auto view = design_summary_for_assistant(*design);
  ASSERT_TRUE(view.has_value());
  const std::string text = kv_json::to_compact(*view);
  // "routing" takes its byte-ordered place among the layout's keys.
  EXPECT_NE(text.find(R"("place":)"), std::string::npos);
  EXPECT_LT(text.find(R"("place":)"), text.find(R"("routing":)"));
  EXPECT_EQ(text.find(R"("tracks":[)"), std::string::npos);
  EXPECT_EQ(kv_json::to_compact(kv_json::canonical_json(*view)), text);

  // No layout at all: no "layout" key and no summary.
  auto bare = design_summary_for_assistant(read_unchecked(R"({"version": 1, "title": "t"})"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->find("layout"), nullptr);

  // A design that does not resolve shows nothing but resolution's errors.
  auto broken = design_summary_for_assistant(
      read_unchecked(with_layout(R"({"tracks": [["t", "N", "F.Cu", "tw", [[0, 0], [1, 0]]]]})")));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(to_string(broken.error()),
            "`layout.tracks[t].width`: can't evaluate `tw`: unknown parameter `tw`.");
}

// A reference far from the formula: the circle's centre from the two chords'
// bisectors, the direction from whether a counter-clockwise walk from the start meets
// the through point before the end, and the arc walked in small straight steps.
double flattened_arc(ResolvedXy s, ResolvedXy m, ResolvedXy e) {
  const double a1 = 2 * (m.x - s.x), b1 = 2 * (m.y - s.y);
  const double c1 = m.x * m.x + m.y * m.y - s.x * s.x - s.y * s.y;
  const double a2 = 2 * (e.x - s.x), b2 = 2 * (e.y - s.y);
  const double c2 = e.x * e.x + e.y * e.y - s.x * s.x - s.y * s.y;
  const double det = a1 * b2 - a2 * b1;
  const double cx = (c1 * b2 - c2 * b1) / det;
  const double cy = (a1 * c2 - a2 * c1) / det;
  const double r = std::hypot(s.x - cx, s.y - cy);
  const double two_pi = 2 * std::numbers::pi;
  const auto ccw_from_start = [&](ResolvedXy p) {
    double t = std::atan2(p.y - cy, p.x - cx) - std::atan2(s.y - cy, s.x - cx);
    while (t < 0) t += two_pi;
    return t;
  };
  const double to_m = ccw_from_start(m);
  const double to_e = ccw_from_start(e);
  const double sweep = to_m < to_e ? to_e : -(two_pi - to_e);
  const double a0 = std::atan2(s.y - cy, s.x - cx);
  constexpr int STEPS = 200000;
  double length = 0;
  ResolvedXy at = s;
  for (int k = 1; k <= STEPS; ++k) {
    const double a = a0 + sweep * k / STEPS;
    const ResolvedXy next{cx + r * std::cos(a), cy + r * std::sin(a)};
    length += std::hypot(next.x - at.x, next.y - at.y);
    at = next;
  }
  return length;
}

TEST(AssistantView, TrackLengthFollowsTheCircle) {
  std::vector<std::vector<ResolvedPathPoint>> paths;
  // The fixtures' tracks with arcs.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    auto design = parse_design(parse_text(read_file(entry.path())));
    ASSERT_TRUE(design.has_value()) << entry.path();
    auto resolved = design->resolve();
    ASSERT_TRUE(resolved.has_value());
    for (const ResolvedTrack& track : resolved->layout.tracks) paths.push_back(track.path);
  }
  // Arcs both ways round, short and long, small and large.
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> coordinate(-200, 200);
  for (int i = 0; i < 40; ++i) {
    const ResolvedXy start{coordinate(rng), coordinate(rng)};
    paths.push_back({start, ResolvedTrackArc{{coordinate(rng), coordinate(rng)},
                                             {coordinate(rng), coordinate(rng)}}});
  }
  int arcs = 0;
  for (const auto& path : paths) {
    double expected = 0;
    ResolvedXy at = std::holds_alternative<ResolvedXy>(path[0])
                        ? std::get<ResolvedXy>(path[0])
                        : std::get<ResolvedTrackArc>(path[0]).end;
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (const auto* xy = std::get_if<ResolvedXy>(&path[i])) {
        expected += std::hypot(xy->x - at.x, xy->y - at.y);
        at = *xy;
      } else {
        const auto& arc = std::get<ResolvedTrackArc>(path[i]);
        expected += flattened_arc(at, arc.through, arc.end);
        at = arc.end;
        ++arcs;
      }
    }
    EXPECT_NEAR(track_path_length(path), expected, 1e-6 * std::max(1.0, expected));
  }
  EXPECT_GE(arcs, 42);
}

// The board checks refuse an arc whose points are in line, so only the length itself
// meets one: it follows the chord, as it does for points all but in line.
TEST(AssistantView, TrackLengthOfAnArcInLineIsTheChord) {
  const std::vector<ResolvedPathPoint> in_line = {ResolvedXy{0, 0},
                                                  ResolvedTrackArc{{1, 0}, {2, 0}}};
  EXPECT_EQ(track_path_length(in_line), 2);
  const std::vector<ResolvedPathPoint> nearly = {ResolvedXy{0, 0},
                                                 ResolvedTrackArc{{1, 1e-10}, {2, 0}}};
  EXPECT_EQ(track_path_length(nearly), 2);
  const std::vector<ResolvedPathPoint> through_start = {ResolvedXy{3, 4},
                                                        ResolvedTrackArc{{3, 4}, {0, 0}}};
  EXPECT_EQ(track_path_length(through_start), 5);
  EXPECT_EQ(track_path_length({ResolvedTrackArc{{1, 1}, {2, 0}}}), 0);
  EXPECT_EQ(track_path_length({}), 0);
}

std::vector<std::pair<std::string, Design>> fixture_designs() {
  std::vector<std::pair<std::string, Design>> out;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    auto design = parse_design(parse_text(read_file(entry.path())));
    EXPECT_TRUE(design.has_value()) << entry.path();
    if (design) out.emplace_back(entry.path().filename().string(), std::move(*design));
  }
  return out;
}

// What the assistant is shown, sent back untouched (through its text), is the design.
TEST(AssistantView, UnchangedViewGivesTheDesignBack) {
  for (const auto& [name, design] : fixture_designs()) {
    SCOPED_TRACE(name);
    auto view = design_summary_for_assistant(design);
    ASSERT_TRUE(view.has_value());
    auto text = kv_json::parse_json_value(kv_json::to_compact(*view));
    ASSERT_TRUE(text.has_value());
    auto back = design_from_assistant(*text, design);
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    EXPECT_EQ(*back, design);
  }
}

Design design_from(const char* fixture) {
  auto design = parse_design(load(fixture));
  EXPECT_TRUE(design.has_value());
  return design ? std::move(*design) : Design{};
}

kv_json::Value view_of(const Design& design) {
  auto view = design_summary_for_assistant(design);
  EXPECT_TRUE(view.has_value());
  return view ? std::move(*view) : kv_json::Value{};
}

TEST(AssistantView, RoutingCarriedOverToABoardWithoutAny) {
  // A part's value edited: the routing comes back whole.
  {
    const Design current = design_from("designs/usb_led_board.json");
    kv_json::Value view = view_of(current);
    for (auto& part : view.find("parts")->array()) {
      if (part.find("id")->string() == "r_led") *part.find("value") = kv_json::Value("470R");
    }
    auto back = design_from_assistant(view, current);
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    Design expected = current;
    expected.parts[2].value = "470R";
    EXPECT_EQ(*back, expected);
  }
  // Four layers made two: only the tracks on F.Cu and B.Cu return, and every via.
  {
    const Design current = design_from("designs/four_layer_board.json");
    kv_json::Value view = view_of(current);
    *view.find("board")->find("layers") = kv_json::Value(2);
    auto& zones = view.find("layout")->find("zones")->array();
    zones.erase(zones.begin());  // the pour on In2.Cu
    auto back = design_from_assistant(view, current);
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    ASSERT_EQ(back->layout.tracks.size(), 1u);
    EXPECT_EQ(back->layout.tracks[0], current.layout.tracks[1]);
    EXPECT_EQ(back->layout.vias, current.layout.vias);
  }
  // One track of its own: kept alone, nothing merged in.
  {
    const Design current = design_from("designs/usb_led_board.json");
    kv_json::Value view = view_of(current);
    view.find("layout")->object().insert(
        "tracks", parse_text(R"([["n1", "LED", "B.Cu", 0.3, [[1, 1], [2, 2]]]])"));
    auto back = design_from_assistant(view, current);
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    ASSERT_EQ(back->layout.tracks.size(), 1u);
    EXPECT_EQ(back->layout.tracks[0].id, "n1");
    EXPECT_TRUE(back->layout.vias.empty());
  }
  // No board: no routing.
  {
    const Design current = design_from("designs/usb_led_board.json");
    kv_json::Value view = view_of(current);
    view.object().shift_remove("board");
    view.object().shift_remove("layout");
    auto back = design_from_assistant(view, current);
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    EXPECT_TRUE(back->layout.tracks.empty() && back->layout.vias.empty());
  }
  // Carried routing that no longer fits: the design holding it is refused.
  {
    Design current = design_from("designs/usb_led_board.json");
    current.parameters.push_back(Parameter{"tw", "Track width", 0.3, 0.1, 1, {}});
    current.layout.tracks[0].width = Expr::from_text("tw");
    kv_json::Value view = view_of(current);
    auto& parameters = view.find("parameters")->array();
    parameters.pop_back();
    auto back = design_from_assistant(view, current);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(to_string(back.error()),
              "`layout.tracks[t1].width`: can't evaluate `tw`: unknown parameter `tw`.");
  }
  // Whatever the assistant put under "routing" is dropped before the design is read.
  {
    const Design current = design_from("designs/usb_led_board.json");
    kv_json::Value view = view_of(current);
    *view.find("layout")->find("routing") = kv_json::Value("anything");
    auto back = design_from_assistant(view, current);
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    EXPECT_EQ(*back, current);
  }
}

// Routing carried back can take a design the assistant kept within the size limit
// past it; such a design could be saved but never opened again, so it is refused.
TEST(AssistantView, CarriedRoutingStaysWithinTheSizeLimit) {
  Design current = new_design("big");
  current.board = Board{};
  current.board->outline = RectOutline{XyPair{Expr{1000.0}, Expr{1000.0}}, {}, {}};
  // Numbers whose shortest form is long, and ids and nets at their longest.
  const auto coordinate = [](std::size_t i) { return 100.0 + 0.123456789012345 * (i % 7000); };
  const auto padded = [](char lead, std::size_t i, std::size_t width) {
    std::string digits = std::to_string(i);
    return lead + std::string(width - 1 - digits.size(), '0') + digits;
  };
  for (std::size_t i = 0; i < 20000; ++i) {
    Track track;
    track.id = padded('t', i, 40);
    track.net = padded('N', i % 300, 64);
    track.width = Expr{0.2000000000000001};
    track.path = {XyPair{Expr{coordinate(i)}, Expr{coordinate(i + 1)}},
                  XyPair{Expr{coordinate(i + 2)}, Expr{coordinate(i + 3)}}};
    current.layout.tracks.push_back(std::move(track));
  }
  for (std::size_t i = 0; i < 10000; ++i) {
    Via via;
    via.id = padded('v', i, 40);
    via.net = padded('N', i % 300, 64);
    via.at = XyPair{Expr{coordinate(i)}, Expr{coordinate(i + 5)}};
    via.drill = Expr{0.30000000000000004};
    via.diameter = Expr{0.6000000000000001};
    current.layout.vias.push_back(std::move(via));
  }
  ASSERT_TRUE(current.validate().has_value());
  ASSERT_TRUE(check_json_size(current, "The design is").has_value());

  // The assistant adds pours: its design alone is well within the limit.
  kv_json::Value view = view_of(current);
  kv_json::Array zones;
  for (std::size_t z = 0; z < 20; ++z) {
    kv_json::Array points;
    for (std::size_t k = 0; k < 2000; ++k) {
      kv_json::Array point;
      point.emplace_back(coordinate(z * 2000 + k));
      point.emplace_back(coordinate(z * 2000 + k + 3));
      points.emplace_back(std::move(point));
    }
    kv_json::Object outline;
    outline.insert("kind", kv_json::Value("polygon"));
    outline.insert("points", kv_json::Value(std::move(points)));
    kv_json::Object zone;
    zone.insert("id", kv_json::Value(padded('z', z, 40)));
    zone.insert("net", kv_json::Value("GND"));
    zone.insert("layers", parse_text(R"(["F.Cu"])"));
    zone.insert("outline", kv_json::Value(std::move(outline)));
    zones.emplace_back(std::move(zone));
  }
  view.find("layout")->object().insert("zones", kv_json::Value(std::move(zones)));
  view.find("layout")->object().shift_remove("routing");
  auto alone = parse_design(view);
  ASSERT_TRUE(alone.has_value()) << to_string(alone.error());

  auto back = design_from_assistant(view, current);
  ASSERT_FALSE(back.has_value());
  ASSERT_EQ(back.error().errors.size(), 1u);
  const ModelError& error = back.error().errors[0];
  EXPECT_EQ(error.path, "");
  EXPECT_TRUE(error.message.starts_with("The design would be 8.")) << error.message;
  EXPECT_TRUE(error.message.ends_with(" MB; the limit is 8 MB.")) << error.message;
}

}  // namespace
}  // namespace kv_model
