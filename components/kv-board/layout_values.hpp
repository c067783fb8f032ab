// The design's layout records that a built board keeps, written back as the JSON values
// of the design document (keys in the records' order, defaults left out), for the fixes
// that replace one layout entry with a corrected copy. Numbers that are not finite are
// written as null; nothing here fails.
//
//   kv_json::Value v = track_value(board.design_tracks[0]);
//   v.object().insert("width", kv_json::Value(0.25));   // the key keeps its place
#pragma once

#include <span>

#include "kv-json/value.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board {

kv_json::Value track_value(const kv_model::ResolvedTrack& track);
kv_json::Value via_value(const kv_model::ResolvedVia& via);
kv_json::Value zone_value(const kv_model::ResolvedZone& zone);
kv_json::Value graphic_value(const kv_model::ResolvedGraphic& graphic);

// The members.
kv_json::Value point_value(const kv_model::ResolvedXy& p);
kv_json::Value track_arc_value(const kv_model::ResolvedTrackArc& arc);
kv_json::Value arc_value(const kv_model::ResolvedArc& arc);
kv_json::Value thermal_value(const kv_model::ResolvedThermal& thermal);
kv_json::Value area_value(const kv_model::ResolvedArea& area);
// A point as [x, y]; an arc as {"arc": record}.
kv_json::Value path_step_value(const kv_model::ResolvedPathPoint& step);
kv_json::Value path_step_value(const kv_model::ResolvedOutlinePoint& step);
kv_json::Value path_value(std::span<const kv_model::ResolvedPathPoint> steps);
kv_json::Value path_value(std::span<const kv_model::ResolvedOutlinePoint> steps);

}  // namespace kv_board
