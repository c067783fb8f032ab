#include "kv-board/values.hpp"

namespace kv_board {

// The design reader's own word lists, so the two can never drift apart.
kv_json::Value text_align_value(kv_model::Align align) {
  return kv_json::Value(kv_model::spelling(align));
}
kv_json::Value finish_value(kv_model::Finish finish) {
  return kv_json::Value(kv_model::spelling(finish));
}
kv_json::Value mask_color_value(kv_model::MaskColor colour) {
  return kv_json::Value(kv_model::spelling(colour));
}
kv_json::Value silk_color_value(kv_model::SilkColor colour) {
  return kv_json::Value(kv_model::spelling(colour));
}
kv_json::Value zone_connect_value(kv_model::ZoneConnect connect) {
  return kv_json::Value(kv_model::spelling(connect));
}

}  // namespace kv_board
