// One simulated part into SPICE elements, or into the list of parts left out.
#pragma once

#include <expected>
#include <string>

#include "kv-sim/netlist.hpp"

namespace kv_sim {

// Records the part (written or left out); a setting that can't be honoured is
// the failure, with nothing of the part recorded.
std::expected<void, std::string> write_spice_netlist(NetlistContext& context,
                                                     const kv_circuit::Component& component);

}  // namespace kv_sim
