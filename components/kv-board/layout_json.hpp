// Layout records written back as JSON values, in the design document's key names, key
// order and value forms, with default members left out: the design-rule check's fixes put
// a corrected copy of a record into a change record.
#pragma once

#include "kv-json/value.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board {

kv_json::Value zone_json(const kv_model::ResolvedZone& zone);
kv_json::Value graphic_json(const kv_model::ResolvedGraphic& graphic);

}  // namespace kv_board
