#include "kv-kicad/export/project.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <system_error>
#include <unordered_map>
#include <array>

#include "kv-board/artwork.hpp"
#include "kv-board/copper.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/order.hpp"
#include "kv-kicad/uuid.hpp"
#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/export/library.hpp"
#include "kv-kicad/export/sheet.hpp"
#include "kv-kicad/import/names.hpp"

namespace kv_kicad {

namespace {

constexpr std::string_view MODEL_DIR = "${KICAD10_3DMODEL_DIR}";

bool is_model_variable(std::string_view name) {
  if (name == "KISYS3DMOD") return true;
  constexpr std::string_view HEAD = "KICAD", TAIL = "_3DMODEL_DIR";
  if (!name.starts_with(HEAD) || !name.ends_with(TAIL) || name.size() < HEAD.size() + TAIL.size())
    return false;
  const std::string_view digits = name.substr(HEAD.size(), name.size() - HEAD.size() - TAIL.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ends_with_wrl(std::string_view rest) {
  if (rest.size() < 4) return false;
  const std::string_view tail = rest.substr(rest.size() - 4);
  constexpr std::string_view WRL = ".wrl";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != WRL[i]) return false;
  }
  return true;
}

// A relative path that stays inside its folder: no root, no "..".
bool stays_inside(const std::filesystem::path& relative) {
  if (relative.has_root_name() || relative.has_root_directory()) return false;
  for (const auto& part : relative.lexically_normal()) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) value = 0;
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buffer, end);
}

std::string kicad_design_rules_text(const kv_board::BuiltBoard* board) {
  std::string text = "(version 1)\n";
  if (!board || board->minimum.hole_to_hole <= board->minimum.via_to_via) return text;
  text += "(rule \"Hole to hole\"\n\t(condition \"A.Type != 'Via' || B.Type != 'Via'\")\n"
          "\t(constraint hole_to_hole (min " +
          plain_decimal(kicad_mm(board->minimum.hole_to_hole)) + "mm)))\n";
  return text;
}

std::optional<std::string> export_model_path(std::string_view path,
                                             const std::optional<std::filesystem::path>& library,
                                             std::vector<ModelCopy>& copies,
                                             std::vector<KicadNote>& notes) {
  if (path.size() >= 2 && (path.starts_with("${") || path.starts_with("$("))) {
    const char close = path[1] == '{' ? '}' : ')';
    const std::size_t end = path.find(close, 2);
    if (end == std::string_view::npos) return std::string(path);
    if (!is_model_variable(path.substr(2, end - 2))) return std::string(path);
    const std::string_view rest = path.substr(end + 1);
    if (ends_with_wrl(rest)) {
      return std::string(MODEL_DIR) + std::string(rest.substr(0, rest.size() - 4)) + ".step";
    }
    return std::string(MODEL_DIR) + std::string(rest);
  }
  const std::filesystem::path relative{std::string(path)};
  if (relative.is_absolute()) return std::string(path);
  if (library && stays_inside(relative)) {
    const std::filesystem::path joined = *library / relative;
    std::error_code error;
    if (std::filesystem::is_regular_file(joined, error)) {
      const auto normal = joined.lexically_normal();
      for (const ModelCopy& copy : copies) {
        if (copy.source.lexically_normal() == normal) return "${KIPRJMOD}/3d/" + copy.name;
      }
      const std::string base =
          joined.has_filename() ? file_label(joined) : std::string("model.step");
      std::string name = base;
      auto taken = [&](const std::string& candidate) {
        return std::any_of(copies.begin(), copies.end(),
                           [&](const ModelCopy& copy) { return copy.name == candidate; });
      };
      for (std::size_t n = 2; taken(name); ++n) name = std::to_string(n) + "-" + base;
      copies.push_back({joined, name});
      return "${KIPRJMOD}/3d/" + name;
    }
  }
  push_info_note(notes, "the 3D model " + std::string(path) +
                            " isn't in the library folder, so its footprint has no model");
  return std::nullopt;
}

}  // namespace kv_kicad

