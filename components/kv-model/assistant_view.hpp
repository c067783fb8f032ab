// The design as the assistant sees and sends it: tracks and vias are long lists that
// cost the assistant's context much and tell it little, so the view shows one line
// of routing facts per net under the layout's "routing" instead, and a design sent
// back without routing keeps the routing the board already had.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "kv-model/design.hpp"
#include "kv-model/error.hpp"
#include "kv-model/layers.hpp"
#include "kv-model/resolve.hpp"

namespace kv_json {
class Value;
}

namespace kv_model {

// The routing facts of one net.
struct NetRouting {
  std::uint64_t tracks = 0;
  std::uint64_t vias = 0;
  double length = 0;                // mm along the tracks' paths, to 0.001
  std::vector<CopperLayer> layers;  // used by its tracks, in layer order
  std::uint64_t auto_routed = 0;    // "auto": tracks and vias the router made
  std::uint64_t locked = 0;
  bool operator==(const NetRouting&) const = default;
};

// Net name (compared as bytes) to its routing facts.
using RoutingSummary = std::map<std::string, NetRouting>;

RoutingSummary summarize_routing(const ResolvedDesign& design);

// The length in mm of one track's path: straight between points, along the circle
// through an arc's three points (the chord when they are nearly in line).
double track_path_length(const std::vector<ResolvedPathPoint>& path);

// The summary as the JSON object the view writes under "routing".
kv_json::Value routing_summary_json(const RoutingSummary& summary);

// The canonical design without "tracks" and "vias", with "routing" when there is
// any; or the errors of resolution.
std::expected<kv_json::Value, ModelErrors> design_summary_for_assistant(const Design& design);

// Reads a whole design the assistant sent (its "routing" dropped); a design with a
// board and no tracks or vias takes over the current design's routing that still fits.
std::expected<Design, ModelErrors> design_from_assistant(const kv_json::Value& value,
                                                         const Design& current);

}  // namespace kv_model
