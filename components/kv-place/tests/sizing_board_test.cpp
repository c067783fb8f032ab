// Boards sized through the design's parameters: a copy of a core board whose outline
// size names two parameters, with blocks placed at the board's edges (following its
// size) and in its middle (staying); and the carrying of placed parts between two
// layouts, by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kv-board/design_bundle.hpp"
#include "kv-place/sizing.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

// stm32f103-core on a W x H board: the led block's parts at the right edge, the USB
// connector at the top edge (turned), the SWD header at the centre.
std::string sized_text(const std::string& width, const std::string& height) {
  const std::string core =
      testing::read_text(testing::components_dir() / "kv-circuit" / "tests" / "data" / "cores" / "stm32f103-core.json");
  const std::string head = R"({"parameters": [{"id": "W", "label": "Width", "value": 60, "min": 10, "max": 300, "step": 5},
      {"id": "H", "label": "Height", "value": 40, "min": 10, "max": 300}],
    "board": {"outline": {"kind": "rect", "size": [)" +
                           width + ", " + height + R"(]}, "layers": 2, "process": "lumen/2-layer"},
    "layout": {"place": {"led/d1": {"at": ["W / 2 - 5", 0]}, "led/r1": {"at": ["W / 2 - 9", 0]},
                         "usb/j1": {"at": [0, "H / 2 - 6"], "rotate": 90}, "swd/j1": {"at": [0, 0]}}},)";
  return head + core.substr(core.find('{') + 1);
}

struct Sized {
  std::shared_ptr<const kv_model::Design> design;
  kv_board::DesignBundle bundle;
};

Sized sized(const std::string& width, const std::string& height) {
  Sized s;
  auto value = kv_json::parse_json_value(sized_text(width, height));
  EXPECT_TRUE(value);
  auto design = kv_model::parse_design(*value);
  EXPECT_TRUE(design) << (design ? "" : kv_model::to_string(design.error()));
  if (!design) return s;
  s.bundle = kv_board::build_design_bundle(*design, testing::builtin_library(), testing::test_profiles(),
                                           kv_board::EmptyDrawings{});
  EXPECT_TRUE(s.bundle.board) << s.bundle.board_failure.value_or("");
  s.design = std::make_shared<const kv_model::Design>(std::move(s.bundle.design));
  return s;
}

std::set<std::string> roots(const kv_board::BuiltBoard& board, const std::vector<std::size_t>& parts) {
  std::set<std::string> out;
  for (std::size_t i : parts) out.insert(board.parts[i].id.substr(0, board.parts[i].id.find('/')));
  return out;
}

TEST(BoardSizing, BothSidesNamedByParameters) {
  const Sized s = sized(R"("W")", R"("H")");
  ASSERT_TRUE(s.bundle.board && s.bundle.resolved);
  const LayoutPlaces now = layout_places(s.bundle.resolved->layout);
  const auto sizing = probe_board_sizing(s.design, *s.bundle.board, now);
  ASSERT_TRUE(sizing);
  EXPECT_EQ(sizing->width_parameter, 0u);
  EXPECT_EQ(sizing->height_parameter, 1u);
  // Growing the board moves the parts of the edge blocks, not those of the centre block.
  EXPECT_EQ(roots(*s.bundle.board, sizing->moving_parts), (std::set<std::string>{"led", "usb"}));
  EXPECT_TRUE(std::ranges::is_sorted(sizing->moving_parts));

  // At 80 x 50 the led block is 10 mm further right, the usb block 5 mm higher; the
  // design handed in keeps its values.
  const auto at = resolve_at_board_size(*sizing, 80, 50);
  ASSERT_TRUE(at);
  const LayoutPlaces later = layout_places(at->layout);
  EXPECT_EQ(later.at(testing::part_path("led/d1")).x, 35);
  EXPECT_EQ(later.at(testing::part_path("usb/j1")).y, 19);
  EXPECT_EQ(s.design->parameters[0].value, 60);
  for (std::size_t i : sizing->moving_parts) {
    const auto c = carried_placement(s.bundle.board->parts, i, now, later);
    ASSERT_TRUE(c);
    const double x = static_cast<double>(s.bundle.board->parts[i].position.x) / 1e6;
    const double y = static_cast<double>(s.bundle.board->parts[i].position.y) / 1e6;
    if (s.bundle.board->parts[i].id.starts_with("led/")) {
      EXPECT_NEAR(c->x, x + 10, 1e-9);
      EXPECT_NEAR(c->y, y, 1e-9);
    } else {
      EXPECT_NEAR(c->x, x, 1e-9);
      EXPECT_NEAR(c->y, y + 5, 1e-9);
    }
  }

  // The trial board: the width goes up to the parameter's step of 5, the height (no
  // step) stays; the following parts get their places at that size.
  const SeedLayout trial = build_trial_board(*sizing, *s.bundle.board, now, 71, 52.5);
  ASSERT_TRUE(trial.board && trial.seeds);
  EXPECT_EQ(trial.board->width, 75);
  EXPECT_EQ(trial.board->height, 52.5);
  EXPECT_EQ(trial.board->corner_radius, 2);
  EXPECT_EQ(trial.seeds->size(), sizing->moving_parts.size());
  for (const SeedRecord& r : *trial.seeds) {
    const kv_board::BoardPart& p = s.bundle.board->parts[r.part];
    if (p.id.starts_with("led/")) {
      EXPECT_NEAR(r.x, static_cast<double>(p.position.x) / 1e6 + 7.5, 1e-9);
    }
  }
}

