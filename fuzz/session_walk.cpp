// The interactive router's session world on boards made from the input: a header chooses
// the copper layers and the clearance rules, then every 7 bytes (24 at most) add a pad, a
// track, an arc, a via, a hole or a keep-out. The rest chooses queries (layer, width, net,
// a path of points), which items are taken out or put back, and which are movable. Never a
// crash; every collision list equals a plain scan; a path the first-collision query calls
// clear collides with nothing by the scan beyond its own start; the trees hold exactly the
// present items after any sequence of takes and puts. Some queries also walk the path
// (tightened or not) and run a shove-mode step along it: from a free start, a reached walk
// and everything a successful shove lays down or moves are clear by the scan, and nothing
// locked or tapped moves. Walks run only on layers of at most 48 present items (an arc
// gives one item per flattened piece): in this instrumented build the union of a hull of
// under 64 members takes milliseconds, one of 64 or more a quarter to half a second, and a
// walk with its step builds up to eight hulls. The unit tests cover the 128-member cap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "board_items.hpp"
#include "kv-interactive/tests/world_oracle.hpp"
#include "kv-interactive/shove.hpp"
#include "kv-interactive/world.hpp"

namespace {

using namespace kv_board;
using fill_testing::FillBoard;
using kv_interactive::Collision;
using kv_interactive::CollisionQuery;
using kv_interactive::QueryContext;
using kv_interactive::SessionWorld;
using kv_interactive::WorldOverlay;

constexpr Coord W = 20'000'000, H = 16'000'000;
// The most present items on a layer that a walk and a shove-mode step still run on.
constexpr std::size_t MAX_WALK_ITEMS = 48;

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::abort();
}

Point point_of(board_items::Reader& in) {
  return {Coord{in.word()} * (W + 4'000'000) / 65535 - 2'000'000,
          Coord{in.word()} * (H + 4'000'000) / 65535 - 2'000'000};
}

// Whether the route may start at p: clear of the edge and outside every obstacle's octagon
// (a walk passes over obstacles around its own start).
bool free_start(const BuiltBoard& board, const SessionWorld& w, std::uint32_t layer,
                std::uint32_t net, Coord width, Point p) {
  bool edge = false;
  if (!kv_interactive::testing::scan_path(board, w, {}, layer, net, {p, p}, width, &edge).empty() ||
      edge)
    return false;
  for (std::uint32_t i = 0; i < w.item_count(); ++i) {
    if (w.absent[i] || !(w.items[i].layers >> layer & 1)) continue;
    const auto o = kv_interactive::obstacle_octagon(w, w.items[i], net, (width + 1) / 2, layer, 10);
    if (o && kv_interactive::strictly_inside(*o, p)) return false;
  }
  return true;
}

