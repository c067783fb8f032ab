// The records every package step shares: a finding of the package's checks
// with its severity and check area, in the JSON form the front end reads.
//
//   PackageFinding f{.message = "The archive holds two files named a.gbr.",
//                    .severity = Severity::Error, .check = PackageCheck::Archive};
//   kv_json::to_json_text(f) ==
//       R"({"severity":"error","check":"archive","file":null,"message":"...","at":null})"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"

namespace kv_fab {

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

}  // namespace kv_fab
