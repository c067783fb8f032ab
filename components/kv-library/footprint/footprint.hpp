// The footprint model: a land pattern as the library stores it, with its pads,
// holes, drawings, courtyard, keep-outs, assembly attributes, parametric 3D
// body and 3D model reference. Lengths are millimetres, angles degrees, in the
// footprint's own frame (+X right, +Y up); a point or size is [x, y].
//
// Every record reads on every route (a parsed value, JSON text, a buffered
// value; tracked or not) and writes to any sink through kv_json:
//   auto fp = kv_json::from_value_with_path<kv_library::Footprint>(value);
//   std::string text = kv_json::to_json_text(*fp);
// Writers leave out what is at its default where the record says so: a pad's
// rotation when it is 0 (-0 too, NaN is written, as null), a model's offset and
// rotate when all zero and its scale when all one, a body's offset when both
// are zero; keep-outs, attributes and the `fill` of drawings are always written.
// A number that is not finite is written as null.
//
// Pads are built with the constructors below, which put positions and sizes on
// the 0.001 mm grid; `polygon(pad)` gives the copper outline the board, the
// KiCad converters and the views draw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"
#include "kv-library/enums.hpp"

namespace kv_library {

using Point = std::array<double, 2>;  // [x, y] or [width, height]
using Vec3 = std::array<double, 3>;   // [x, y, z] or [length, width, height]

// A pad's hole: a round hole (`diameter`) or an oblong one (`slot`, [width,
// length], turned with the pad), shifted from the pad centre by `offset`.
struct Drill {
  std::optional<double> diameter;
  std::optional<Point> slot;
  std::optional<Point> offset;
  friend bool operator==(const Drill&, const Drill&) = default;
};

struct ThermalRelief {
  double gap = 0.0;
  double spoke_width = 0.0;
  std::optional<double> spoke_angle;
  friend bool operator==(const ThermalRelief&, const ThermalRelief&) = default;
};

struct Pad {
  std::string number;  // empty: an unnumbered pad (a paste window, a bare hole)
  PadType type = PadType::smd;
  PadShape shape = PadShape::circle;
  Point at{};
  Point size{};
  double rotation = 0.0;  // degrees, +X towards +Y, about the pad centre
  std::optional<double> roundrect_ratio;
  std::optional<double> chamfer_ratio;
  std::vector<Corner> chamfer;
  std::optional<Point> trapezoid_delta;
  std::vector<Point> polygon;  // a custom pad's outline around its centre, unturned
  std::optional<Drill> drill;
  std::vector<Layer> layers;
  std::optional<double> mask_margin;
  std::optional<double> paste_margin;
  std::optional<double> paste_ratio;
  std::optional<ZoneConnection> zone_connection;
  std::optional<ThermalRelief> thermal;
  std::optional<double> die_length;
  std::optional<PadProperty> property;

  // Position and size on the 0.001 mm grid (halves away from zero, -0 stored
  // as 0, NaN kept), every other member at its default.
  static Pad make(std::string number, PadType type, PadShape shape, Point at, Point size,
                  std::vector<Layer> layers);
  // A surface pad on F.Cu, F.Mask and F.Paste.
  static Pad smd(std::string number, PadShape shape, Point at, Point size);
  // A surface roundrect pad whose corner radius is a quarter of its shorter
  // side, at most 0.25 mm.
  static Pad smd_roundrect(std::string number, Point at, Point size);
  // An unnumbered roundrect paste window on F.Paste alone.
  static Pad paste_aperture(Point at, Point size);

