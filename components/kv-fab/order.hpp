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
#include <vector>

#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"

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
