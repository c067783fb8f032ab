// The package's shared records and their JSON forms.
#include "kv-fab/order.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kv-fab/text.hpp"
#include "kv-fab/record_info.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr std::string_view SEVERITY_WORDS[] = {"error", "warning", "info"};
constexpr kv_json::EnumInfo SEVERITY{SEVERITY_WORDS};

constexpr std::string_view CHECK_WORDS[] = {"order",   "board",    "archive", "files",   "layer",
                                            "outline", "drills",   "nets",    "netlist", "bom",
                                            "cpl",     "assembly", "panel"};
constexpr kv_json::EnumInfo CHECK{CHECK_WORDS};

constexpr FieldInfo FINDING_FIELDS[] = {
    req<&PackageFinding::severity>("severity"),          req<&PackageFinding::check>("check"),
    opt<&PackageFinding::file>("file").always_written(), req<&PackageFinding::message>("message"),
    opt<&PackageFinding::at>("at").always_written(),
};

constexpr FieldInfo MOUSE_BITES_FIELDS[] = {
    req<&MouseBites::hole>("hole"),
    req<&MouseBites::pitch>("pitch"),
    req<&MouseBites::tab_width>("tabWidth"),
};

constexpr std::string_view SEPARATION_WORDS[] = {"mouseBites", "vScore"};
constexpr kv_json::EnumInfo SEPARATION_KINDS{SEPARATION_WORDS};
constexpr kv_json::InternallyTagged SEPARATION{"kind", "internally tagged enum Separation",
                                               &SEPARATION_KINDS};

constexpr std::string_view RAIL_SIDES_WORDS[] = {"none", "topBottom", "leftRight", "all"};
constexpr kv_json::EnumInfo RAIL_SIDES{RAIL_SIDES_WORDS};

constexpr FieldInfo RAILS_FIELDS[] = {
    req<&Rails::sides>("sides"),
    req<&Rails::width>("width"),
};

constexpr FieldInfo FIDUCIALS_FIELDS[] = {
    req<&Fiducials::diameter>("diameter"),
    req<&Fiducials::opening>("opening"),
    req<&Fiducials::inset>("inset"),
    req<&Fiducials::from_corner>("fromCorner"),
};

constexpr FieldInfo TOOLING_HOLES_FIELDS[] = {
    req<&ToolingHoles::diameter>("diameter"),
    req<&ToolingHoles::inset>("inset"),
    req<&ToolingHoles::from_corner>("fromCorner"),
};

constexpr FieldInfo PANEL_SPEC_FIELDS[] = {
    req<&PanelSpec::columns>("columns"),
    req<&PanelSpec::rows>("rows"),
    req<&PanelSpec::spacing>("spacing"),
    req<&PanelSpec::rails>("rails"),
    opt<&PanelSpec::fiducials>("fiducials").always_written(),
    opt<&PanelSpec::tooling_holes>("toolingHoles").always_written(),
    req<&PanelSpec::separation>("separation"),
};

// The array form lists the service first, so the keys stand in that order too.
constexpr FieldInfo ASSEMBLY_FORM_FIELDS[] = {
    opt<&AssemblyForm::service>("service").always_written(),
    req<&AssemblyForm::sides>("sides"),
};

constexpr FieldInfo ORDER_FORM_FIELDS[] = {
    req<&OrderForm::process>("process"),
    req<&OrderForm::options>("options"),
    req<&OrderForm::quantity>("quantity"),
    opt<&OrderForm::assembly>("assembly").always_written(),
    dflt<&OrderForm::stencil>("stencil"),
    opt<&OrderForm::panel>("panel").always_written(),
    opt<&OrderForm::stackup>("stackup").always_written(),
    dflt<&OrderForm::leave_through_hole>("leaveThroughHole"),
};

}  // namespace

KV_FAB_RECORD(MouseBites, MOUSE_BITES_FIELDS)
KV_FAB_RECORD(Rails, RAILS_FIELDS)
KV_FAB_RECORD(Fiducials, FIDUCIALS_FIELDS)
KV_FAB_RECORD(ToolingHoles, TOOLING_HOLES_FIELDS)
KV_FAB_RECORD(PanelSpec, PANEL_SPEC_FIELDS)
KV_FAB_RECORD(AssemblyForm, ASSEMBLY_FORM_FIELDS)
KV_FAB_RECORD(OrderForm, ORDER_FORM_FIELDS)

