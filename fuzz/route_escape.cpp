// Pad escape on edited boards: a ladder board with fine-pitch parts (L2's TQFP-32, or
// L4's QFN-32 with its exposed pad on a GND pour) whose parts the input moves, turns and
// flips, whose pins it moves to other nets and to which it adds zones, vias and tracks;
// then escape stubs, thermal vias and leads in the core's order on one world at a pitch
// the input picks, with the switches the input sets. Never a crash; every stub end is a
// node of the grid and its cell index says so; every thermal via and lead via fits
// where it stands among the board's own copper; the leads of a part keep their clearance
// from each other.
#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_items.hpp"
#include "kv-board/build.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/escape.hpp"
#include "route_ladder.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;

const BoardInput& ladder(bool second) {
  static const BoardInput l2 = *kv_route_ladder::ladder_input(kv_route_ladder::Rung::L2, 1);
  static const BoardInput l4 = *kv_route_ladder::ladder_input(kv_route_ladder::Rung::L4, 1);
  return second ? l4 : l2;
}

double signed_mm(std::uint8_t b, double step) { return (static_cast<double>(b) - 128.0) * step; }

std::optional<BuiltBoard> edited(Reader& in, bool second) {
  BoardInput input = ladder(second);
  std::vector<std::string> names;
  for (const auto& [pin, net] : input.pin_nets) names.push_back(net);
  for (int edits = 0; in.more(4) && edits < 16; ++edits) {
    const std::uint8_t op = in.byte(), a = in.byte(), b = in.byte(), c = in.byte();
    auto& part = input.parts[a % input.parts.size()];
    const std::string& name = names[b % names.size()];
    using L = kv_model::CopperLayer;
    const L layer = input.layers == 4 ? std::array{L::Front, L::Inner1, L::Inner2, L::Back}[c % 4]
                                      : std::array{L::Front, L::Back}[c % 2];
    switch (op % 6) {
      case 0:
        part.placement.x += signed_mm(b, 0.05);
        part.placement.y += signed_mm(c, 0.05);
        break;
      case 1:
        part.placement.rotate = (b % 24) * 15.0;
        part.placement.side = (c & 1) ? kv_model::Side::bottom : kv_model::Side::top;
        break;
      case 2: {
        auto it = input.pin_nets.begin();
        std::advance(it, (a * 256 + c) % input.pin_nets.size());
        it->second = name;
        break;
      }
      case 3: {
        kv_model::ResolvedZone z;
        z.id = "z" + std::to_string(edits);
        z.net = name;
        z.layers = {layer};
        input.zones.push_back(std::move(z));
        break;
      }
      case 4: {
        kv_model::ResolvedTrack t;
        t.id = "t" + std::to_string(edits);
        t.net = name;
        t.layer = layer;
        t.width = 0.1 + (c % 8) * 0.05;
        t.path = {kv_model::ResolvedXy{signed_mm(a, 0.1), signed_mm(b, 0.1)},
                  kv_model::ResolvedXy{signed_mm(b, 0.1), signed_mm(c, 0.1)}};
        input.tracks.push_back(std::move(t));
        break;
      }
      default: {
        kv_model::ResolvedVia v;
        v.id = "v" + std::to_string(edits);
        v.net = name;
        v.at = {signed_mm(a, 0.1), signed_mm(b, 0.1)};
        v.drill = 0.3;
        v.diameter = 0.6 + (c % 4) * 0.1;
        input.vias.push_back(std::move(v));
        break;
      }
    }
  }
  auto board = build_board(input, EmptyDrawings{});
  if (!board) return std::nullopt;  // a refusal is a sentence, not a fault
  return std::move(*board);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::uint8_t pitch_byte = in.byte();
  auto board = edited(in, mode & 1);
  if (!board) return 0;
  const auto connectivity = board_connectivity(*board, nullptr);
  const auto plan = kv_route::plan_net_order(
      *board, connectivity, std::nullopt,
      {board->recommended.clearance, board->recommended.track_width});
  kv_route::World world = kv_route::build_route_world(
      *board, {100'000 + Coord{pitch_byte % 64} * 2'500, 300'000, 600'000, 300'000, 300'000});
  auto built = board_obstacles(*board, nullptr);
  if (!built) return 0;
  Obstacles obstacles = *built;
  const Obstacles fresh = *built;
  kv_route::EscapeSwitches s;
  s.lanes = mode & 2;
  s.straight = mode & 4;
  s.pin_filter = mode & 8;
  s.crossings = mode & 16;
  s.leads = !(mode & 32);
  s.body_leads = !(mode & 64);
  Coord drill = 300'000;
  for (const auto& job : plan) drill = std::max(drill, job.via_drill);
  auto escapes = kv_route::escape_lanes(*board, world, obstacles, plan, s);
  const auto vias = kv_route::place_thermal_vias(
      *board, world, obstacles, kv_route::pour_nets_to_route(*board, {}), drill, s);
  kv_route::escape_leads(*board, world, obstacles, plan, escapes, s);

  const kv_route::Grid& g = world.grid;
  for (const auto& [pad, esc] : escapes) {
    if (!board->pads[pad].net) std::abort();  // escaped pads have nets
    const auto& st = esc.stub;
    if ((st.end.x - g.origin_x) % g.pitch != 0 || (st.end.y - g.origin_y) % g.pitch != 0)
      std::abort();
    const auto col = static_cast<std::uint64_t>((st.end.x - g.origin_x) / g.pitch);
    const auto row = static_cast<std::uint64_t>((st.end.y - g.origin_y) / g.pitch);
    if (col >= g.columns || row >= g.rows) std::abort();
    if (st.cell != (st.layer * g.rows + row) * g.columns + col) std::abort();
    if (esc.lead) {
      const auto& l = *esc.lead;
      if (!fresh.via_conflicts(l.via.x, l.via.y, l.via_diameter, l.via_drill, board->pads[pad].net)
               .empty())
        std::abort();
    }
  }
  for (const auto& v : vias)
    if (!fresh.via_conflicts(v.at.x, v.at.y, v.diameter, v.drill, v.net).empty()) std::abort();
  // Leads of one part and different nets stand as copper together: their vias and tracks
  // keep the larger of their nets' clearances from each other.
  std::map<std::size_t, Coord> clearance;
  for (const auto& job : plan) clearance[job.net] = job.clearance;
  std::vector<std::pair<std::size_t, const kv_route::EscapeLead*>> leads;
  for (const auto& [pad, esc] : escapes)
    if (esc.lead) leads.emplace_back(pad, &*esc.lead);
  for (std::size_t i = 0; i < leads.size(); ++i)
    for (std::size_t j = i + 1; j < leads.size(); ++j) {
      const BoardPad& a = board->pads[leads[i].first];
      const BoardPad& b = board->pads[leads[j].first];
      if (a.part != b.part || a.net == b.net) continue;
      const Coord gap = std::max(clearance[*a.net], clearance[*b.net]);
      const auto& la = *leads[i].second;
      const auto& lb = *leads[j].second;
      const auto track = [](const kv_route::EscapeLead& l) {
        return l.from == l.to ? Stroke::dot(l.from, l.width)
                              : Stroke::segment(l.from, l.to, l.width);
      };
      for (const Stroke& x : {Stroke::dot(la.via, la.via_diameter), track(la)})
        for (const Stroke& y : {Stroke::dot(lb.via, lb.via_diameter), track(lb)})
          if (Stroke::gap_cmp(x, y, gap) == std::strong_ordering::less) std::abort();
    }
  return 0;
}
