#pragma once

// The panel an order makes of its board, as the order page draws it: every length in
// millimetres.

#include <expected>
#include <string>
#include <string_view>

#include "kv-fab/panel.hpp"
#include "kv-json/value.hpp"
#include "order/frame.hpp"

namespace korvane::order {

inline constexpr std::string_view NO_PANEL = "The order doesn't make a panel.";

// "size", "outline" (contours of points), "boards" ({"number", "at"}), "tabs"
// ([x, y, w, h]), "vcuts" ([[x, y], [x, y]]), "fiducials", "tooling", "bites", the
// "bite", "fiducial" and "toolingHole" diameters (null when absent or not finite),
// "warnings".
kv_json::Value panel_preview_value(const kv_fab::Panel& panel);

// The board's panel laid out with the order's panel settings, or the sentence why it
// can't be.
std::expected<kv_json::Value, std::string> panel_preview(const BoardView& view,
                                                         const kv_fab::PanelSpec& spec);

}  // namespace korvane::order
