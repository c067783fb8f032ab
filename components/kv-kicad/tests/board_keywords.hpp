// The keyword check of written KiCad board files: every bare Symbol is one of
// the board and footprint keywords KiCad 10 reads, and every name, net,
// layer, uuid, path and text is a quoted Str. Shared by the writer's tests and
// its fuzz target.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad::testing {

inline const std::set<std::string, std::less<>>& board_keywords() {
  static const std::set<std::string, std::less<>> WORDS{
      "kicad_pcb", "version", "generator", "generator_version", "general", "thickness",
      "legacy_teardrops", "paper", "title_block", "title", "date", "layers", "signal", "user",
      "setup", "stackup", "layer", "type", "color", "material", "epsilon_r", "loss_tangent",
      "copper_finish", "dielectric_constraints", "pad_to_mask_clearance",
      "solder_mask_min_width", "allow_soldermask_bridges_in_footprints", "tenting", "front",
      "back", "aux_axis_origin", "grid_origin", "pcbplotparams", "subtractmaskfromsilk",
      "property", "footprint", "locked", "placed", "uuid", "at", "descr", "tags", "path",
      "sheetname", "sheetfile", "attr", "smd", "through_hole", "board_only",
      "exclude_from_pos_files", "exclude_from_bom", "allow_missing_courtyard", "dnp",
      "allow_soldermask_bridges", "fp_line", "fp_arc", "fp_circle", "fp_rect", "fp_poly",
      "fp_text", "reference", "value", "start", "end", "mid", "center", "stroke", "width",
      "solid", "fill", "pad", "thru_hole", "np_thru_hole", "connect", "circle", "rect", "oval",
      "trapezoid", "roundrect", "custom", "size", "drill", "offset", "roundrect_rratio",
      "chamfer_ratio", "chamfer", "top_left", "top_right", "bottom_left", "bottom_right", "net",
      "pinfunction", "pintype", "unlocked", "hide", "effects", "font", "justify", "left", "right",
      "top", "bottom", "mirror", "gr_line", "gr_arc", "gr_circle", "gr_rect", "gr_poly",
      "gr_text", "segment", "arc", "via", "zone", "name", "hatch", "edge", "priority",
      "connect_pads", "clearance", "min_thickness", "keepout", "tracks", "vias", "pads",
      "copperpour", "footprints", "allowed", "not_allowed", "thermal_gap",
      "thermal_bridge_width", "island_removal_mode", "polygon", "filled_polygon", "pts", "xy",
      "filled_areas_thickness", "group", "members", "embedded_fonts", "yes", "no", "model",
      "scale", "rotate", "xyz", "knockout", "bold", "italic", "face", "radius",
      // footprint files
      "options", "anchor", "outline", "primitives", "solder_mask_margin", "solder_paste_margin",
      "solder_paste_margin_ratio", "net_tie_pad_groups", "duplicate_pad_numbers_are_jumpers",
      "zone_connect", "thermal_bridge_angle", "die_length", "rect_delta", "remove_unused_layers",
      "keep_end_layers", "pad_prop_heatsink", "pad_prop_fiducial_glob", "pad_prop_fiducial_loc",
      "pad_prop_testpoint", "pad_prop_mechanical", "pad_prop_castellated", "opacity", "hatch",
      "solid"};
  return WORDS;
}

// Heads whose atoms are all names, nets, layers, uuids, paths or texts.
inline bool takes_only_texts(std::string_view head) {
  static const std::set<std::string, std::less<>> HEADS{
      "net", "uuid", "name", "path", "sheetname", "sheetfile", "title", "date", "paper",
      "generator", "generator_version", "members", "group", "copper_finish", "color",
      "material", "descr", "tags", "pinfunction", "pintype"};
  return HEADS.contains(head);
}

// Every bare Symbol is a keyword and every name-like atom a Str; the first
// fault found, or none.
inline std::optional<std::string> keyword_fault(const std::string& text) {
  auto tree = parse_sexpr(text);
  if (!tree) return "does not parse: " + tree.error().to_text();
  std::vector<const Sexpr*> stack{&*tree};
  while (!stack.empty()) {
    const Sexpr* node = stack.back();
    stack.pop_back();
    if (!node->is_list()) continue;
    const std::string_view head = node->head();
    for (const Sexpr& item : node->items) {
      if (item.is_list()) {
        stack.push_back(&item);
      } else if (item.kind == Sexpr::Kind::Symbol && !board_keywords().contains(item.text)) {
        return "bare symbol " + item.text + " in (" + std::string(head) + " ...)";
      }
    }
    auto args = node->args();
    if (takes_only_texts(head)) {
      for (const Sexpr& a : args) {
        if (a.is_atom() && a.kind != Sexpr::Kind::Str)
        return "(" + std::string(head) + " ...) holds a non-text";
      }
    }
    const bool pad_property = head == "property" && args.size() == 1;  // (property pad_prop_...)
    if ((head == "layer" || (head == "property" && !pad_property)) &&
        (args.empty() || args[0].kind != Sexpr::Kind::Str))
      return "(" + std::string(head) + " ...) without a text first";
    if (head == "layers") {
      for (const Sexpr& a : args) {
        if (a.is_atom() && a.kind != Sexpr::Kind::Str) return "(layers ...) holds a non-text";
      }
    }
    if (head == "gr_text" || head == "fp_text") {
      bool has_text = false;
      for (const Sexpr& a : args) has_text = has_text || a.kind == Sexpr::Kind::Str;
      if (!has_text) return "a text item without its text";
    }
  }
  return std::nullopt;
}

}  // namespace kv_kicad::testing
