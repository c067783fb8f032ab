// Geometry as the design document writes it: pairs, arcs, point lists, areas,
// outlines, graphics and placement constraints. These hold the values as written
// (numbers or expressions); resolution turns them into plain numbers later.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-model/enums.hpp"
#include "kv-model/expr.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layers.hpp"

namespace kv_model {

// A position or size: [x, y], each a number or an expression.
struct XyPair {
  Expr x;
  Expr y;
  bool operator==(const XyPair&) const = default;
};

// An arc entry of a polygon's points.
struct Arc {
  XyPair center;
  Expr radius;
  Expr from;
  Expr to;
  bool operator==(const Arc&) const = default;
};

// An arc step of a track path: through one point, ending at another.
struct TrackArc {
  XyPair through;
  XyPair end;
  bool operator==(const TrackArc&) const = default;
};

// [x, y] or {"arc": Arc}.
using PolygonPoint = std::variant<XyPair, Arc>;
// [x, y] or {"arc": TrackArc}.
using TrackPoint = std::variant<XyPair, TrackArc>;

inline Expr expr_number(double value) {
  return Expr{value};
}

struct RectArea {
  XyPair at;
  XyPair size;
  std::optional<Expr> corners;
  Expr rotate = expr_number(0);
  bool operator==(const RectArea&) const = default;
};

struct CircleArea {
  XyPair at;
  Expr diameter;
  bool operator==(const CircleArea&) const = default;
};

// The polygon form of both areas and board outlines.
struct PolygonOutline {
  std::vector<PolygonPoint> points;
  bool operator==(const PolygonOutline&) const = default;
};

struct SlotArea {
  XyPair from;
  XyPair to;
  Expr width;
  bool operator==(const SlotArea&) const = default;
};

// Chosen by "kind": rect, circle, polygon, slot (in this order).
using Area = std::variant<RectArea, CircleArea, PolygonOutline, SlotArea>;

// An area with an id, written flat: "id" beside "kind" and the area's keys.
struct Cutout {
  std::string id;
  Area area;
  bool operator==(const Cutout&) const = default;
};

struct RectOutline {
  XyPair size;
  std::optional<Expr> corners;
  std::optional<Expr> chamfer;
  bool operator==(const RectOutline&) const = default;
};

struct SvgOutline {
  std::string asset;
  XyPair size;
  bool operator==(const SvgOutline&) const = default;
};

// Chosen by "kind": rect, polygon, svg (in this order).
using Outline = std::variant<RectOutline, PolygonOutline, SvgOutline>;

struct TextGraphic {
  std::string text;
  XyPair at;
  Expr size = expr_number(1);
  std::optional<Expr> thickness;
  Expr rotate = expr_number(0);
  Align align = Align::center;
  bool operator==(const TextGraphic&) const = default;
};

struct LineGraphic {
  XyPair from;
  XyPair to;
  Expr width = expr_number(0.15);
  bool operator==(const LineGraphic&) const = default;
};

struct RectGraphic {
  XyPair at;
  XyPair size;
  std::optional<Expr> corners;
  Expr rotate = expr_number(0);
  Expr width = expr_number(0.15);
  bool fill = false;
  bool operator==(const RectGraphic&) const = default;
};

struct CircleGraphic {
  XyPair at;
  Expr diameter;
  Expr width = expr_number(0.15);
  bool fill = false;
  bool operator==(const CircleGraphic&) const = default;
};

struct PolygonGraphic {
  std::vector<PolygonPoint> points;
  Expr width = expr_number(0.15);
  bool fill = false;
  bool operator==(const PolygonGraphic&) const = default;
};

struct SvgGraphic {
  std::string asset;
  XyPair at;
  XyPair size;
  Expr rotate = expr_number(0);
  bool operator==(const SvgGraphic&) const = default;
};

// Chosen by "kind": text, line, rect, circle, polygon, svg (in this order).
using GraphicShape =
    std::variant<TextGraphic, LineGraphic, RectGraphic, CircleGraphic, PolygonGraphic, SvgGraphic>;

struct LayoutGraphic {
  std::string id;
  BoardLayer layer = BoardLayer::FrontCopper;
  GraphicShape shape;
  bool operator==(const LayoutGraphic&) const = default;
};

struct EdgeConstraint {
  BoardEdge edge = BoardEdge::left;
  std::vector<PartPath> parts;
  std::optional<Expr> max;
  bool operator==(const EdgeConstraint&) const = default;
};

struct NearConstraint {
  PartPath near;
  PartPath to;
  Expr max;
  bool operator==(const NearConstraint&) const = default;
};

struct AwayConstraint {
  PartPath away;
  PartPath from;
  Expr min;
  bool operator==(const AwayConstraint&) const = default;
};

struct SideConstraint {
  Side side = Side::top;
  std::vector<PartPath> parts;
  bool operator==(const SideConstraint&) const = default;
};

struct GroupConstraint {
  std::vector<PartPath> group;
  bool operator==(const GroupConstraint&) const = default;
};

struct RegionConstraint {
  Area region;
  std::vector<PartPath> parts;
  bool operator==(const RegionConstraint&) const = default;
};

struct OrientConstraint {
  std::vector<Expr> orient;
  std::vector<PartPath> parts;
  bool operator==(const OrientConstraint&) const = default;
};

// Told apart by the first of the keys edge, near, away, side, group, region, orient.
using ConstraintKind = std::variant<EdgeConstraint, NearConstraint, AwayConstraint, SideConstraint,
                                    GroupConstraint, RegionConstraint, OrientConstraint>;

struct PlacementConstraint {
  std::string id;
  ConstraintKind kind;
  bool operator==(const PlacementConstraint&) const = default;
};

}  // namespace kv_model
