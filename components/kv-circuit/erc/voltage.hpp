// The voltage family of the rule check: supply ranges, overvoltage, logic
// levels, rail conflicts and rail names, closed by the power budget of every
// regulator (current, supply needs, peaks, heat, headroom, input range).
//
//   check_voltages(context, findings);  // ends with check_power_budget
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

void check_power_budget(const ErcContext& context, Findings& findings);

// "3 V–3.6 V", "at least 3 V", "at most 5.5 V", or empty.
std::string range_phrase(std::optional<double> min, std::optional<double> max);

// The net's lower rail limit comes from a block's supply port named BAT or
// VBAT (any case).
bool net_from_battery_port(const ErcContext& context, std::size_t net);

enum class ConsumerCurrent : std::uint8_t { average, peak };
// "`{path}` {current}" per consumer, largest current first, equal ones in
// their order.
std::vector<std::string> consumer_phrases(const std::vector<RegulatorConsumer>& consumers,
                                          const ErcContext& context, ConsumerCurrent which);
std::string heat_limit_phrase(const ExpandedPart& part, const DissipationLimit& limit);
// ", which would take its junction to about {Tj} °C (θJA …)" or empty.
std::string junction_phrase(const ExpandedPart& part, double watts, double ambient);

// x to three significant digits, halves away from zero; 0 and non-finite
// values unchanged.
double three_digits(double x);

}  // namespace kv_circuit
