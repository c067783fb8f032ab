// One whole routing attempt on a ladder board (L0 or L1) the input edits: parts moved,
// pins moved to other nets, zones, and tracks and vias added under ids the router's own
// ids must skip ("at1", "av2", ...). The attempt runs on a scripted clock that moves a
// step the input chooses per reading, so its deadlines fall anywhere in its schedule.
// Never a crash; the outcome's open score, via count and length equal a recount over the
// outcome; every new id is unique and none is one of the design's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board_items.hpp"
#include "kv-route/variants.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace {

using board_items::Reader;
using Clock = std::chrono::steady_clock;

const kv_board::BoardInput& ladder(bool second) {
  static const kv_board::BoardInput l0 = *kv_route_ladder::ladder_input(kv_route_ladder::Rung::L0, 1);
  static const kv_board::BoardInput l1 = *kv_route_ladder::ladder_input(kv_route_ladder::Rung::L1, 1);
  return second ? l1 : l0;
}

double signed_mm(std::uint8_t b, double step) {
  return (static_cast<double>(b) - 128.0) * step;
}

kv_board::BoardInput edited(Reader& in, bool second) {
  kv_board::BoardInput input = ladder(second);
  std::vector<std::string> names;
  for (const auto& [pin, net] : input.pin_nets) names.push_back(net);
  using L = kv_model::CopperLayer;
  for (int edits = 0; in.more(4) && edits < 12; ++edits) {
    const std::uint8_t op = in.byte(), a = in.byte(), b = in.byte(), c = in.byte();
    auto& part = input.parts[a % input.parts.size()];
    const std::string& name = names[b % names.size()];
    const L layer = std::array{L::Front, L::Back}[c % 2];
    switch (op % 5) {
      case 0:
        part.placement.x += signed_mm(b, 0.05);
        part.placement.y += signed_mm(c, 0.05);
        break;
      case 1: {
        auto it = input.pin_nets.begin();
        std::advance(it, a % input.pin_nets.size());
        it->second = name;
        break;
      }
      case 2: {
        kv_model::ResolvedZone z;
        z.id = "z" + std::to_string(edits);
        z.net = name;
        z.layers = {layer};
        input.zones.push_back(std::move(z));
        break;
      }
      case 3: {
        kv_model::ResolvedTrack t;
        t.id = "at" + std::to_string(1 + c % 4);
        t.net = name;
        t.layer = layer;
        t.width = 0.15;
        t.path = {kv_model::ResolvedXy{signed_mm(a, 0.1), signed_mm(b, 0.1)},
                  kv_model::ResolvedXy{signed_mm(b, 0.1), signed_mm(c, 0.1)}};
        input.tracks.push_back(std::move(t));
        break;
      }
      default: {
        kv_model::ResolvedVia v;
        v.id = "av" + std::to_string(1 + c % 4);
        v.net = name;
        v.at = {signed_mm(a, 0.1), signed_mm(b, 0.1)};
        v.drill = 0.3;
        v.diameter = 0.6;
        input.vias.push_back(std::move(v));
        break;
      }
    }
  }
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::uint8_t step_byte = in.byte();
  const std::uint8_t variant = in.byte() % 4;
  const kv_board::BoardInput input = edited(in, mode & 1);
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  auto ctx = kv_route::route_check::make_context(input, std::chrono::seconds(2 + mode % 8), start);
  if (!ctx) return 0;
  // Each reading moves the clock on by 1 to 255 ms.
  auto now = std::make_shared<Clock::time_point>(start);
  kv_route::VariantRun run;
  const auto step = std::chrono::milliseconds(1 + step_byte);
  run.clock = [now, step] { return *now += step; };
  auto out = kv_route::route_variant(*ctx, variant, kv_route::VARIANTS[variant].greed,
                                     kv_route::VARIANTS[variant].power_last, nullptr, nullptr, run);
  if (!out) return 0;
  if (out->open != kv_route::open_score(*ctx, out->connectivity.nets)) std::abort();
  if (out->via_count != out->vias.size()) std::abort();
  if (out->length_um != kv_route::length_in_um(kv_route::track_length(out->tracks))) std::abort();
  std::set<std::string> design, seen;
  for (const auto& t : input.tracks) design.insert(t.id);
  for (const auto& v : input.vias) design.insert(v.id);
  for (const auto& t : out->tracks) {
    if (!seen.insert(t.id).second || design.contains(t.id)) std::abort();
  }
  for (const auto& v : out->vias) {
    if (!seen.insert(v.id).second || design.contains(v.id)) std::abort();
  }
  return 0;
}