// A walk from a to b and a shove-mode step along the same line; the tracks and vias the
// locks left free may be pushed.
void walk_and_shove(const BuiltBoard& board, const SessionWorld& w, std::uint32_t layer,
                    std::uint32_t net, Coord width, Point a, Point b, std::uint8_t op) {
  using namespace kv_interactive;
  const bool start_ok = free_start(board, w, layer, net, width, a);
  const WorldOverlay empty;
  HullCache hulls;
  QueryContext context{&w, &empty, net, std::nullopt, {}, layer, width, &hulls, nullptr};
  const kv_interactive::Path path = plan_path(a, b, {}, (op & 4) != 0, width, {});
  const WalkCandidate walked = walk_route(context, path, {}, (op & 2) != 0);
  if (walked.path.empty()) fail("an empty walk");
  if (walked.reached) {
    if (walked.path.back() != b || walked.path.front() != a) fail("a reached walk misses its ends");
    bool edge = false;
    if (start_ok && (!testing::scan_path(board, w, empty, layer, net, walked.path, width, &edge).empty() || edge))
      fail("a reached walk collides by the scan");
  }
  const MovedItems base;
  HullCache shove_hulls, walk_hulls;
  StepContext step;
  step.board = &board;
  step.world = &w;
  step.base = &base;
  step.shove_hulls = &shove_hulls;
  step.walk_hulls = &walk_hulls;
  step.layer = layer;
  step.net = net;
  step.width = width;
  const StepOutcome out = shove_step(step, a, b, {}, (op & 4) != 0);
  if (out.candidate.path.empty()) fail("an empty step");
  if (start_ok && !out.moves.empty()) {
    if (!testing::scan_laid_copper(board, w, out.items, out.hidden).empty())
      fail("a shove's copper collides by the scan");
    const auto tapped_t = tapped_tracks(board);
    const auto tapped_v = tapped_vias(board);
    for (const auto& [key, shape] : out.moves) {
      const bool held = key.kind == MovableRef::Kind::Track
                            ? board.tracks[key.index].locked || tapped_t[key.index]
                            : board.vias[key.index].locked || tapped_v[key.index];
      if (held) fail("a locked or tapped item moved");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  board_items::Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A", "B", "C"});
  BuiltBoard& raw = fb.raw();
  raw.recommended.clearance = 100'000 + Coord{in.byte()} * 2'000;
  raw.recommended.hole_clearance = Coord{in.byte()} * 2'000;
  raw.recommended.pth_hole_clearance = Coord{in.byte()} * 2'000;
  if (mode & 4) raw.recommended.inner_hole_clearance = Coord{in.byte()} * 3'000;
  raw.recommended.edge_clearance = Coord{in.byte()} * 2'000;
  raw.recommended.via_to_via = Coord{in.byte()} * 2'000;
  raw.recommended.hole_to_hole = Coord{in.byte()} * 2'000;
  const std::size_t count = in.byte() % 25;
  board_items::add_items(in, fb, layers, 4, static_cast<int>(count), W, H, {});
  BuiltBoard board = fb.build();
  // Which tracks and vias are locked.
  const std::uint8_t locks = in.byte();
  for (std::size_t t = 0; t < board.tracks.size(); ++t) board.tracks[t].locked = locks >> (t % 8) & 1;
  for (std::size_t v = 0; v < board.vias.size(); ++v) board.vias[v].locked = locks >> ((v + 3) % 8) & 1;

  auto built = kv_interactive::build_session_world(board);
  if (!built) return 0;
  SessionWorld& w = *built;
  const auto n_layers = static_cast<std::uint32_t>(w.layers.size());
  WorldOverlay overlay;
  int walks = 0;
  while (in.more(10)) {
    const std::uint8_t op = in.byte();
    const std::uint32_t layer = op % n_layers;
    const Coord width = Coord{in.byte()} * 4'000;
    const std::uint8_t net_byte = in.byte();
    const std::optional<std::uint32_t> net =
        net_byte % 5 == 4 ? std::nullopt : std::optional<std::uint32_t>(net_byte % 5);
    const Point a = point_of(in);
    const Point b = (op & 0x40) ? a : point_of(in);
    if (op & 0x80 && w.item_count() > 0) {
      w.set_present(net_byte % w.item_count(), (op & 0x20) != 0);
      for (std::uint32_t l = 0; l < n_layers; ++l)
        if (w.tree_contents(l) != kv_interactive::testing::present_on(w, l)) fail("tree contents");
      continue;
    }
    const CollisionQuery q{net, a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width),
                           (op & 0x10) != 0};
    std::vector<Collision> out;
    w.collisions(overlay, layer, q, out, 1000);
    bool edge = false;
    const auto want = kv_interactive::testing::oracle_items(board, w, overlay, layer, q, &edge);
    std::set<std::uint32_t> got;
    bool got_edge = false;
    for (const Collision& c : out) {
      if (c.kind == Collision::Kind::BoardEdge) {
        got_edge = true;
      } else {
        got.insert(c.index);
      }
    }
    if (got != want || got_edge != edge) fail("collisions differ from the scan");
    const QueryContext context{&w, &overlay, net, std::nullopt, {}, layer, width};
    const auto inside = kv_interactive::first_collision(context, {a, b}, true);
    if (inside.hit && !(inside.fraction >= 0.0 && inside.fraction <= 1.0)) fail("fraction");
    const auto first = kv_interactive::first_collision(context, {a, b}, false);
    // The octagons hold the exact clearance: a clear path has no exact item collision.
    if (!first.hit && !(q.is_via) && a != b) {
      std::vector<Collision> at_start;
      w.collisions(overlay, layer, {net, Stroke::dot(a, width), false}, at_start, 1000);
      if (at_start.empty())
        for (const Collision& c : out)
          if (c.kind == Collision::Kind::Item &&
              w.item(c.index, overlay).clearance != kv_interactive::ClearanceClass::Keepout)
            fail("first_collision missed an item");
    }
    (void)kv_interactive::shovable_blockers(w, overlay, layer, q.stroke, net, q.is_via);
    if ((op & 0x08) && walks < 2 && net &&
        kv_interactive::testing::present_on(w, layer).size() <= MAX_WALK_ITEMS) {
      ++walks;
      walk_and_shove(board, w, layer, *net, std::max<Coord>(width, 1'000), a, b, op);
    }
  }
  return 0;
}
