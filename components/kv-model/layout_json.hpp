// The JSON record tables of the routed copper records, for components that read
// tracks and vias one by one (a patch whose bad entries are skipped, not refused
// as a whole):
//
//   auto track = kv_json::from_value_with_path<kv_model::Track>(entry);
//   if (!track) skip(kv_json::error_path_text(track.error().path), track.error().error);
//
// The tables are the design document's own: the same keys, defaults and messages.
#pragma once

#include "kv-json/codec.hpp"
#include "kv-model/layout.hpp"
#include "kv-model/shapes.hpp"

namespace kv_model {

const kv_json::RecordInfo& json_record(kv_json::Tag<TrackArc>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Track>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Via>);

}  // namespace kv_model
