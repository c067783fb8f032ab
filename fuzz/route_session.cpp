// Route, drag and stitch sessions driven by the input on small boards: a header chooses
// the copper layers and the clearance, every 7 bytes (16 at most) add a pad, a track, an
// arc, a via, a hole or a keep-out, and a GND pour covers the board. The rest is a list of
// operations (start, move, toggle, mode, fix, via, undo, end; drag start, move, end;
// stitch), all with budget 0. Never a crash; every operation leaves its session usable;
// every change record reads with the design's change reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "board_items.hpp"
#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "kv-interactive/stitch.hpp"
#include "kv-model/changes.hpp"

namespace {

using namespace kv_board;
using fill_testing::FillBoard;
using namespace kv_interactive;

constexpr Coord W = 16'000'000, H = 12'000'000;

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::abort();
}

double mm_of(board_items::Reader& in, Coord span) {
  return static_cast<double>(Coord{in.word()} * (span + 2'000'000) / 65535 - 1'000'000) / 1e6;
}

void check_changes(const RouteCommit& commit) {
  if (!kv_model::parse_changes(commit.changes)) fail("a change record does not read");
}

Mode mode_of(std::uint8_t b) { return static_cast<Mode>(b % 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  board_items::Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "D+", "D-", "C"});
  fb.raw().recommended.clearance = 100'000 + Coord{in.byte()} * 2'000;
  const std::size_t items = in.byte() % 17;
  board_items::add_items(in, fb, layers, 4, static_cast<int>(items), W, H, {});
  if (layers.size() > 1) fb.zone("pour", 0, layers);
  BuiltBoard built = fb.build();
  for (auto& c : built.classes) {
    if (c.width <= 0) c.width = 200'000;
    if (c.via_drill <= 0 || c.via_diameter <= c.via_drill) {
      c.via_drill = 300'000;
      c.via_diameter = 600'000;
    }
  }
  const auto board = std::make_shared<const BuiltBoard>(std::move(built));

  std::optional<RouteSession> route;
  std::optional<DragSession> drag;
  for (int ops = 0; in.more(5) && ops < 12; ++ops) {
    const std::uint8_t op = in.byte();
    const double x = mm_of(in, W), y = mm_of(in, H);
    switch (op % 12) {
      case 0: {
        StartOptions o;
        o.at = {x, y};
        o.layer = layers[(op >> 4) % layers.size()];
        o.mode = mode_of(op >> 6);
        o.pair = (op & 0x40) != 0;
        o.budget = 0.0;
        if (auto s = start_route(board, nullptr, o)) route = std::move(*s);
        break;
      }
      case 1:
        if (route) (void)move_route_to(*route, x, y);
        break;
      case 2:
        if (route) toggle_posture(*route);
        break;
      case 3:
        if (route) set_route_mode(*route, mode_of(op >> 4));
        break;
      case 4:
        if (route) (void)fix_route(*route);
        break;
      case 5:
        if (route) (void)place_via(*route, {});
        break;
      case 6:
        if (route) undo_route(*route);
        break;
      case 7:
        if (route) {
          auto done = end_route(std::move(*route));
          route.reset();
          if (done) check_changes(*done);
        }
        break;
      case 8: {
        DragStart d;
        d.at = {x, y};
        d.layer = layers[(op >> 4) % layers.size()];
        d.mode = mode_of(op >> 6);
        d.budget = 0.0;
        d.snap = 1.0;
        if (auto s = start_drag(board, d)) drag = std::move(*s);
        break;
      }
      case 9:
        if (drag) (void)move_drag_to(*drag, x, y);
        break;
      case 10:
        if (drag) {
          auto done = end_drag(std::move(*drag));
          drag.reset();
          if (done) check_changes(*done);
        }
        break;
      default: {
        Stitch s{"pour", std::nullopt, std::nullopt, 1.0 + (op >> 4) * 0.25, (op & 0x80) != 0};
        if (auto done = stitch_zone(*board, s)) check_changes(*done);
        break;
      }
    }
    // Usable after every operation: its view builds.
    if (route) (void)route_view(*route);
  }
  return 0;
}
