// The words a schematic written for KiCad 10 may hold: bare words only from
// KiCad 10's schematic keywords, justify words only those KiCad accepts, and
// every user text quoted. Shared by the export tests and the sheet writer's
// fuzz target.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad::testing {

// The KiCad 10 schematic keywords a bare word may be.
inline const std::set<std::string, std::less<>>& schematic_keywords() {
  static const std::set<std::string, std::less<>> words = {"kicad_sch",
                                                           "version",
                                                           "generator",
                                                           "generator_version",
                                                           "uuid",
                                                           "paper",
                                                           "title_block",
                                                           "title",
                                                           "date",
                                                           "rev",
                                                           "company",
                                                           "comment",
                                                           "lib_symbols",
                                                           "symbol",
                                                           "power",
                                                           "global",
                                                           "local",
                                                           "pin_numbers",
                                                           "pin_names",
                                                           "offset",
                                                           "hide",
                                                           "exclude_from_sim",
                                                           "in_bom",
                                                           "on_board",
                                                           "in_pos_files",
                                                           "duplicate_pin_numbers_are_jumpers",
                                                           "embedded_fonts",
                                                           "property",
                                                           "at",
                                                           "effects",
                                                           "font",
                                                           "size",
                                                           "bold",
                                                           "italic",
                                                           "justify",
                                                           "left",
                                                           "right",
                                                           "top",
                                                           "bottom",
                                                           "mirror",
                                                           "x",
                                                           "y",
                                                           "show_name",
                                                           "do_not_autoplace",
                                                           "yes",
                                                           "no",
                                                           "rectangle",
                                                           "start",
                                                           "end",
                                                           "stroke",
                                                           "width",
                                                           "type",
                                                           "default",
                                                           "dash",
                                                           "dot",
                                                           "dash_dot",
                                                           "solid",
                                                           "fill",
                                                           "none",
                                                           "outline",
                                                           "background",
                                                           "color",
                                                           "polyline",
                                                           "pts",
                                                           "xy",
                                                           "circle",
                                                           "center",
                                                           "radius",
                                                           "arc",
                                                           "mid",
                                                           "text",
                                                           "pin",
                                                           "input",
                                                           "output",
                                                           "bidirectional",
                                                           "tri_state",
                                                           "passive",
                                                           "free",
                                                           "unspecified",
                                                           "power_in",
                                                           "power_out",
                                                           "open_collector",
                                                           "open_emitter",
                                                           "no_connect",
                                                           "line",
                                                           "length",
                                                           "name",
                                                           "number",
                                                           "junction",
                                                           "diameter",
                                                           "wire",
                                                           "global_label",
                                                           "shape",
                                                           "fields_autoplaced",
                                                           "lib_id",
                                                           "unit",
                                                           "body_style",
                                                           "dnp",
                                                           "instances",
                                                           "project",
                                                           "path",
                                                           "reference",
                                                           "sheet",
                                                           "page",
                                                           "sheet_instances"};
  return words;
}

// The first fault of a written schematic, or the empty text.
inline std::string schematic_keyword_fault(const Sexpr& root) {
  static const std::set<std::string_view> JUSTIFY = {"left", "right", "top", "bottom", "mirror"};
  static const std::set<std::string_view> QUOTED_FIRST = {
      "property",  "text",    "global_label", "lib_id", "uuid",      "title",
      "reference", "project", "path",         "page",   "generator", "generator_version",
      "paper"};
  std::vector<const Sexpr*> stack{&root};
  while (!stack.empty()) {
    const Sexpr* node = stack.back();
    stack.pop_back();
    if (node->kind == Sexpr::Kind::Symbol && !schematic_keywords().contains(node->text)) {
      return "bare word " + node->text;
    }
    if (!node->is_list()) continue;
    if (node->head() == "justify") {
      for (const Sexpr& word : node->args()) {
        if (!JUSTIFY.contains(word.text)) return "justify word " + word.text;
      }
    }
    if (QUOTED_FIRST.contains(node->head()) && !node->args().empty() &&
        node->head() != "property" && node->args()[0].kind != Sexpr::Kind::Str) {
      return std::string(node->head()) + " text not quoted";
    }
    if (node->head() == "property") {
      const auto args = node->args();
      if (args.size() < 2 || args[0].kind != Sexpr::Kind::Str || args[1].kind != Sexpr::Kind::Str) {
        return "property texts not quoted";
      }
    }
    for (const Sexpr& child : node->items) stack.push_back(&child);
  }
  return "";
}

}  // namespace kv_kicad::testing
