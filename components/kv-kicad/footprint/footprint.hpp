// KiCad footprints as records: one `.kicad_mod` file, or one (footprint ...)
// node of a board, in the forms of KiCad 5 to 10. The writer puts a record
// back in KiCad 10's order and keywords.
//
// Lengths stay millimetres as the file gives them, in KiCad's frame (+Y
// down); only KiCad 5's model offset in inches is converted. Children the
// reader does not know are kept in `other` and written back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-kicad/items/items.hpp"
#include "kv-kicad/sexpr/effects.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_kicad {

struct KicadAttr {
  bool smd = false;
  bool through_hole = false;
  bool board_only = false;
  bool exclude_from_pos_files = false;
  bool exclude_from_bom = false;
  bool allow_missing_courtyard = false;
  bool dnp = false;
  bool allow_soldermask_bridges = false;
  friend bool operator==(const KicadAttr&, const KicadAttr&) = default;
};

struct KicadXyz {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const KicadXyz&, const KicadXyz&) = default;
};

struct KicadModel {
  std::string path;
  bool hide = false;
  std::optional<double> opacity;
  KicadXyz offset;
  KicadXyz scale{1, 1, 1};
  KicadXyz rotate;
  friend bool operator==(const KicadModel&, const KicadModel&) = default;
};

enum class KicadPadType : std::uint8_t { Smd, ThruHole, NpThruHole, Connect };
enum class KicadPadShape : std::uint8_t { Circle, Rect, Oval, Trapezoid, Roundrect, Custom };

struct KicadDrill {
  std::optional<std::pair<double, double>> size;
  std::optional<std::pair<double, double>> offset;
  bool oval = false;
  friend bool operator==(const KicadDrill&, const KicadDrill&) = default;
};

struct KicadNet {
  std::optional<std::int64_t> number;
  std::string name;
  friend bool operator==(const KicadNet&, const KicadNet&) = default;
};

struct KicadCustomPad {
  std::string clearance = "outline";
  std::string anchor = "rect";
  std::vector<KicadGraphic> primitives;
  friend bool operator==(const KicadCustomPad&, const KicadCustomPad&) = default;
};

struct KicadPad {
  std::string number;  // may be empty
  KicadPadType pad_type = KicadPadType::Smd;
  KicadPadShape shape = KicadPadShape::Rect;
  Sexpr::At position;
  bool locked = false;
  std::pair<double, double> size{0, 0};
  std::optional<std::pair<double, double>> rect_delta;
  std::optional<KicadDrill> drill;
  std::optional<std::string> property;  // "pad_prop_heatsink" and the like, as written
  std::vector<std::string> layers;
  std::optional<bool> remove_unused_layers;
  std::optional<bool> keep_end_layers;
  std::optional<double> roundrect_rratio;
  std::optional<double> chamfer_ratio;
  std::vector<std::string> chamfer;
  std::optional<KicadNet> net;
  std::optional<std::string> pinfunction;
  std::optional<std::string> pintype;
  std::optional<double> die_length;
  std::optional<double> solder_mask_margin;
  std::optional<double> solder_paste_margin;
  std::optional<double> solder_paste_margin_ratio;
  std::optional<double> clearance;
  std::optional<std::int64_t> zone_connect;
  std::optional<double> thermal_bridge_width;
  std::optional<double> thermal_bridge_angle;
  std::optional<double> thermal_gap;
  std::optional<KicadCustomPad> custom;
  std::vector<Sexpr> other;
  std::optional<std::string> uuid;
  friend bool operator==(const KicadPad&, const KicadPad&) = default;
};

using KicadFootprintItem = std::variant<KicadText, KicadGraphic>;

struct KicadFootprint {
  std::string name;
  std::optional<std::uint32_t> version;
  std::optional<std::string> generator;
  std::optional<std::string> generator_version;
  bool locked = false;
  bool placed = false;
  std::string layer = "F.Cu";
  std::optional<std::string> uuid;
  std::optional<Sexpr::At> position;
  std::optional<std::string> descr;
  std::optional<std::string> tags;
  std::vector<KicadProperty> properties;
  std::optional<std::string> path;
  std::optional<std::string> sheetname;
  std::optional<std::string> sheetfile;
  std::optional<double> solder_mask_margin;
  std::optional<double> solder_paste_margin;
  std::optional<double> solder_paste_margin_ratio;
  std::optional<double> clearance;
  std::optional<std::int64_t> zone_connect;
  std::optional<double> thermal_width;
  std::optional<double> thermal_gap;
  std::optional<KicadAttr> attr;
  std::vector<std::string> net_tie_pad_groups;
  std::optional<bool> duplicate_pad_numbers_are_jumpers;
  std::vector<KicadFootprintItem> items;
  std::vector<KicadPad> pads;
  std::vector<KicadZone> zones;
  std::vector<Sexpr> other;
  std::optional<bool> embedded_fonts;
  std::vector<KicadModel> models;
  friend bool operator==(const KicadFootprint&, const KicadFootprint&) = default;

  // A footprint to write: our version, generator name and version.
  static KicadFootprint make(std::string name);
};

KicadResult<KicadFootprint> read_kicad_footprint_node(const Sexpr& node);
KicadResult<KicadFootprint> read_kicad_footprint_file(std::string_view text, SexprLimits limits);
KicadAttr read_kicad_attr(const Sexpr& node);
KicadResult<KicadPad> read_kicad_pad(const Sexpr& node);
KicadResult<KicadDrill> read_kicad_drill(const Sexpr& node);
KicadResult<KicadNet> read_kicad_net(const Sexpr& node);

Sexpr write_kicad_footprint(const KicadFootprint& footprint);
// The KiCad layer name of a library layer ("F.SilkS" for the front silkscreen).
std::string_view kicad_layer_name(kv_library::Layer layer);
// A library drawing as the footprint item that draws it in KiCad's frame
// (y negated), with a solid stroke of its width.
KicadFootprintItem kicad_item_from_graphic(const kv_library::Graphic& graphic);
Sexpr write_kicad_pad(const KicadPad& pad);

}  // namespace kv_kicad
