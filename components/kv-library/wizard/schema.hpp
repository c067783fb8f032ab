// The JSON Schema of a part draft, "Korvane part draft, version 1", as the
// assistant is given it: whole (definitions inlined), compact (the detailed
// fields cut to one-line summaries) or one compact field's whole schema, found
// by the path of a problem so that the assistant gets the detail exactly where
// it went wrong.
//
//   kv_json::Value whole = kv_library::part_draft_schema();       // "propose_part" arguments
//   kv_json::Value tool = kv_library::part_draft_tool_schema();   // the design chat's tool
//   auto f = kv_library::part_draft_field_schema("pins[3].levels[0].vil");  // "pins.levels"
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "kv-json/value.hpp"

namespace kv_library {

// The schema's constant text.
std::string_view part_draft_schema_text();

// The fields the compact schema summarises, as dotted paths through the records.
inline constexpr std::array<std::string_view, 17> compact_draft_fields = {"value",
                                                                          "bootloaders",
                                                                          "crystal",
                                                                          "temperature",
                                                                          "ratings",
                                                                          "tvs",
                                                                          "symbol",
                                                                          "sourcing",
                                                                          "lifecycle",
                                                                          "provenance",
                                                                          "pins.pull",
                                                                          "pins.levels",
                                                                          "pins.ledCurrent",
                                                                          "interfaces.address",
                                                                          "interfaces.speed",
                                                                          "packages.symbol",
                                                                          "packages.body"};

kv_json::Value part_draft_schema();
kv_json::Value part_draft_tool_schema();
std::optional<kv_json::Value> part_draft_field_schema(std::string_view path);

// The sub-schema a dotted field path names ("pins.levels": the "levels" member
// of the pin rows), entering an array schema through "items"; nothing when the
// path leads nowhere. The caller may change it in place.
kv_json::Value* schema_at_path(kv_json::Value& schema, std::string_view path);

// The whole schema's piece for the top-level member a problem path names
// ("temperature" for temperature.min), or nothing.
std::optional<kv_json::Value> draft_schema_piece(std::string_view path);

// Removes every "$ref" of the value and merges in the definition it names; a
// member written beside the reference wins over the definition's.
void inline_schema_refs(kv_json::Value& value, const kv_json::Value& definitions);
// The value without object members whose value is null, at every depth; null
// array elements stay.
kv_json::Value without_nulls(kv_json::Value value);

}  // namespace kv_library
