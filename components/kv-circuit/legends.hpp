// The short words printed beside a connector's pins ("GND", "SDA", "+"): the
// block's own legend for a pin, else, for connectors that carry board
// signals, the name of the block port, interface signal or block net the pin
// is on. Stored in the circuit; the design may still move or reword them.
//
//   std::vector<Legend> legends = collect_legends(expansion, netlist);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"

namespace kv_circuit {

// One legend per fitted connector inside a block that got at least one pin
// text, in circuit order; pins in natural number order.
std::vector<Legend> collect_legends(const Expansion& expansion, const Netlist& netlist);

// The text of one pin of a connector and whether it is the block's own.
std::optional<std::pair<std::string, bool>> pin_legend(const Expansion& expansion,
                                                       const Netlist& netlist,
                                                       std::size_t component, bool board_signal,
                                                       std::size_t pin);

// Only ASCII survives the silkscreen font; the minus sign becomes "-".
std::string legend_text(std::string_view text);

}  // namespace kv_circuit