// ---- the project footprint library ------------------------------------------

namespace kv_kicad {

namespace {

constexpr double PASTE_HOLE_CLEARANCE_MM = 0.15;

std::uint8_t pin_type_code(kv_library::ElectricalType type) {
  using T = kv_library::ElectricalType;
  switch (type) {
    case T::input: return 0;
    case T::output: return 1;
    case T::bidirectional: return 2;
    case T::tri_state: return 3;
    case T::passive: return 4;
    case T::power_in: return 7;
    case T::power_out: return 8;
    case T::open_collector: return 9;
    case T::open_emitter: return 10;
    case T::no_connect: return 11;
    case T::unspecified: return 6;
  }
  return 6;
}

double grid_mm(double mm) { return kv_library::snap_mm(mm); }

struct PasteWindow {
  std::size_t pad = 0;
  kv_geom::PolygonSet opening;
};

// For each placed part: its pads' paste openings kept clear of the holes, in
// the part's own footprint frame.
std::map<std::string, std::vector<PasteWindow>> paste_window_map(const kv_board::BuiltBoard& board) {
  std::map<std::string, std::vector<PasteWindow>> out;
  const kv_board::CopperTree holes = kv_board::board_hole_index(board);
  for (const auto& part : board.parts) {
    if (!part.placed) continue;
    const kv_geom::Transform back = part.transform.inverse();
    for (std::size_t p = part.pads.begin; p < part.pads.end && p < board.pads.size(); ++p) {
      auto opening = kv_board::paste_around_holes(board, holes, p);
      if (!opening || !*opening) continue;
      out[part.id].push_back({board.pads[p].index, back.apply_polygons(**opening)});
    }
  }
  return out;
}

}  // namespace

std::string_view kicad_pin_type_name(std::uint8_t code) {
  constexpr std::array<std::string_view, 12> NAMES{
      "input",       "output", "bidirectional",  "tri_state",      "passive",      "free",
      "unspecified", "power_in", "power_out", "open_collector", "open_emitter", "no_connect"};
  return code < NAMES.size() ? NAMES[code] : "unspecified";
}

std::vector<kv_geom::Coord> cut_heights_for_holes(std::span<const kv_geom::Polygon> polygons) {
  std::vector<kv_geom::Coord> heights;
  for (const auto& polygon : polygons) {
    for (const auto& hole : polygon.holes) {
      if (auto box = hole.bounds()) {
        heights.push_back(kv_geom::Coord((__int128(box->min_y) + box->max_y) / 2));
      }
    }
  }
  return heights;
}

std::vector<kv_geom::Contour> paste_window_pieces(const kv_geom::PolygonSet& opening) {
  using kv_geom::Coord;
  std::vector<kv_geom::Contour> uncut;
  for (const auto& polygon : opening.polygons) uncut.push_back(polygon.outer);
  const auto bounds = opening.bounds();
  if (!bounds) return uncut;
  // Only the holes decide the cuts: a pad's paste is split where a hole forces it.
  std::vector<Coord> heights = cut_heights_for_holes(opening.polygons);
  if (heights.empty()) return uncut;
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  std::vector<Coord> cuts{bounds->min_y - 1};
  cuts.insert(cuts.end(), heights.begin(), heights.end());
  cuts.push_back(bounds->max_y + 1);
  std::vector<kv_geom::Contour> pieces;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const Coord x0 = bounds->min_x - 1, x1 = bounds->max_x + 1, y0 = cuts[i], y1 = cuts[i + 1];
    kv_geom::Polygon slab;
    slab.outer.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    auto part = kv_geom::intersection(opening, kv_geom::PolygonSet::from_polygon(slab));
    if (!part) return uncut;
    for (const auto& polygon : part->polygons) {
      if (!polygon.holes.empty()) return uncut;
      pieces.push_back(polygon.outer);
    }
  }
  return pieces;
}

