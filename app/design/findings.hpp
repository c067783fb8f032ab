// What the checks' records become in the report's findings: an
// electrical-rule finding's places and fixes, and a design-rule finding's
// labelled fix.
//
//   drc_fixes("via-size", changes)   // [{"Enlarge the via", changes}]
//   drc_fixes("islands", changes)    // [{"Apply the fix", changes}]
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "design/report.hpp"

namespace kv_circuit {
struct Place;
struct Finding;
}  // namespace kv_circuit

namespace korvane {

// Each place with its part, pin and net only.
std::vector<ReportPlace> report_places(std::span<const kv_circuit::Place> places);

// None without a change record, else one fix labelled by the rule's name.
std::vector<ReportFix> drc_fixes(std::string_view rule,
                                 const std::optional<kv_json::Value>& changes);

// The finding's fix, then its alternatives; a prompt fix reads "Ask the AI".
std::vector<ReportFix> report_fix(const kv_circuit::Finding& finding);

}  // namespace korvane
