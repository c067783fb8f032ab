// The arguments of the routing commands: the zone stitching request of
// "stitch_vias", the via size inside it, and the interactive router's
// posture. Each reads its object form and, where it has one, its array form.
//
//   from_value<kv_interactive::Stitch>(parse(R"(["GND", 1.5])"))   // no area, no via
//   read_posture(parse(R"({"straightFirst": null})"))
#pragma once

#include "kv-interactive/session.hpp"
#include "kv-interactive/stitch.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/error.hpp"
#include "kv-json/record.hpp"
#include "kv-json/value.hpp"

namespace kv_interactive {

// {"drill", "diameter"}, or the two values in that order.
const kv_json::RecordInfo& json_record(kv_json::Tag<ViaSizeMm>);
// {"zone", "pitch", "area", "via", "stagger"}: the array form in that order.
const kv_json::RecordInfo& json_record(kv_json::Tag<Stitch>);
// "walkaround", "shove", "ignore".
const kv_json::EnumInfo& json_enum(kv_json::Tag<Mode>);
// "diagonalFirst", "straightFirst".
const kv_json::EnumInfo& json_enum(kv_json::Tag<Posture>);

}  // namespace kv_interactive

namespace korvane {

// A posture from a string or a one-key object whose value is null.
kv_json::ReadResult<kv_interactive::Posture> read_posture(const kv_json::Value& value);

}  // namespace korvane
