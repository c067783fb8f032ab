// The brute-force owner pairs on the sample circuits, built through the design bundle:
// each sample on a rectangular two-layer board with its parts set out in rows, so that
// the fine-pitch parts, exposed pads, holes and legends of real footprints reach the world.
// And the RP2040 sample's USB data pair routed through the whole core pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "kv-board/build.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/outline.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-route/autoroute.hpp"
#include "world_oracle.hpp"

namespace kv_route {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::shared_ptr<const kv_library::Library> library() {
  static const auto lib =
      std::make_shared<const kv_library::Library>(kv_library::builtin_library());
  return lib;
}

std::optional<kv_model::Design> sample(const std::string& name, double width, double height) {
  const auto dir =
      std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  std::string text =
      read_text(dir / "kv-circuit" / "tests" / "data" / "samples" / (name + ".json"));
  std::ostringstream board;
  board << R"({"board": {"outline": {"kind": "rect", "size": [)" << width << ", " << height
        << R"(]}, "layers": 2},)";
  text = board.str() + text.substr(text.find('{') + 1);
  auto value = kv_json::parse_json_value(text);
  if (!value) return std::nullopt;
  auto design = kv_model::parse_design(*value);
  if (!design) return std::nullopt;
  return std::move(*design);
}

// Built once to learn the parts' courtyards, then again with the parts in shelves.
std::shared_ptr<const kv_board::BuiltBoard> placed_sample(const std::string& name) {
  const double width = 90, height = 70;
  auto design = sample(name, width, height);
  if (!design) return nullptr;
  auto first = kv_board::build_design_bundle(*design, library());
  if (!first.board) return nullptr;
  double x = -width / 2 + 3, y = -height / 2 + 3, shelf = 0;
  for (const auto& part : first.board->parts) {
    auto box = kv_geom::points_bounds(part.courtyard);
    if (!box) box = Rect{part.position.x, part.position.y, part.position.x, part.position.y};
    const double w = double(box->max_x - box->min_x) / 1e6,
                 h = double(box->max_y - box->min_y) / 1e6;
    if (x + w > width / 2 - 3) x = -width / 2 + 3, y += shelf + 2, shelf = 0;
    const double ox = double(part.position.x - box->min_x) / 1e6;
    const double oy = double(part.position.y - box->min_y) / 1e6;
    kv_model::Placement place;
    place.at = kv_model::XyPair{kv_model::Expr{std::round((x + ox) * 1000) / 1000},
                                kv_model::Expr{std::round((y + oy) * 1000) / 1000}};
    auto path = kv_model::parse_part_path(part.id);
    if (!path) return nullptr;
    design->layout.place.insert_or_assign(*path, place);
    x += w + 2;
    shelf = std::max(shelf, h);
  }
  auto second = kv_board::build_design_bundle(std::move(*design), library());
  return second.board;
}

TEST(WorldBrute, SampleCircuitOwnerPairs) {
  std::size_t fine = 0, exposed = 0;
  for (const char* name : {"can-node", "rp2040-dev-board"}) {
    SCOPED_TRACE(name);
    const auto board = placed_sample(name);
    ASSERT_TRUE(board) << name;
    std::size_t placed = 0;
    for (const auto& p : board->parts) placed += p.placed;
    EXPECT_EQ(placed, board->parts.size());
    for (std::size_t p = 0; p < board->parts.size(); ++p)
      fine += part_pad_pitch(*board, p) < 600'000;
    for (const auto& pad : board->pads)
      exposed += pad.function.kind == kv_board::PadFunction::Kind::HeatsinkPad;
    const World w = build_route_world(*board, {150'000, 350'000, 600'000, 300'000, 300'000});
    EXPECT_EQ(testing::check_owner_pairs(*board, w), 0u);
  }
  EXPECT_GT(fine, 0u);  // a room is in the comparison
  EXPECT_GT(exposed, 0u);
}

}  // namespace
}  // namespace kv_route
namespace kv_route {
namespace {

TEST(AutorouteCorePairs, Rp2040UsbDataPairRoutesCoupled) {
  // The sample's USB data lines between the RP2040 and its series resistors, named as a
  // pair: the chip's USB pins 0.4 mm apart, the resistors 1.4 mm apart and 31 mm away.
  // Only the two nets are routed; the other parts stay where the circuit left them.
  auto design = sample("rp2040-dev-board", 90, 70);
  ASSERT_TRUE(design);
  const auto put = [&](const char* id, double x, double y, double rotate) {
    kv_model::Placement place;
    place.at = kv_model::XyPair{kv_model::Expr{x}, kv_model::Expr{y}};
    place.rotate = kv_model::Expr{rotate};
    design->layout.place.insert_or_assign(*kv_model::parse_part_path(id), place);
  };
  put("mcu/u1", 20, -10, 0);
  put("mcu/r_dp", 19.2, 25, 90);
  put("mcu/r_dm", 20.6, 25, 90);
  const std::vector<std::string> nets{"U3-USB_DP", "U3-USB_DM"};
  kv_model::NetClass usb;
  usb.id = "usb";
  usb.pair = kv_model::PairSize{kv_model::Expr{0.2}, kv_model::Expr{0.2}, std::nullopt};
  usb.nets = nets;
  design->board->net_classes.push_back(usb);
  auto bundle = kv_board::build_design_bundle(*design, library());
  ASSERT_TRUE(bundle.board && bundle.input) << bundle.board_failure.value_or("");
  ASSERT_EQ(bundle.board->diff_pairs().size(), 1u);

  RouteOptions options;
  options.nets = nets;
  options.time_limit = std::chrono::seconds(20);
  auto done = autoroute_core(*bundle.input, kv_board::EmptyDrawings{}, options, {}, nullptr);
  ASSERT_TRUE(done.has_value()) << done.error();
  const RouteStats& stats = done->result.stats;
  EXPECT_EQ(stats.connections, 2u);
  EXPECT_EQ(stats.connections_routed, stats.connections);
  ASSERT_EQ(stats.pairs.size(), 1u);
  const PairStats& p = stats.pairs[0];
  EXPECT_EQ((std::set<std::string>{p.nets[0], p.nets[1]}), (std::set<std::string>(nets.begin(), nets.end())));
  EXPECT_TRUE(p.coupled);
  EXPECT_GE(p.coupled_share, 0.9);
  EXPECT_LE(p.skew, p.target);
  EXPECT_GT(std::min(p.lengths[0], p.lengths[1]), 30.0);

  // The board with the routes: both nets connected, no pair-coupling finding, and nothing
  // else the check says about the two nets.
  const auto routed = board_input_with_routes(*bundle.input, done->result.tracks, done->result.vias);
  auto board = kv_board::build_board(routed, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board.has_value()) << board.error();
  const auto connectivity = kv_board::board_connectivity(*board, nullptr);
  for (const std::string& net : nets) {
    const auto n = board->net_index(net);
    ASSERT_TRUE(n.has_value()) << net;
    EXPECT_EQ(connectivity.nets[*n].unrouted, 0u) << net;
  }
  auto report = kv_board::run_drc(*board, nullptr, connectivity, {});
  ASSERT_TRUE(report.has_value());
  for (const auto& f : report->findings) {
    EXPECT_NE(f.rule, "pair-coupling") << f.message;
    if (f.severity == kv_board::Severity::info) continue;
    EXPECT_EQ(f.message.find("U3-USB_D"), std::string::npos) << f.rule << " " << f.message;
  }
}

}  // namespace
}  // namespace kv_route
