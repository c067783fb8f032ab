#pragma once

// The report of a design build: every finding of every check in one form, the build's
// statistics, and the conversions from the electrical and design-rule checks' own
// findings. Written compact as "report.json" and in replies; read back by `parse_report`.
//
//   Report r{.engine = "native"};
//   r.findings.push_back(report_finding_of_erc(circuit_finding));
//   sort_findings(r.findings);
//   std::string text = write_report(r);
//   auto again = parse_report(text);   // equal to r

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-library/enums.hpp"

namespace kv_circuit {
struct Finding;
}
namespace kv_board {
struct DrcFinding;
}
namespace kv_model {
struct ModelError;
struct Waiver;
}  // namespace kv_model

namespace korvane {

using kv_library::Severity;

enum class FindingKind : std::uint8_t { design, erc, drc, dfm, assembly, library };
inline constexpr std::string_view FINDING_KIND_WORDS[] = {"design", "erc",      "drc",
                                                          "dfm",    "assembly", "library"};
inline constexpr kv_json::EnumInfo FINDING_KIND{FINDING_KIND_WORDS};
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<FindingKind>) {
  return FINDING_KIND;
}

struct ReportPlace {
  std::optional<std::string> part;
  std::optional<std::string> pin;
  std::optional<std::string> net;
  std::optional<std::string> track;
  std::optional<std::string> via;
  std::optional<std::string> zone;
  std::optional<std::string> graphic;
  std::optional<std::string> keepout;
  std::optional<std::array<double, 2>> at;  // mm; a coordinate that is not finite writes null
  std::optional<std::string> layer;
  bool operator==(const ReportPlace&) const = default;
};

struct ReportFix {
  std::string label;
  std::optional<kv_json::Value> changes;
  std::optional<std::string> prompt;
  bool operator==(const ReportFix&) const = default;
};

struct ReportFinding {
  std::string id;
  FindingKind kind = FindingKind::design;
  Severity severity = Severity::error;
  std::string text;
  std::vector<ReportPlace> places;
  std::vector<ReportFix> fixes;
  std::optional<std::string> source;
  std::optional<std::string> waived;
  bool operator==(const ReportFinding&) const = default;
};

struct Report {
  std::string engine;
  std::vector<ReportFinding> findings;
  std::map<std::string, kv_json::Value> stats;
  std::optional<std::string> error;
  bool operator==(const Report&) const = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<ReportPlace>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ReportFix>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ReportFinding>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Report>);

// The compact "report.json" text.
std::string write_report(const Report& report);
// A report read back from its text; the reader's sentence otherwise. A place whose "at"
// holds a null coordinate (what the writer makes of one that is not finite) reads as a
// place without a position, so such a report still reads.
std::expected<Report, std::string> parse_report(std::string_view text);

// The conversions of the two rule checks' findings.
ReportFinding report_finding_of_erc(const kv_circuit::Finding& finding);
ReportFinding report_finding_of_drc(const kv_board::DrcFinding& finding);
// The kind of a design-rule finding by its rule.
FindingKind drc_rule_kind(std::string_view rule);

// One finding for one problem of the design model.
ReportFinding finding_from_model_error(const kv_model::ModelError& error);
// The id that an error path names right after the prefix: the text up to the first "]",
// read as a JSON string when it is one; none for an empty or all-digit candidate.
std::optional<std::string> item_in_path(std::string_view path, std::string_view prefix);

// Every finding whose id equals a waiver's id takes that waiver's note (the later of two
// waivers of one id wins).
void apply_waivers(std::vector<ReportFinding>& findings,
                   const std::vector<kv_model::Waiver>& waivers);
// Report order: by severity, unwaived before waived, otherwise as added.
void sort_findings(std::vector<ReportFinding>& findings);

// The copy of a report the front end is shown: at most 2000 findings, the rest counted
// in the statistics as "findingsNotShown".
inline constexpr std::size_t VIEW_FINDINGS_LIMIT = 2000;
Report report_for_view(const Report& report);

// The findings the build makes itself.
ReportFinding circuit_failure_finding();
ReportFinding board_failure_finding(std::string_view reason);

inline constexpr std::string_view CIRCUIT_FAILURE_TEXT =
    "Korvane couldn't check this circuit: its circuit engine stopped on this design. The "
    "design itself is unchanged; please report what you built.";

// The text ended as a sentence: "." added unless it ends with ".", "!" or "?".
std::string closed_sentence(std::string text);

}  // namespace korvane
