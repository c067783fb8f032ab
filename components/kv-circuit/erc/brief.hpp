// The check of a design against its written brief: every item is read into
// claims, each claim is judged against the circuit (met, unknown or unmet,
// with the reason and the parts it rests on), the verdicts go into the
// circuit's "brief", and every item that is not met raises an "erc.brief"
// finding with a prompt for the assistant.
//
//   std::vector<BriefCheck> checks = brief_findings(ctx, design.brief, findings);
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/erc/brief_parse.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"
#include "kv-model/design.hpp"

namespace kv_circuit {

std::vector<BriefCheck> brief_findings(const ErcContext& context,
                                       const std::vector<kv_model::BriefItem>& brief,
                                       Findings& findings);
BriefClaim check_brief(const ErcContext& context, const Claim& claim);

// What a rail's source can deliver, and how it is named.
struct SupplyCurrent {
  std::string label;
  double lowest = 0;   // amperes it gives for certain
  double highest = 0;  // amperes it gives at most
};

// Words and queries the judging shares.
// "{rate} Mbit/s", "kbit/s" or "bit/s", to three decimals.
std::string bit_rate_text(double bits_per_second);
// "`path` (library name)", or "`path`" without a library part.
std::string part_label(const ErcContext& ctx, std::size_t component);
SupplyCurrent usb_port_supply(const ErcContext& ctx, std::size_t component);
std::size_t connector_pin_count(const ErcContext& ctx, std::size_t component);
std::optional<double> connector_pitch(const ErcContext& ctx, std::size_t component);
std::string connector_description(const ErcContext& ctx, std::size_t component);
bool connector_carries(const ErcContext& ctx, const std::set<std::size_t>& lines,
                       std::size_t component);
bool has_cc1_and_vbus(const ErcContext& ctx, std::size_t component);
bool has_vbus_without_cc1(const ErcContext& ctx, std::size_t component);
bool is_battery_source(const ErcContext& ctx, std::size_t component);
bool is_signal_and_supply_connector(const ErcContext& ctx, std::size_t component,
                                    const std::set<std::size_t>& left_out);
std::vector<std::size_t> off_board_connectors(const ErcContext& ctx);
bool component_matches_name(const ErcContext& ctx, std::size_t component,
                            std::string_view lower_name);
// (component, pin) of fitted microcontrollers and modules answering to a pin
// name of the brief (GPIO5, GP5 and IO5 alike).
std::vector<std::pair<std::size_t, std::size_t>> mcu_pins_named(const ErcContext& ctx,
                                                                std::string_view name);
bool is_classic_can_part(const ErcContext& ctx, std::size_t component);
bool net_lacks_protection(const ErcContext& ctx, std::size_t net);
bool rail_near_voltage(const ErcContext& ctx, double volts, std::size_t net);
bool net_voltage_fits(const ErcContext& ctx, double low, double high, std::size_t net);
std::vector<std::size_t> translated_nets(const ErcContext& ctx, std::size_t net);
std::vector<std::size_t> series_resistor_nets(const ErcContext& ctx, std::size_t net);
std::optional<SupplyCurrent> supply_current(const ErcContext& ctx, std::size_t net,
                                            unsigned depth = 0);
// The colours a component's part names, in the colour table's order.
std::optional<std::vector<std::string_view>> led_colours(const ErcContext& ctx,
                                                         std::size_t component);
// The nets of the two signals on the first interface of the type where both
// have one.
std::optional<std::pair<std::size_t, std::size_t>> interface_signal_nets(
    const ErcContext& ctx, std::span<const ErcInterface> records, std::string_view type,
    std::string_view a, std::string_view b);

}  // namespace kv_circuit
