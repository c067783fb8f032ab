// The small parts wired to a pin, drawn hanging off a straight trunk that
// leaves the pin: each beside the trunk or continuing it, slid out to the
// first free distance, its other pins ended, and the trunk ended with a
// label, a port, a lane or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "kv-schematic/cluster.hpp"

namespace kv_schematic {

// What ends a trunk.
struct TrunkEnd {
  enum class Kind : std::uint8_t { none = 0, label = 1, port = 2, lane = 3 } kind = Kind::none;
  LabelForm form = LabelForm::text;
  std::uint32_t id = 0;
  std::optional<std::size_t> group;  // the label group a flag joins
  friend bool operator==(const TrunkEnd&, const TrunkEnd&) = default;
};

// Lays the chain out in the frame of the first starting pin, the trunk
// running along `direction` from the origin.
BankLayout place_satellite_chain(PlacementState& st, std::size_t net, std::vector<PinRef> starts,
                                 PinSide direction, PinSide facing, std::set<std::size_t>& visited,
                                 TrunkEnd end, std::int32_t gap, TextSide text_side);

}  // namespace kv_schematic
