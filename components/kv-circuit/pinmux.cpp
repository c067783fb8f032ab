#include "kv-circuit/pinmux.hpp"

namespace kv_circuit {

// Signals whose pins a peripheral chooses stay pending until pins are chosen;
// with no choice made, their links join nothing.
std::vector<MuxAssignment> check_pinmux(NetlistBuilder& builder, const kv_model::Design& design,
                                        const PinPlanner* planner, Findings& findings) {
  (void)design;
  (void)planner;
  (void)findings;
  builder.resolve_pending_links(
      [](std::size_t, std::size_t, std::string_view) { return std::optional<std::size_t>{}; });
  return {};
}

}  // namespace kv_circuit
