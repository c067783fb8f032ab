// Readers of the layout items a router hands to the design, the inverse of
// `track_value` and `via_value`: plain numbers only, messages without a path, nothing
// trimmed and no range checked. They establish that a value has the item's form.
//
//   auto track = kv_board::track_from_value(std::move(value));   // or the message
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-model/resolve.hpp"

namespace kv_model {
// The record tables behind the readers ("struct Track", "struct Via", "struct TrackArc").
const kv_json::RecordInfo& json_record(kv_json::Tag<ResolvedTrack>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ResolvedVia>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ResolvedTrackArc>);
}  // namespace kv_model

namespace kv_board {

std::expected<kv_model::ResolvedTrack, std::string> track_from_value(kv_json::Value value);
std::expected<kv_model::ResolvedVia, std::string> via_from_value(kv_json::Value value);
std::expected<kv_model::ResolvedTrackArc, std::string> track_arc_from_value(kv_json::Value value);
// One element of a track's "path": [x, y] or {"arc": {"through", "end"}}.
std::expected<kv_model::ResolvedPathPoint, std::string> path_entry_from_value(kv_json::Value value);

// The first n entries of both paths agree in kind and in every coordinate (NaN equals
// nothing).
bool paths_equal(std::span<const kv_model::ResolvedPathPoint> a,
                 std::span<const kv_model::ResolvedPathPoint> b, std::size_t n);

}  // namespace kv_board
