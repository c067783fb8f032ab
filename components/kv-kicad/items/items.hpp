// The drawn items of KiCad boards and footprints as KiCad writes them: free
// texts (`gr_text`, `fp_text`), shapes (gr_line, fp_arc, gr_poly, ...) and
// zones, with their readers and writers.
//
// Values stay in KiCad's frame (+X right, +Y down, millimetres, degrees);
// the importers convert. What a reader does not interpret it keeps in
// `extras` and the writer puts back last, so an item survives a read and a
// write with what a newer KiCad put in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <span>
#include <vector>

#include "kv-kicad/sexpr/effects.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

// One entry of a point list: a point, or an arc from start through mid to end.
using PtsItem = std::variant<KicadPoint, KicadArcPoints>;

struct KicadLine {
  KicadPoint start, end;
  friend bool operator==(const KicadLine&, const KicadLine&) = default;
};
struct KicadGraphicArc {
  KicadPoint start, mid, end;
  friend bool operator==(const KicadGraphicArc&, const KicadGraphicArc&) = default;
};
struct KicadGraphicCircle {
  KicadPoint center, end;  // `end` is a point on the circle
  friend bool operator==(const KicadGraphicCircle&, const KicadGraphicCircle&) = default;
};
struct KicadRect {
  KicadPoint start, end;  // opposite corners
  friend bool operator==(const KicadRect&, const KicadRect&) = default;
};
struct KicadPoly {
  std::vector<PtsItem> items;
  friend bool operator==(const KicadPoly&, const KicadPoly&) = default;
};
struct KicadCurve {
  std::array<KicadPoint, 4> points;  // start, two control points, end
  friend bool operator==(const KicadCurve&, const KicadCurve&) = default;
};
using KicadGraphicShape =
    std::variant<KicadLine, KicadGraphicArc, KicadGraphicCircle, KicadRect, KicadPoly, KicadCurve>;

enum class KicadGraphicFill : std::uint8_t { No, Yes, Hatch, ReverseHatch, CrossHatch };

struct KicadGraphic {
  KicadStroke stroke;
  std::optional<double> radius;
  KicadGraphicShape shape;
  std::vector<Sexpr> extras;
  std::optional<std::string> layer;
  std::optional<std::string> net;
  std::optional<std::string> uuid;
  bool marker = false;  // a custom pad's marker: lines are `vector`, rectangles `bbox`
  bool locked = false;
  std::optional<KicadGraphicFill> fill;
  friend bool operator==(const KicadGraphic&, const KicadGraphic&) = default;

  // A graphic of that shape on that layer with a solid stroke of that width.
  static KicadGraphic make(KicadGraphicShape shape, std::string layer, double width);
};

struct KicadText {
  double x = 0, y = 0;
  std::optional<double> angle;
  TextEffects effects;
  std::string text;  // markup and variables (${REFERENCE}) as written
  std::string layer;
  std::vector<Sexpr> extras;
  std::optional<std::string> kind;  // "reference", "value", "user" inside a footprint
  std::optional<std::string> uuid;
  bool knockout = false;
  bool hide = false;
  bool unlocked = false;
  bool locked = false;
  friend bool operator==(const KicadText&, const KicadText&) = default;
};

struct KicadZoneKeepout {
  bool tracks = false, vias = false, pads = false, copperpour = false, footprints = false;
  friend bool operator==(const KicadZoneKeepout&, const KicadZoneKeepout&) = default;
};

struct KicadFilledPolygon {
  std::string layer;
  bool island = false;
  std::vector<PtsItem> points;
  friend bool operator==(const KicadFilledPolygon&, const KicadFilledPolygon&) = default;
};

struct KicadZone {
  std::optional<std::int64_t> net;
  std::optional<std::string> net_name;
  std::vector<std::string> layers;
  bool layers_list = false;  // read from (layers ...): written that way again
  bool locked = false;
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  std::optional<std::pair<std::string, double>> hatch;  // style, pitch
  std::optional<std::uint32_t> priority;
  std::optional<std::string> connect_pads;
  std::optional<double> clearance;
  std::optional<double> min_thickness;
  std::optional<KicadZoneKeepout> keepout;  // a set flag: not allowed
  std::optional<Sexpr> placement;
  bool filled = false;
  std::optional<double> thermal_gap;
  std::optional<double> thermal_bridge_width;
  std::optional<std::int64_t> island_removal_mode;
  std::vector<std::vector<PtsItem>> polygons;
  std::vector<KicadFilledPolygon> filled_polygons;
  std::vector<Sexpr> extras;  // the unread children of `fill` gathered in one (fill ...)
  friend bool operator==(const KicadZone&, const KicadZone&) = default;
};

Sexpr write_pts(const std::vector<PtsItem>& items);
// `prefix` is "gr" for board graphics and pad primitives, "fp" in footprints.
Sexpr write_kicad_graphic(const KicadGraphic& graphic, std::string_view prefix);
Sexpr write_kicad_text(const KicadText& text);
Sexpr write_kicad_zone(const KicadZone& zone);

KicadResult<std::vector<PtsItem>> read_pts(const Sexpr& pts);
// The shape element whole; its prefix before the first "_" is not looked at.
KicadResult<KicadGraphic> read_kicad_graphic(const Sexpr& node);
KicadResult<KicadText> read_kicad_text(const Sexpr& node);
KicadResult<KicadPoint> read_shape_end(const Sexpr& node);
KicadResult<KicadZone> read_kicad_zone(const Sexpr& node);
// The same for a zone whose `filled_polygon` lists lost the leading entries
// of their first `pts` to a streamed read: `filled_points[i]` holds those of
// the i-th `filled_polygon`, read before the entries left in the list.
KicadResult<KicadZone> read_kicad_zone(const Sexpr& node,
                                       std::span<std::vector<PtsItem>> filled_points);

// The points of the circular arc from `start` through `mid` to `end` in
// `steps` equal angles (0 counts as 1); the first and last are the given
// points bit for bit, and collinear points give just the two ends.
std::vector<KicadPoint> arc_through_points(KicadPoint start, KicadPoint mid, KicadPoint end,
                                           std::uint64_t steps);
// Every point of the list, each arc expanded by `arc_through_points`.
std::vector<KicadPoint> flatten_pts(const std::vector<PtsItem>& items, std::uint64_t steps);

}  // namespace kv_kicad
