#include "kv-render/tool/schema.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace kv_render {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

Value obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Object o;
  for (const auto& [k, v] : members) o.insert(k, v);
  return Value(std::move(o));
}

Value strings(std::initializer_list<const char*> words) {
  Array a;
  for (const char* w : words) a.emplace_back(w);
  return Value(std::move(a));
}

Value integer(std::int64_t n) {
  return n < 0 ? Value(static_cast<std::int64_t>(n)) : Value(static_cast<std::uint64_t>(n));
}

Value list_of_names(const char* description) {
  return obj({{"type", "array"}, {"items", obj({{"type", "string"}})}, {"description", description}});
}

Value corner() {
  return obj({{"type", "array"}, {"items", obj({{"type", "number"}})}, {"minItems", integer(2)}, {"maxItems", integer(2)}});
}

}  // namespace

Value render_tool_schema() {
  const Value focus = obj({
      {"type", "object"},
      {"minProperties", integer(1)},
      {"maxProperties", integer(1)},
      {"description",
       "Zoom to one thing, with room around it, and outline it. Board: {\"part\": \"U1\"} (designator or path, like "
       "mcu/rp2040), {\"net\": \"GND\"}, {\"finding\": \"<id from the report>\"} or {\"region\": {\"min\": [x, y], "
       "\"max\": [x, y]}} in board mm (origin at the board's center, +Y up). Schematic: {\"part\": \u2026}, "
       "{\"block\": \"mcu\"} (a block's id or title), {\"net\": \u2026} or {\"region\": \u2026} in schematic mm (from "
       "the first sheet's top-left corner, +Y down, as `schematic.at` uses). 3D: {\"part\": \u2026}."},
      {"properties",
       obj({{"part", obj({{"type", "string"}})},
            {"net", obj({{"type", "string"}})},
            {"finding", obj({{"type", "string"}})},
            {"block", obj({{"type", "string"}})},
            {"region", obj({{"type", "object"},
                            {"properties", obj({{"min", corner()}, {"max", corner()}})},
                            {"required", strings({"min", "max"})},
                            {"additionalProperties", false}})}})},
      {"additionalProperties", false},
  });
  const Value properties = obj({
      {"view", obj({{"type", "string"},
                    {"enum", strings({"schematic", "board", "3d"})},
                    {"description", "What to draw: the schematic, the board seen from one side, or the board in 3D."}})},
      {"width", obj({{"type", "integer"},
                     {"minimum", integer(320)},
                     {"maximum", integer(1600)},
                     {"description",
                      "Picture width in pixels. Default: 800 for board and 3D views; schematic pictures are sized so "
                      "their text reads, up to 1600 \u00d7 1200."}})},
      {"height", obj({{"type", "integer"},
                      {"minimum", integer(240)},
                      {"maximum", integer(1200)},
                      {"description",
                       "Picture height in pixels. Default: 600 for board and 3D views (with only `width` given, 3:4 "
                       "of it)."}})},
      {"focus", focus},
      {"side", obj({{"type", "string"},
                    {"enum", strings({"top", "bottom"})},
                    {"description",
                     "Board: the side seen (default top). The bottom is seen from below, so it's mirrored left to "
                     "right (+X points left); the legend says so."}})},
      {"layers", list_of_names("Board: the layers to draw (default all): all, copper, F.Cu, B.Cu, In1.Cu, In2.Cu, "
                               "inner, silkscreen, mask, paste, fab, courtyards, outline. Silkscreen, mask, paste, fab "
                               "and courtyards are the seen side's.")},
      {"style", obj({{"type", "string"},
                     {"enum", strings({"fab", "diagram"})},
                     {"description",
                      "Board: \"fab\" (default) draws the board as made, in its mask, silkscreen and finish colors; "
                      "\"diagram\" draws each copper layer in its own strong color on a white board, easier for "
                      "reading copper, clearances and connections."}})},
      {"ratsnest", obj({{"type", "boolean"},
                        {"description",
                         "Board: draw the connections still to route as bright lines between the pads they should "
                         "join."}})},
      {"nets", list_of_names("Board: nets to highlight in their layers' colors; everything else is dimmed (with "
                             "`ratsnest`, only their connections are drawn). The legend gives each one's track length; "
                             "for two nets (a differential pair), their difference and how much of them runs side by "
                             "side at the pair's gap.")},
      {"parts", list_of_names("Board and 3D: parts to outline in magenta, by designator (U1) or path (mcu/rp2040).")},
      {"markers", obj({{"type", "boolean"},
                       {"description",
                        "Board: mark the checks' findings that lie in view with numbered badges (red errors, orange "
                        "warnings, blue notes); the reply lists each number with its finding's id and text."}})},
      {"designators", obj({{"type", "boolean"},
                           {"description",
                            "Board: tag parts with their designators where the silkscreen doesn't show them legibly "
                            "(default true)."}})},
      {"sheet", obj({{"type", "integer"},
                     {"minimum", integer(1)},
                     {"description",
                      "Schematic: the sheet to draw (default: the one holding the focus or the highlighted items, "
                      "else 1)."}})},
      {"highlight", list_of_names("Schematic: parts (designator or path), blocks (id or title) or nets to highlight "
                                  "in magenta; everything else is drawn lighter.")},
      {"direction", obj({{"type", "string"},
                         {"enum", strings({"top", "bottom", "front", "back", "left", "right", "iso"})},
                         {"description",
                          "3D: a standard direction (default iso, from the front right above). Front looks toward +Y "
                          "at the board's lower edge; bottom shows the board turned over left to right, as the board "
                          "view's bottom does."}})},
      {"azimuth", obj({{"type", "number"},
                       {"description",
                        "3D, instead of `direction`: degrees around from the front toward the right side (0 front, 90 "
                        "right, 180 back, 270 left)."}})},
      {"elevation", obj({{"type", "number"},
                         {"minimum", integer(-90)},
                         {"maximum", integer(90)},
                         {"description", "3D, with `azimuth`: degrees above the horizon (90 looks straight down)."}})},
      {"saved", obj({{"type", "boolean"},
                     {"description", "Draw the design as saved before this turn instead of the draft."}})},
  });
  return obj({{"type", "object"},
              {"additionalProperties", false},
              {"required", strings({"view"})},
              {"properties", properties}});
}

}  // namespace kv_render