const kv_json::RecordInfo& json_record(kv_json::Tag<VScore>) {
  // V-scores carry nothing, so whatever else the separation's object holds is ignored.
  static constexpr kv_json::RecordInfo INFO{
      .expecting = "struct VScore", .fields = {}, .unknown = kv_json::UnknownKeys::Skip};
  return INFO;
}

const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Separation>) {
  return SEPARATION;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<RailSides>) {
  return RAIL_SIDES;
}

std::string copy_name(std::string_view name, const PanelCopy& copy, std::size_t copies) {
  std::string out(name);
  if (copies >= 2) {
    out += '_';
    out += std::to_string(copy.number);
  }
  return out;
}

std::vector<std::string> designators_per_copy(const std::vector<PanelCopy>& copies,
                                              const std::vector<std::string>& designators) {
  std::vector<std::string> out;
  out.reserve(copies.size() * designators.size());
  for (const auto& copy : copies) {
    for (const auto& designator : designators) {
      out.push_back(copy_name(designator, copy, copies.size()));
    }
  }
  return out;
}

std::string_view word(Severity v) {
  return SEVERITY_WORDS[static_cast<std::size_t>(v)];
}
std::string_view word(PackageCheck v) {
  return CHECK_WORDS[static_cast<std::size_t>(v)];
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Severity>) {
  return SEVERITY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PackageCheck>) {
  return CHECK;
}

KV_FAB_RECORD(PackageFinding, FINDING_FIELDS)

PackageFinding PackageFinding::with_file(std::string_view name) const {
  PackageFinding copy = *this;
  copy.file = std::string(name);
  return copy;
}

void sort_package_findings(std::vector<PackageFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const PackageFinding& a, const PackageFinding& b) {
                     if (a.severity != b.severity) return a.severity < b.severity;
                     return a.check < b.check;
                   });
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return "0";
  // Fixed notation of the largest double needs 309 digits and a sign; of the
  // smallest, 1,074 places after the point.
  char buffer[1100];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "NaN";  // the buffer is large enough for every double
  return std::string(buffer, end);
}

std::expected<std::int64_t, FabError> check_length(double mm, std::string_view name) {
  if (!(mm >= 0 && mm <= 10000)) {
    return std::unexpected(
        FabError{FabError::Kind::Design, "The panel's " + std::string(name) +
                                             " must be a length from 0 to 10 m, not " +
                                             shortest_decimal(mm) + " mm."});
  }
  return static_cast<std::int64_t>(std::round(mm * 1e6));
}

std::expected<MouseBiteLayout, FabError> mouse_bite_layout(const MouseBites& bites) {
  const auto hole = check_length(bites.hole, "mouse-bite holes");
  if (!hole) return std::unexpected(hole.error());
  const auto pitch = check_length(bites.pitch, "mouse-bite pitch");
  if (!pitch) return std::unexpected(pitch.error());
  const auto tab = check_length(bites.tab_width, "tab width");
  if (!tab) return std::unexpected(tab.error());
  if (*hole == 0 || *pitch < *hole || *tab < *hole) {
    return std::unexpected(FabError{
        FabError::Kind::Design,
        "Mouse bites need holes, a pitch at least their diameter and tabs at least as wide as a "
        "hole: " +
            shortest_decimal(bites.hole) + " mm holes at " + shortest_decimal(bites.pitch) +
            " mm in " + shortest_decimal(bites.tab_width) + " mm tabs won't do."});
  }
  // The pitch is at least the hole, so it isn't 0; all three are at most
  // 10^10 nm, far from the 64-bit limits.
  return MouseBiteLayout{*hole, *pitch, *tab / 2, (*tab - *hole) / *pitch + 1, *hole / 6};
}

std::string format_length_range(std::optional<double> min, std::optional<double> max) {
  if (min && max) return format_decimal(*min, 2) + " to " + format_decimal(*max, 2) + " mm";
  if (max) return "up to " + format_decimal(*max, 2) + " mm";
  return "at least " + format_decimal(min.value_or(0), 2) + " mm";
}

std::vector<std::pair<std::int64_t, std::int64_t>> merge_intervals(
    std::vector<std::pair<std::int64_t, std::int64_t>> intervals) {
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& interval : intervals) {
    if (!out.empty() && interval.first <= out.back().second) {
      out.back().second = std::max(out.back().second, interval.second);
    } else {
      out.push_back(interval);
    }
  }
  return out;
}

}  // namespace kv_fab
