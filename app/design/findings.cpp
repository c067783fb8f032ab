#include "design/findings.hpp"

#include "design/report.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "kv-board/drc.hpp"
#include "kv-circuit/report.hpp"

namespace korvane {

namespace {

constexpr std::string_view DFM_RULES[] = {
    "drill",        "process",        "via-size",         "pad-size",
    "mask-web",     "silk-edge",      "acid-trap",        "impedance",
    "silk-width",   "board-size",     "track-width",      "drill-large",
    "annular-ring", "silk-over-mask", "silk-text-height", "exposed-pad-vias"};
constexpr std::string_view ASSEMBLY_RULES[] = {
    "fiducials",    "pin1-mark",     "decoupling",     "paste-hole",
    "silk-overlap", "assembly-edge", "legend-overlap", "designator-overlap"};

Severity severity_of(kv_circuit::Severity s) {
  switch (s) {
    case kv_circuit::Severity::error:
      return Severity::error;
    case kv_circuit::Severity::warning:
      return Severity::warning;
    case kv_circuit::Severity::info:
      return Severity::info;
  }
  return Severity::error;
}

std::string drc_fix_label(std::string_view rule) {
  if (rule == "island") return "Remove the zone's islands";
  if (rule == "dangling") return "Remove the track";
  if (rule == "dangling-via") return "Remove the via";
  if (rule == "via-size" || rule == "annular-ring") return "Enlarge the via";
  if (rule == "pad-size") return "Switch to ENIG";
  return "Apply the fix";
}

ReportPlace drc_place_of(const kv_board::DrcPlace& place) {
  using Kind = kv_board::DrcPlaceKind;
  ReportPlace out;
  switch (place.kind) {
    case Kind::Pad: {
      out.pin = place.item;
      const auto cut = place.item.find_first_of("#@");
      out.part = place.item.substr(0, cut);
      break;
    }
    case Kind::Track:
      out.track = place.item;
      break;
    case Kind::Via:
      out.via = place.item;
      break;
    case Kind::Fill:
      out.zone = place.item;
      break;
    case Kind::Component:
      out.part = place.item;
      break;
    case Kind::Marking:
      out.graphic = place.item;
      break;
    case Kind::Keepout:
      out.keepout = place.item;
      break;
    case Kind::Board:
      break;
  }
  out.net = place.net;
  out.layer = place.layer;
  if (place.at) out.at = std::array<double, 2>{place.at->first, place.at->second};
  return out;
}

}  // namespace

std::vector<ReportPlace> report_places(std::span<const kv_circuit::Place> places) {
  std::vector<ReportPlace> out;
  out.reserve(places.size());
  for (const kv_circuit::Place& place : places) {
    ReportPlace& p = out.emplace_back();
    p.part = place.part;
    p.pin = place.pin;
    p.net = place.net;
  }
  return out;
}

std::vector<ReportFix> drc_fixes(std::string_view rule,
                                 const std::optional<kv_json::Value>& changes) {
  if (!changes) return {};
  return {ReportFix{drc_fix_label(rule), *changes, std::nullopt}};
}

std::vector<ReportFix> report_fix(const kv_circuit::Finding& finding) {
  std::vector<ReportFix> out;
  auto changes_fix = [](const kv_circuit::ChangesFix& fix) {
    return ReportFix{fix.label, kv_json::Value(fix.changes), std::nullopt};
  };
  if (finding.fix) {
    if (const auto* prompt = std::get_if<kv_circuit::PromptFix>(&*finding.fix)) {
      out.push_back(ReportFix{"Ask the AI", std::nullopt, prompt->prompt});
    } else {
      out.push_back(changes_fix(std::get<kv_circuit::ChangesFix>(*finding.fix)));
    }
  }
  for (const kv_circuit::ChangesFix& alternative : finding.alternatives)
    out.push_back(changes_fix(alternative));
  return out;
}

ReportFinding report_finding_of_erc(const kv_circuit::Finding& finding) {
  ReportFinding out;
  out.id = finding.id;
  out.kind = finding.rule.size() > 3 && finding.rule.starts_with("erc.") ? FindingKind::erc
                                                                         : FindingKind::design;
  out.severity = severity_of(finding.severity);
  out.text = finding.message;
  out.places = report_places(finding.places);
  out.fixes = report_fix(finding);
  out.waived = finding.waived;
  return out;
}

FindingKind drc_rule_kind(std::string_view rule) {
  if (std::find(std::begin(DFM_RULES), std::end(DFM_RULES), rule) != std::end(DFM_RULES))
    return FindingKind::dfm;
  if (std::find(std::begin(ASSEMBLY_RULES), std::end(ASSEMBLY_RULES), rule) !=
      std::end(ASSEMBLY_RULES))
    return FindingKind::assembly;
  return FindingKind::drc;
}

ReportFinding report_finding_of_drc(const kv_board::DrcFinding& finding) {
  ReportFinding out;
  out.id = finding.id;
  out.kind = drc_rule_kind(finding.rule);
  out.severity = finding.severity;
  out.text = finding.message;
  for (const kv_board::DrcPlace& place : finding.places) out.places.push_back(drc_place_of(place));
  out.fixes = drc_fixes(finding.rule, finding.fix);
  out.source = finding.source;
  out.waived = finding.waived;
  return out;
}

}  // namespace korvane
