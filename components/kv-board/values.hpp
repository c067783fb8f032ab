// The design's board enumerations as the JSON strings the design format spells them
// with: every writer of these values takes them from here.
#pragma once

#include "kv-json/value.hpp"
#include "kv-model/enums.hpp"

namespace kv_board {

kv_json::Value text_align_value(kv_model::Align align);
kv_json::Value finish_value(kv_model::Finish finish);
kv_json::Value mask_color_value(kv_model::MaskColor colour);
kv_json::Value silk_color_value(kv_model::SilkColor colour);
kv_json::Value zone_connect_value(kv_model::ZoneConnect connect);

}  // namespace kv_board