TEST(BoardSizing, OnlyTheSideWrittenAsAParameter) {
  const Sized s = sized("60", R"(" H ")");
  ASSERT_TRUE(s.bundle.board && s.bundle.resolved);
  const LayoutPlaces now = layout_places(s.bundle.resolved->layout);
  const auto sizing = probe_board_sizing(s.design, *s.bundle.board, now);
  ASSERT_TRUE(sizing);
  EXPECT_FALSE(sizing->width_parameter);
  EXPECT_EQ(sizing->height_parameter, 1u);
  EXPECT_EQ(roots(*s.bundle.board, sizing->moving_parts), (std::set<std::string>{"usb"}));

  // Neither side a parameter, no design, or an outline that is not a rectangle: nothing.
  const Sized plain = sized("60", "40");
  ASSERT_TRUE(plain.bundle.board);
  EXPECT_FALSE(probe_board_sizing(plain.design, *plain.bundle.board, now));
  EXPECT_FALSE(probe_board_sizing(nullptr, *s.bundle.board, now));
  kv_model::Design polygon = *s.design;
  polygon.board->outline = kv_model::PolygonOutline{};
  EXPECT_FALSE(
      probe_board_sizing(std::make_shared<const kv_model::Design>(std::move(polygon)), *s.bundle.board, now));
}

// Hand-made parts and layouts for the carrying rules.
kv_board::BoardPart part_at(std::string id, double x, double y, double rotation, bool bottom) {
  kv_board::BoardPart p;
  p.id = std::move(id);
  p.position = {static_cast<kv_geom::Coord>(x * 1e6), static_cast<kv_geom::Coord>(y * 1e6)};
  p.rotation = rotation;
  p.bottom = bottom;
  p.placed = true;
  return p;
}

TEST(CarriedPlacement, ByTheNearestPlacedKey) {
  const std::vector<kv_board::BoardPart> parts = {
      part_at("a/b/c", 11, 12, 90, false),  // inside block a/b
      part_at("r1", 5, 5, 0, false),         // its own entry flips
      part_at("q1", 1, 1, 359.9996, false),  // its own entry, 359.9996 against 0
      part_at("t/u", 3, 3, 0, false),        // its block turns
      part_at("z", 0, 0, 0, false),          // no entry at all
      part_at("a/x", 2, 2, 0, false),        // inside block a, which stays
  };
  const auto at = [](const char* p) { return testing::part_path(p); };
  const LayoutPlaces before = {{at("a/b"), {10, 10, 0, 0}}, {at("r1"), {5, 5, 0, 0}}, {at("q1"), {1, 1, 0, 0}},
                               {at("t"), {3, 3, 0, 0}},     {at("a"), {0, 0, 0, 0}}};
  const LayoutPlaces after = {{at("a/b"), {20, 15, 0, 0}}, {at("r1"), {6, 5, 180, 1}}, {at("q1"), {1, 1, 359.9996, 0}},
                              {at("t"), {3, 3, 90, 0}},    {at("a"), {0, 0, 0, 0}}};
  const auto c0 = carried_placement(parts, 0, before, after);
  ASSERT_TRUE(c0);
  EXPECT_EQ(*c0, (LayoutPlace{21, 17, 90, 0}));
  const auto c1 = carried_placement(parts, 1, before, after);
  ASSERT_TRUE(c1);
  EXPECT_EQ(*c1, (LayoutPlace{6, 5, 180, 1}));
  const auto c2 = carried_placement(parts, 2, before, after);
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->rotation, 0);
  EXPECT_FALSE(carried_placement(parts, 3, before, after));
  EXPECT_FALSE(carried_placement(parts, 4, before, after));
  const auto c5 = carried_placement(parts, 5, before, after);
  ASSERT_TRUE(c5);
  EXPECT_EQ(*c5, (LayoutPlace{2, 2, 0, 0}));

  kv_board::BuiltBoard board;
  board.parts = parts;
  EXPECT_EQ(moved_board_parts(board, before, after), (std::vector<std::size_t>{0, 1}));
  board.parts[0].placed = false;
  EXPECT_FALSE(part_moved(board, before, after, 0));
  // A key missing in one of the layouts is passed over for the next one up.
  LayoutPlaces no_ab = after;
  no_ab.erase(at("a/b"));
  const auto up = carried_placement(parts, 0, before, no_ab);
  ASSERT_TRUE(up);
  EXPECT_EQ(*up, (LayoutPlace{11, 12, 90, 0}));
}

TEST(CarriedPlacement, RotationsNormalise) {
  EXPECT_EQ(layout_rotation(359.9996), 0);
  EXPECT_EQ(layout_rotation(-90), 270);
  EXPECT_EQ(layout_rotation(450), 90);
  EXPECT_EQ(layout_rotation(89.9995), 90);
  EXPECT_EQ(layout_rotation(89.998), 89.998);
  EXPECT_EQ(layout_rotation(-0.0004), 0);
}

}  // namespace
}  // namespace kv_place