std::vector<kv_library::Pad> paste_window_pads(std::span<const kv_geom::Contour> pieces,
                                               const std::vector<kv_library::Layer>& layers) {
  std::vector<kv_library::Pad> pads;
  for (const auto& piece : pieces) {
    std::vector<kv_library::Point> points;
    for (const auto& p : piece.points) {
      const kv_library::Point q{grid_mm(double(p.x) / 1e6), grid_mm(double(p.y) / 1e6)};
      if (points.empty() || points.back() != q) points.push_back(q);
    }
    while (points.size() > 1 && points.back() == points.front()) points.pop_back();
    if (points.size() < 3) continue;
    double min_x = points[0][0], max_x = min_x, min_y = points[0][1], max_y = min_y;
    for (const auto& p : points) {
      min_x = std::min(min_x, p[0]);
      max_x = std::max(max_x, p[0]);
      min_y = std::min(min_y, p[1]);
      max_y = std::max(max_y, p[1]);
    }
    kv_library::Pad pad;
    pad.type = kv_library::PadType::smd;
    pad.shape = kv_library::PadShape::custom;
    pad.at = {grid_mm((min_x + max_x) / 2), grid_mm((min_y + max_y) / 2)};
    pad.size = {grid_mm(max_x - min_x), grid_mm(max_y - min_y)};
    pad.layers = layers;
    for (const auto& p : points) pad.polygon.push_back({grid_mm(p[0] - pad.at[0]), grid_mm(p[1] - pad.at[1])});
    pads.push_back(std::move(pad));
  }
  return pads;
}

