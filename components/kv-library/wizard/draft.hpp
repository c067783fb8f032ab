// Part drafts: a library part in the making, as the assistant proposes it from
// a datasheet or as the wizard opens a saved part for editing. Every member may
// be missing while the draft is worked on; the draft checks decide later what
// keeps it from being saved.
//
//   auto draft = kv_library::parse_draft(value);        // DraftPart, or one Issue
//   kv_library::DraftPart d = kv_library::draft_from_part(part);
//   std::optional<Pin> pin = kv_library::pin_from_draft_pin(row);  // none: incomplete row
//
// Drafts are read from a parsed JSON value only, whose parser already kept the
// later of two equal keys; so a repeated key gives the later value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"
#include "kv-library/part.hpp"

namespace kv_library {

struct DraftDatasheet {
  std::optional<std::string> title;
  std::optional<std::string> revision;
  std::optional<std::string> url;
  std::optional<std::string> file;
  std::optional<std::string> sha256;
  std::vector<std::uint32_t> pages;
  std::optional<std::string> sections;
  friend bool operator==(const DraftDatasheet&, const DraftDatasheet&) = default;
};

struct DraftPackage {
  std::optional<std::string> name;
  std::vector<std::string> aliases;
  std::optional<std::string> description;  // the package in the datasheet's words
  std::optional<FootprintGenerator> footprint;
  std::optional<Body> body;
  std::optional<SymbolSpec> symbol;
  std::optional<std::uint32_t> page;
  friend bool operator==(const DraftPackage&, const DraftPackage&) = default;
};

struct DraftPin {
  std::optional<std::string> number;
  std::optional<std::string> name;
  std::optional<ElectricalType> type;
  std::vector<std::string> aliases;
  bool active_low = false;
  std::vector<PinFunction> functions;
  std::optional<std::string> group;
  std::optional<std::string> description;
  std::optional<Pull> pull;
  std::vector<LogicLevels> levels;
  std::optional<Range> led_current;
  std::optional<double> confidence;  // 0 (a guess) to 1 (certain)
  std::optional<std::uint32_t> page;
  friend bool operator==(const DraftPin&, const DraftPin&) = default;
};

struct DraftPart {
  std::optional<std::uint32_t> version;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<Category> category;
  std::vector<std::string> keywords;
  std::optional<std::string> manufacturer;
  std::vector<std::string> mpns;
  std::optional<std::string> reference;
  std::optional<ValueSpec> value;
  std::vector<DraftPin> pins;
  std::optional<ElectricalType> pins_from_footprint;
  std::vector<PartInterface> interfaces;
  std::vector<Bootloader> bootloaders;
  std::vector<PowerSpec> power;
  std::vector<Limit> absolute_maximum;
  std::vector<Check> checks;
  std::optional<CrystalSpec> crystal;
  std::vector<DraftPackage> packages;
  std::optional<std::string> default_package;
  std::vector<Thermal> thermal;
  std::optional<Range> temperature;
  std::optional<Ratings> ratings;
  std::vector<Tvs> tvs;
  std::optional<SymbolSpec> symbol;
  std::optional<Sourcing> sourcing;
  std::optional<Lifecycle> lifecycle;
  std::optional<DraftDatasheet> datasheet;
  std::optional<Provenance> provenance;
  std::vector<std::string> notes;

  // Reads a draft from a parsed value, naming the place of a refused value.
  static kv_json::PathReadResult<DraftPart> read_with_path(const kv_json::Value& value);
  kv_json::Value to_value() const;

  friend bool operator==(const DraftPart&, const DraftPart&) = default;
};

// One edit that mends a problem: the value to put at the path.
struct Edit {
  std::string path;
  kv_json::Value value;
  friend bool operator==(const Edit&, const Edit&) = default;
};

// One problem of a draft: the member it names (empty: the whole draft), a
// sentence, the edits that mend it and, for some members, their schema.
struct Issue {
  Severity severity = Severity::error;
  std::string code;
  std::string path;
  std::string message;
  std::vector<Edit> fix;
  std::optional<kv_json::Value> schema;

  // `Issue::new` of the wizard's records (a C++ keyword): no fix, no schema.
  static Issue make(Severity severity, std::string code, std::string path, std::string message);
  // The issue with the draft schema's piece for the top-level member its path
  // names ("power" for power[2].pins[0]), or without a schema when none.
  Issue with_schema() const;

  friend bool operator==(const Issue&, const Issue&) = default;
};

// The part's packages as draft packages, in order: name, aliases, footprint,
// body and symbol copied; no description or page.
std::vector<DraftPackage> draft_packages(const std::vector<Package>& packages);

DraftPin draft_pin_from_pin(const Pin& pin);
// None when the row lacks its number, its name or its type.
std::optional<Pin> pin_from_draft_pin(const DraftPin& pin);

// A saved part opened for editing: the first citation becomes the datasheet,
// the others stay as provenance sources; nothing of the verification is kept.
DraftPart draft_from_part(const Part& part);

// The draft, or the one "parse" issue at the member that failed, carrying
// that member's schema where the schema details it.
std::expected<DraftPart, Issue> parse_draft(const kv_json::Value& value);

const kv_json::RecordInfo& json_record(kv_json::Tag<DraftDatasheet>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DraftPackage>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DraftPin>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DraftPart>);
// {"path", "value"} and {"severity", "code", "path", "message", "fix"?, "schema"?}: "fix"
// is left out when empty, "schema" when none is held.
const kv_json::RecordInfo& json_record(kv_json::Tag<Edit>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Issue>);

}  // namespace kv_library

// Read from a parsed value (a library file, a draft), a bad number inside a point
// or triple is reported at the point, not at its index.
template <>
inline constexpr bool kv_json::unindexed_points<kv_library::DraftPart> = true;
