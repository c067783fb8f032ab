// The records every package step shares: the package's failure, a finding of
// its checks with its severity and check area in the JSON form the front end
// reads, and the length rules of a panel's specification.
//
//   PackageFinding f{.message = "The archive holds two files named a.gbr.",
//                    .severity = Severity::Error, .check = PackageCheck::Archive};
//   kv_json::to_json_text(f) ==
//       R"({"severity":"error","check":"archive","file":null,"message":"...","at":null})"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-fabs/options.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"
#include "kv-json/tagged.hpp"

namespace kv_fab {

// Why a package operation failed, with the whole sentence the user sees.
struct FabError {
  enum class Kind : std::uint8_t {
    Design,   // the board, the order or the panel can't be made as asked
    Archive,  // the archive couldn't be written or read back
    Preview,  // a picture of the preview couldn't be drawn
  };
  Kind kind = Kind::Design;
  std::string message;
  bool operator==(const FabError&) const = default;
};

enum class Severity : std::uint8_t { Error, Warning, Info };

// What a finding is about; the order of the values is the findings' order
// within one severity.
enum class PackageCheck : std::uint8_t {
  Order,
  Board,
  Archive,
  Files,
  Layer,
  Outline,
  Drills,
  Nets,
  Netlist,
  Bom,
  Cpl,
  Assembly,
  Panel,
};

std::string_view word(Severity v);
std::string_view word(PackageCheck v);
const kv_json::EnumInfo& json_enum(kv_json::Tag<Severity>);
const kv_json::EnumInfo& json_enum(kv_json::Tag<PackageCheck>);

// One finding of the package's checks. JSON: "severity", "check", "file"
// (null when none), "message", "at" ([x, y] in millimetres, null when none).
struct PackageFinding {
  std::optional<std::array<double, 2>> at;
  std::string message;
  std::optional<std::string> file;
  Severity severity = Severity::Error;
  PackageCheck check = PackageCheck::Order;
  bool operator==(const PackageFinding&) const = default;

  // A copy that concerns the named file.
  PackageFinding with_file(std::string_view name) const;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PackageFinding>);

// Errors, then warnings, then notes; within each, by check area; the order of
// equal findings kept.
void sort_package_findings(std::vector<PackageFinding>& findings);

// The shortest decimal that reads back as the same number, never with an
// exponent; "NaN", "inf", "-inf" as such, and negative zero as "0".
std::string shortest_decimal(double value);

// A panel length in millimetres, from 0 to 10 m (NaN refused), as whole
// nanometres rounded half away from zero; else "The panel's {name} must be a
// length from 0 to 10 m, not {value} mm."
std::expected<std::int64_t, FabError> check_length(double mm, std::string_view name);

// Mouse bites as asked for: lengths in millimetres.
struct MouseBites {
  double hole = 0;       // diameter of each hole
  double pitch = 0;      // centre to centre along a tab
  double tab_width = 0;  // width of each tab along the board's edge
  bool operator==(const MouseBites&) const = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<MouseBites>);

// Boards parted along V-score lines: nothing further to say.
struct VScore {
  bool operator==(const VScore&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<VScore>);

// How the boards of a panel come apart; JSON tagged by "kind" ("vScore",
// "mouseBites").
// The alternatives stand in the order of their "kind" names, which is the order
// an unknown kind's error lists them in.
using Separation = std::variant<MouseBites, VScore>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Separation>);

enum class RailSides : std::uint8_t { None, TopBottom, LeftRight, All };
const kv_json::EnumInfo& json_enum(kv_json::Tag<RailSides>);

// The waste strips along a panel's edges; the width means nothing without sides.
struct Rails {
  double width = 0;  // mm
  RailSides sides = RailSides::None;
  bool operator==(const Rails&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Rails>);

// Fiducial dots on the rails; lengths in millimetres.
struct Fiducials {
  double diameter = 0;     // the copper dot
  double opening = 0;      // the mask opening around it
  double inset = 0;        // from the panel's outer edge to the centre
  double from_corner = 0;  // from the panel's corner along the rail
  bool operator==(const Fiducials&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Fiducials>);

struct ToolingHoles {
  double diameter = 0;
  double inset = 0;
  double from_corner = 0;
  bool operator==(const ToolingHoles&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ToolingHoles>);

// Copies of a board in columns and rows, as asked for. JSON keys "columns",
// "rows", "spacing", "rails", "fiducials", "toolingHoles", "separation"; the
// two optional ones written as null when absent.
struct PanelSpec {
  std::uint32_t columns = 1;
  std::uint32_t rows = 1;
  double spacing = 0;  // mm between boards, and between boards and rails
  Rails rails;
  std::optional<Fiducials> fiducials;
  std::optional<ToolingHoles> tooling_holes;
  Separation separation = VScore{};
  bool operator==(const PanelSpec&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PanelSpec>);

// The assembly an order asks for.
struct AssemblyForm {
  std::vector<kv_fabs::Side> sides;
  std::optional<std::string> service;  // a service id of the profile's assembly section
  bool operator==(const AssemblyForm&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<AssemblyForm>);

// The order of a board. JSON keys "process" (profile id "/" process id),
// "options", "quantity" (all three required), "assembly", "stencil",
// "panel", "stackup", "leaveThroughHole"; every key written, absent values
// as null.
struct OrderForm {
  std::string process;
  kv_fabs::Options options;
  std::uint32_t quantity = 0;  // boards, or panels when there is a panel
  std::optional<AssemblyForm> assembly;
  bool stencil = false;
  std::optional<PanelSpec> panel;
  std::optional<std::string> stackup;
  bool leave_through_hole = false;  // the user solders the through-hole parts
  bool operator==(const OrderForm&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OrderForm>);

// One board of a panel. Boards are numbered from the top left along each
// row: number = (row - 1) * columns + column, all 1-based.
struct PanelCopy {
  std::int64_t offset_x = 0;  // nm, added to every board coordinate
  std::int64_t offset_y = 0;
  std::uint32_t number = 1;
  std::uint32_t column = 1;
  std::uint32_t row = 1;
  bool operator==(const PanelCopy&) const = default;
};

// The name of an entry inside one copy: "{name}_{number}" when the panel
// holds two or more copies, else the name unchanged.
std::string copy_name(std::string_view name, const PanelCopy& copy, std::size_t copies);

// Every designator through copy_name, copy by copy in list order.
std::vector<std::string> designators_per_copy(const std::vector<PanelCopy>& copies,
                                              const std::vector<std::string>& designators);

// The mouse bites checked and in nanometres.
struct MouseBiteLayout {
  std::int64_t hole = 0;
  std::int64_t pitch = 0;
  std::int64_t half_tab = 0;       // half the tab width, truncated
  std::int64_t holes_per_tab = 0;  // (tab - hole) / pitch + 1
  std::int64_t bite_offset = 0;    // hole / 6: how far a centre lies off the edge
  bool operator==(const MouseBiteLayout&) const = default;
};

// The three lengths checked in order, then holes of some size, a pitch no
// smaller than a hole and tabs no narrower than one.
std::expected<MouseBiteLayout, FabError> mouse_bite_layout(const MouseBites& bites);

// "{min} to {max} mm", "at least {min} mm", "up to {max} mm", and "at least 0
// mm" with neither, the numbers with up to 2 decimals.
std::string format_length_range(std::optional<double> min, std::optional<double> max);

// The intervals sorted by start, each merged into the one before it when it
// starts at or before that one's end.
std::vector<std::pair<std::int64_t, std::int64_t>> merge_intervals(
    std::vector<std::pair<std::int64_t, std::int64_t>> intervals);

}  // namespace kv_fab