ProjectFootprints build_project_library(const ProjectLibraryInput& input,
                                        std::vector<KicadNote>& notes) {
  ProjectFootprints out;
  std::map<std::string, std::vector<PasteWindow>> windows;
  if (input.board) windows = paste_window_map(*input.board);
  std::unordered_map<std::string, std::size_t> by_text;
  std::set<std::string, std::less<>> used;
  std::vector<std::string> missing, windowed;

  for (const kv_circuit::Component& component : input.components) {
    const kv_library::LibraryPart* part = input.library.part(component.part);
    const kv_library::Resolved* resolved = nullptr;
    if (part) {
      auto r = part->resolved(component.package ? std::optional<std::string_view>(*component.package)
                                                : std::nullopt);
      if (r) resolved = *r;
    }
    if (!resolved) missing.push_back(component.designator);

    ProjectSymbol symbol;
    symbol.designator = component.designator;
    symbol.name = part ? part->part.name : component.title.value_or(component.part);
    symbol.value = component.value ? *component.value
                                   : component.title ? *component.title : symbol.name;
    if (part) {
      symbol.reference_prefix = part->part.reference;
    } else {
      const auto digit = component.designator.find_first_of("0123456789");
      symbol.reference_prefix = component.designator.substr(0, digit);
    }
    symbol.fields = {{"Datasheet", part ? part->part.datasheet.value_or("") : ""},
                     {"Description", part ? part->part.description : ""}};
    const auto& sourcing = component.sourcing;
    for (const auto& [name, value] : {std::pair{"MPN", &sourcing.mpn},
                                      std::pair{"Manufacturer", &sourcing.manufacturer},
                                      std::pair{"LCSC", &sourcing.lcsc}}) {
      if (*value && !kv_model::trim_white_space(**value).empty()) symbol.fields.emplace_back(name, **value);
    }
    symbol.dnp = component.dnp;

    if (resolved) {
      const auto own = windows.find(component.path);
      kv_library::Footprint footprint = resolved->footprint;
      if (own != windows.end()) {
        windowed.push_back(component.designator);
        for (const PasteWindow& window : own->second) {
          if (window.pad >= footprint.pads.size()) continue;
          kv_library::Pad& pad = footprint.pads[window.pad];
          std::vector<kv_library::Layer> paste;
          for (auto layer : pad.layers) {
            if (layer == kv_library::Layer::f_paste || layer == kv_library::Layer::b_paste)
              paste.push_back(layer);
          }
          if (paste.empty()) continue;
          std::erase_if(pad.layers, [](kv_library::Layer l) {
            return l == kv_library::Layer::f_paste || l == kv_library::Layer::b_paste;
          });
          pad.paste_margin.reset();
          pad.paste_ratio.reset();
          const auto pieces = paste_window_pieces(window.opening);
          for (auto& window_pad : paste_window_pads(pieces, paste)) {
            footprint.pads.push_back(std::move(window_pad));
          }
        }
      }
      KicadFootprint kicad = export_kicad_footprint(footprint, part->part.provenance.notes);
      if (own != windows.end()) {
        std::string name = kicad.name + "_";
        push_safe_name(name, component.designator);
        kicad.name = name;
      }
      std::vector<KicadModel> models;
      for (KicadModel& model : kicad.models) {
        if (auto path = export_model_path(model.path, input.library_folder, out.model_copies, notes)) {
          model.path = *path;
          models.push_back(std::move(model));
        }
      }
      kicad.models = std::move(models);
      const std::string text = write_kicad_footprint(kicad).to_text();
      std::size_t index = 0;
      if (auto same = by_text.find(text); same != by_text.end()) {
        index = same->second;
      } else {
        std::string name = kicad.name;
        for (std::size_t n = 2; used.contains(name); ++n) name = kicad.name + "_" + std::to_string(n);
        for (KicadProperty& property : kicad.properties) {
          if (property.name == "Value") {
            property.value = name;
            break;
          }
        }
        kicad.name = name;
        used.insert(name);
        index = out.footprints.size();
        by_text.emplace(text, index);
        out.footprints.push_back(std::move(kicad));
      }
      symbol.footprint = input.nickname + ":" + out.footprints[index].name;
      symbol.footprint_index = index;
      for (const auto& pin : resolved->symbol.pins) {
        if (pin.active_low) symbol.active_low.insert(pin.number);
        if (pin.stacked) symbol.stacked.insert(pin.number);
      }
      symbol.in_bom = !resolved->footprint.attributes.exclude_from_bom;
      symbol.in_position_files = !resolved->footprint.attributes.exclude_from_position;
    }
    for (const auto& pin : component.pins) {
      const std::uint8_t code = pin_type_code(pin.type);
      symbol.pins.insert_or_assign(
          pin.number, ProjectSymbolPin{pin.name, code, pin.nc || (!pin.net && code != 11)});
    }
    out.symbols.insert_or_assign(component.path, std::move(symbol));
  }

  if (!missing.empty()) {
    std::string list;
    for (const auto& d : missing) list += (list.empty() ? "" : ", ") + d;
    push_warning_note(notes, list + " aren't in the library, so they have symbols but no footprints");
  }
  if (!windowed.empty()) {
    if (windowed.size() > 1) std::sort(windowed.begin(), windowed.end());
    std::string list;
    for (const auto& d : windowed) list += (list.empty() ? "" : ", ") + d;
    const bool one = windowed.size() == 1;
    push_info_note(notes, "the paste of " + list + " keeps " + plain_decimal(PASTE_HOLE_CLEARANCE_MM) +
                              " mm off the holes under " + (one ? "it" : "them") +
                              ", as Korvane's stencil does: KiCad can't cut a pad's paste, so " +
                              (one ? "it has" : "each has") +
                              " a footprint of its own in the project library with its paste in "
                              "windows");
  }
  return out;
}

ProjectLibrary board_project_library(const ProjectFootprints& footprints) {
  ProjectLibrary out;
  out.footprints = footprints.footprints;
  for (const auto& [path, symbol] : footprints.symbols) {
    ProjectPart part;
    part.reference = symbol.designator;
    part.value = symbol.value;
    if (symbol.footprint && symbol.footprint_index) {
      part.footprint = ProjectFootprintRef{*symbol.footprint, *symbol.footprint_index};
    }
    for (const auto& field : symbol.fields) {
      if (field.first != "Datasheet" && field.first != "Description") part.fields.push_back(field);
    }
    for (const auto& [number, pin] : symbol.pins) {
      part.pins[number] = ProjectPin{pin.name.empty() ? std::nullopt : std::optional(pin.name),
                                     std::string(kicad_pin_type_name(pin.type)), pin.unconnected};
    }
    part.dnp = symbol.dnp;
    out.parts.emplace(path, std::move(part));
  }
  return out;
}

}  // namespace kv_kicad

