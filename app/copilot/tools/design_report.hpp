// The summary of a build's check report that the model reads after every read of the
// design and every build: the findings to read one by one with their counts, the work
// with a fixed remedy as to-do entries, and whether the board is finished.
//
//   answer.insert("report", design_report(context, build.report, build.design, circuit));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "design/report.hpp"
#include "kv-json/value.hpp"

namespace kv_circuit {
struct Circuit;
struct PinAssignment;
}  // namespace kv_circuit
namespace kv_model {
struct Design;
}

namespace korvane {

struct ToolContext;

inline constexpr std::size_t REPORT_FINDINGS_SHOWN = 40;
inline constexpr std::size_t TODO_NAMES_SHOWN = 60;

// The report; `circuit` none when the build has none (then no Extended-parts entry).
kv_json::Object design_report(const ToolContext& context, const Report& report,
                              const kv_model::Design& design, const kv_circuit::Circuit* circuit);

// How many findings' ids begin with the prefix (bytes), and the rest of the first 60 ids.
struct IdsAfterPrefix {
  std::uint64_t count = 0;
  kv_json::Array rests;
};
IdsAfterPrefix finding_ids_after_prefix(std::span<const ReportFinding* const> findings,
                                        std::string_view prefix);

// The circuit's pin choices: {"interface", "signal", "function", "pin", "net", "source"}.
kv_json::Array pin_choices_json(std::span<const kv_circuit::PinAssignment> assignments);

// The note of the part a path names ("r_led", or "can/r_term" for a block's part), trimmed;
// none when there is none or it is blank.
std::optional<std::string> part_note(const kv_model::Design& design, std::string_view path);

}  // namespace korvane