  friend bool operator==(const Pad&, const Pad&) = default;
};

// The outline of a pad in footprint coordinates (rotation and position
// applied), closed implicitly; see pad.cpp for each shape. A free function:
// the member `polygon` holds a custom pad's own points.
std::vector<Point> polygon(const Pad& pad);

struct Bounds {
  double min_x, min_y, max_x, max_y;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};
// The envelope of polygon(pad); NaN coordinates are passed over, so a pad of
// NaNs gives (+inf, +inf, -inf, -inf).
Bounds bounds(const Pad& pad);

// A rectangle of w x h centred on the origin with corners of radius r (clamped
// to [0, min(w, h) / 2]): four arcs of seven points from (w/2, h/2 - r)
// counter-clockwise, end points included, so r = 0 repeats each corner.
std::vector<Point> rounded_rect_outline(double w, double h, double r);

// The roundrectRatio of a generated pad of this (snapped) size.
double generated_corner_ratio(Point size);

// Round to the 0.001 mm grid (halves away from zero, -0 becomes 0, NaN stays).
double snap_mm(double v);

struct GraphicLine {
  Layer layer = Layer::f_cu;
  Point start{};
  Point end{};
  double width = 0.0;
  friend bool operator==(const GraphicLine&, const GraphicLine&) = default;
};
struct GraphicArc {
  Layer layer = Layer::f_cu;
  Point start{};
  Point mid{};  // a point on the arc between start and end
  Point end{};
  double width = 0.0;
  friend bool operator==(const GraphicArc&, const GraphicArc&) = default;
};
struct GraphicCircle {
  Layer layer = Layer::f_cu;
  Point center{};
  double radius = 0.0;
  double width = 0.0;
  bool fill = false;
  friend bool operator==(const GraphicCircle&, const GraphicCircle&) = default;
};
struct GraphicRect {
  Layer layer = Layer::f_cu;
  Point start{};
  Point end{};
  double width = 0.0;
  bool fill = false;
  friend bool operator==(const GraphicRect&, const GraphicRect&) = default;
};
struct GraphicPolygon {
  Layer layer = Layer::f_cu;
  std::vector<Point> points;
  double width = 0.0;
  bool fill = false;
  friend bool operator==(const GraphicPolygon&, const GraphicPolygon&) = default;
};
struct GraphicText {
  Layer layer = Layer::f_cu;
  std::string text;
  Point at{};
  double size = 0.0;
  double thickness = 0.0;
  double rotation = 0.0;
  friend bool operator==(const GraphicText&, const GraphicText&) = default;
};

// A drawing on one layer, tagged by "kind" (in FootprintGraphicKind order).
using Graphic =
    std::variant<GraphicLine, GraphicArc, GraphicCircle, GraphicRect, GraphicPolygon, GraphicText>;

// An area where the board must not place what the flags name.
struct Keepout {
  std::vector<Layer> layers;
  std::vector<Point> polygon;
  bool no_tracks = false;
  bool no_vias = false;
  bool no_pads = false;
  bool no_copper_pour = false;
  bool no_footprints = false;
  friend bool operator==(const Keepout&, const Keepout&) = default;
};

struct Attributes {
  Mount mount = Mount::unspecified;
  bool exclude_from_bom = false;
  bool exclude_from_position = false;
  friend bool operator==(const Attributes&, const Attributes&) = default;
};

// A 3D model file (`path`) or a KiCad model ("Lib:Name"), placed by offset
// (mm), rotate (degrees) and scale.
struct Model3d {
  std::optional<std::string> path;
  std::optional<std::string> kicad;
  Vec3 offset{0.0, 0.0, 0.0};
  Vec3 rotate{0.0, 0.0, 0.0};
  Vec3 scale{1.0, 1.0, 1.0};
  friend bool operator==(const Model3d&, const Model3d&) = default;
};

struct Leads {
  double pitch = 0.0;
  double span = 0.0;
  double width = 0.0;
  double length = 0.0;
  std::uint32_t count = 0;
  friend bool operator==(const Leads&, const Leads&) = default;
};

// The parametric 3D body the board's 3D model draws when no model file is given.
struct Body {
  BodyFamily family = BodyFamily::chip;
  Vec3 size{};  // [length, width, height]
  Point offset{};
  double standoff = 0.0;  // gap between board and body underside
  std::optional<Leads> leads;
  std::optional<std::string> color;  // "#RRGGBB"

  // A body of this size on the 0.001 mm grid, everything else at its default.
  static Body make(BodyFamily family, Vec3 size);
  // The first problem as a sentence for the user, or nothing.
  std::optional<std::string> check() const;

  friend bool operator==(const Body&, const Body&) = default;
};

struct Footprint {
  std::string name;
  std::vector<std::string> aliases;
  std::string description;
  std::vector<Pad> pads;
  std::vector<Graphic> graphics;
  std::vector<Point> courtyard;  // closed implicitly
  std::optional<Point> pin1;
  std::vector<Keepout> keepouts;
  Attributes attributes;
  std::optional<Body> body;
  std::optional<Model3d> model;

  // The distinct non-empty pad numbers in byte order.
  std::vector<std::string> pad_numbers() const;

  friend bool operator==(const Footprint&, const Footprint&) = default;
};

// An independent copy (every member is a value).
inline Footprint clone_footprint(const Footprint& fp) {
  return fp;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<Drill>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ThermalRelief>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pad>);
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicLine>);
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicArc>);
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicCircle>);
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicRect>);
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicPolygon>);
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicText>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Keepout>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Attributes>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Model3d>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Leads>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Body>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Footprint>);
inline const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Graphic>) {
  return footprint_graphic_tagging();
}

}  // namespace kv_library

// Read from a parsed value (a library file, a draft), a bad number inside a point
// or triple is reported at the point, not at its index.
template <>
inline constexpr bool kv_json::unindexed_points<kv_library::Footprint> = true;