// ---- the project settings ---------------------------------------------------------

namespace kv_kicad {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

struct SettingsClass {
  std::string name;
  double clearance = 0;
  double track_width = 0;
  double via_diameter = 0;
  double via_drill = 0;
  std::optional<std::pair<double, double>> pair;  // width, gap
};

Value object_of(std::initializer_list<std::pair<const char*, Value>> members) {
  Object o;
  for (const auto& [key, value] : members) o.insert(key, value);
  return Value(std::move(o));
}

Value empty_array() { return Value(Array{}); }
Value empty_object() { return Value(Object{}); }

}  // namespace

kv_json::Value kicad_project_settings(std::string_view project_name,
                                      const kv_board::BuiltBoard* board,
                                      const std::map<std::string, std::string, std::less<>>& net_names,
                                      const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::vector<SettingsClass> classes;
  if (board) {
    std::set<std::string, std::less<>> used;
    for (const auto& c : board->classes) {
      const std::string base = c.name == "default" ? "Default" : c.name;
      std::string name = base;
      for (std::size_t n = 2; used.contains(name); ++n) name = base + "_" + std::to_string(n);
      used.insert(name);
      SettingsClass s{name, kicad_mm(c.clearance.value_or(board->minimum.clearance)),
                      kicad_mm(c.width), kicad_mm(c.via_diameter), kicad_mm(c.via_drill), std::nullopt};
      if (c.pair) s.pair = std::pair{kicad_mm(c.pair->width), kicad_mm(c.pair->gap)};
      classes.push_back(std::move(s));
    }
  } else {
    classes.push_back({"Default", 0.2, 0.25, 0.6, 0.3, std::nullopt});
  }

  Array class_entries;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const SettingsClass& c = classes[i];
    const std::int64_t priority = i == 0 ? 2147483647 : std::int64_t(i) - 1;
    class_entries.push_back(object_of({
        {"bus_width", Value(12u)},
        {"clearance", Value(c.clearance)},
        {"diff_pair_gap", Value(c.pair ? c.pair->second : 0.25)},
        {"diff_pair_via_gap", Value(0.25)},
        {"diff_pair_width", Value(c.pair ? c.pair->first : c.track_width)},
        {"line_style", Value(0u)},
        {"microvia_diameter", Value(0.3)},
        {"microvia_drill", Value(0.1)},
        {"name", Value(c.name)},
        {"pcb_color", Value("rgba(0, 0, 0, 0.000)")},
        {"priority", Value(priority)},
        {"schematic_color", Value("rgba(0, 0, 0, 0.000)")},
        {"track_width", Value(c.track_width)},
        {"via_diameter", Value(c.via_diameter)},
        {"via_drill", Value(c.via_drill)},
        {"wire_width", Value(6u)},
    }));
  }

  Object assignments;
  if (board) {
    for (const auto& net : board->nets) {
      if (net.net_class == 0 || net.net_class >= classes.size()) continue;
      assignments.insert(kicad_net_name(net_names, net.name),
                         Value(Array{Value(classes[net.net_class].name)}));
    }
  }

  std::vector<double> widths;
  std::vector<ViaDimension> vias;
  for (const auto& c : classes) {
    widths.push_back(c.track_width);
    vias.push_back({c.via_diameter, c.via_drill});
  }
  Array track_widths{Value(0.0)};
  for (double w : sorted_track_widths(widths)) track_widths.push_back(Value(w));
  Array via_dimensions{via_size_entry(0.0, 0.0)};
  for (const auto& v : sorted_via_dimensions(vias)) via_dimensions.push_back(via_size_entry(v.diameter, v.drill));

  Object rules;
  if (board) {
    const auto& m = board->minimum;
    rules.insert("max_error", Value(0.005));
    rules.insert("min_clearance", Value(kicad_mm(m.clearance)));
    rules.insert("min_connection", Value(0.0));
    rules.insert("min_copper_edge_clearance", Value(kicad_mm(m.edge_clearance)));
    rules.insert("min_groove_width", Value(0.0));
    rules.insert("min_hole_clearance", Value(kicad_mm(m.hole_clearance)));
    rules.insert("min_hole_to_hole", Value(kicad_mm(std::min(m.hole_to_hole, m.via_to_via))));
    rules.insert("min_microvia_diameter", Value(0.2));
    rules.insert("min_microvia_drill", Value(0.1));
    rules.insert("min_resolved_spokes", Value(2u));
    rules.insert("min_silk_clearance", Value(0.0));
    rules.insert("min_text_height", Value(kicad_mm(m.silk_text_height)));
    rules.insert("min_text_thickness", Value(kicad_mm(m.silk_width)));
    rules.insert("min_through_hole_diameter", Value(kicad_mm(std::min(m.via_drill, m.drill))));
    rules.insert("min_track_width", Value(kicad_mm(m.track_width)));
    rules.insert("min_via_annular_width", Value(kicad_mm(m.via_annular_ring)));
    rules.insert("min_via_diameter", Value(kicad_mm(m.via_diameter)));
    rules.insert("solder_mask_to_copper_clearance", Value(0.0));
    rules.insert("use_height_for_length_calcs", Value(true));
  }

  Value design_settings = object_of({
      {"defaults", object_of({{"board_outline_line_width", Value(0.05)},
                              {"copper_line_width", Value(0.2)},
                              {"copper_text_size_h", Value(1.5)},
                              {"copper_text_size_v", Value(1.5)},
                              {"copper_text_thickness", Value(0.3)},
                              {"silk_line_width", Value(0.15)},
                              {"silk_text_size_h", Value(1.0)},
                              {"silk_text_size_v", Value(1.0)},
                              {"silk_text_thickness", Value(0.15)}})},
      {"diff_pair_dimensions", empty_array()},
      {"drc_exclusions", empty_array()},
      {"meta", object_of({{"version", Value(2u)}})},
      {"rule_severities", object_of({{"starved_thermal", Value("warning")}})},
      {"rules", Value(std::move(rules))},
      {"track_widths", Value(std::move(track_widths))},
      {"via_dimensions", Value(std::move(via_dimensions))},
  });
  Object last_paths;
  for (const char* key : {"gencad", "idf", "netlist", "plot", "pos_files", "specctra_dsn", "step",
                          "svg", "vrml"}) {
    last_paths.insert(key, Value(""));
  }
  Array sheet_list;
  for (const auto& [uuid, name] : sheets) sheet_list.push_back(Value(Array{Value(uuid), Value(name)}));

  return object_of({
      {"board", object_of({{"3dviewports", empty_array()},
                           {"design_settings", std::move(design_settings)},
                           {"layer_pairs", empty_array()},
                           {"layer_presets", empty_array()},
                           {"viewports", empty_array()}})},
      {"boards", empty_array()},
      {"cvpcb", object_of({{"equivalence_files", empty_array()}})},
      {"libraries", object_of({{"pinned_footprint_libs", empty_array()},
                               {"pinned_symbol_libs", empty_array()}})},
      {"meta", object_of({{"filename", Value(std::string(project_name) + ".kicad_pro")},
                          {"version", Value(3u)}})},
      {"net_settings", object_of({{"classes", Value(std::move(class_entries))},
                                  {"meta", object_of({{"version", Value(4u)}})},
                                  {"net_colors", Value(nullptr)},
                                  {"netclass_assignments", Value(std::move(assignments))},
                                  {"netclass_patterns", empty_array()}})},
      {"pcbnew", object_of({{"last_paths", Value(std::move(last_paths))},
                            {"page_layout_descr_file", Value("")}})},
      {"schematic", object_of({{"legacy_lib_dir", Value("")},
                               {"legacy_lib_list", empty_array()},
                               {"meta", object_of({{"version", Value(1u)}})},
                               {"page_layout_descr_file", Value("")}})},
      {"sheets", Value(std::move(sheet_list))},
      {"text_variables", empty_object()},
  });
}

std::string kicad_project_text(const kv_json::Value& settings) {
  std::string text = kv_json::to_pretty(settings);
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

}  // namespace kv_kicad

// ---- schematic records ---------------------------------------------------------------

namespace kv_kicad {

std::vector<SheetFile> sheet_files(std::span<const SheetSpec> sheets, bool several,
                                   std::string_view stem, std::string_view root_file,
                                   std::string_view root_uuid, std::uint64_t seed) {
  std::vector<SheetFile> out;
  for (const SheetSpec& sheet : sheets) {
    SheetFile f;
    f.paper = sheet.paper;
    f.number = sheet.number;
    const std::string n = std::to_string(sheet.number);
    if (several) {
      f.file = std::string(stem) + "-" + n + ".kicad_sch";
      f.file_uuid = stable_uuid(seed, "sheet/file/" + n);
      f.name = "Sheet" + n;
      f.sheet_uuid = stable_uuid(seed, "sheet/" + n);
    } else {
      f.file = std::string(root_file);
      f.file_uuid = std::string(root_uuid);
      f.name = "Root";
    }
    out.push_back(std::move(f));
  }
  return out;
}


std::vector<KicadPin> generated_pins(std::span<const PlacedPin> pins,
                                     std::span<const kv_library::ElectricalType> types,
                                     const std::vector<bool>& hidden, const SymbolPlacement& placement,
                                     const std::set<std::string, std::less<>>& overbar) {
  std::vector<KicadPin> out;
  const std::size_t n = std::min({pins.size(), types.size(), hidden.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const PlacedPin& pin = pins[i];
    double x = pin.point.x - placement.anchor.x, y = pin.point.y - placement.anchor.y;
    if (placement.mirror) x = -x;
    constexpr std::array<std::pair<double, double>, 4> DIRECTIONS{
        {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    auto [u, v] = DIRECTIONS[pin.side % 4];
    if (placement.mirror) u = -u;
    for (std::uint32_t t = 0; t < placement.quarter_turns % 4; ++t) {
      std::tie(x, y) = std::pair{-y, x};
      std::tie(u, v) = std::pair{-v, u};
    }
    KicadPin k;
    const double angle = u > 0.5 ? 0 : v < -0.5 ? 90 : u < -0.5 ? 180 : 270;
    k.position = {round4(x), round4(-y), angle};
    k.length = round4(std::hypot(pin.end.x - pin.point.x, pin.end.y - pin.point.y));
    k.name = pin.label.empty() ? "" : overbar.contains(pin.number) ? "~{" + pin.label + "}" : pin.label;
    k.number = pin.number;
    const bool no_connect = types[i] == kv_library::ElectricalType::no_connect;
    k.electrical_type =
        hidden[i] && !no_connect ? KicadPinType::Passive : kicad_pin_type_of(types[i]);
    k.hide = hidden[i];
    k.graphic_style = "line";
    k.name_effects = TextEffects{};
    k.number_effects = TextEffects{};
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<bool> stacked_pin_flags(std::span<const PlacedPin> pins,
                                    const std::set<std::string, std::less<>>& numbers,
                                    const std::set<StackedPinKey3>& keys) {
  std::vector<bool> out;
  for (const PlacedPin& pin : pins) {
    out.push_back(numbers.contains(pin.number) &&
                  keys.contains({micrometres(pin.point.x), micrometres(pin.point.y), pin.label}));
  }
  return out;
}

}  // namespace kv_kicad
