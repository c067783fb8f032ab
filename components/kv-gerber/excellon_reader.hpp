// The Excellon reader: the common drill dialects into a DrillFile (tools, holes, G85 and
// routed slots, the X2 attributes of the comment lines), and the area a drill file cuts.
//
//   auto drill = read_excellon(text);        // "Excellon file, line 9: ..." on failure
//   auto cut = drill_shapes(*drill, {.max_error = 200});
//
// Matching is on an upper-cased copy of each line; attribute comments keep their case.
// Repeats can ask for billions of holes, so the holes and slot steps of one file are
// bounded (EXCELLON_HIT_LIMIT).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-gerber/attributes.hpp"
#include "kv-gerber/num.hpp"

namespace kv_gerber {

inline constexpr std::uint64_t EXCELLON_HIT_LIMIT = 4'000'000;

using DrillAttributes = std::map<std::string, X2Attribute>;

struct DrillTool {
  Coord diameter = 0;
  DrillAttributes attributes;
  bool operator==(const DrillTool&) const = default;
};

struct DrillHole {
  Point position;
  std::uint32_t tool = 0;
  DrillAttributes attributes;
  bool operator==(const DrillHole&) const = default;
};

struct RoutStep {
  Point end;
  bool is_arc = false;
  Point centre;
  bool counter_clockwise = false;
  bool operator==(const RoutStep&) const = default;
};

struct DrillSlot {
  Point start;
  std::vector<RoutStep> steps;  // never empty
  std::uint32_t tool = 0;
  DrillAttributes attributes;
  bool operator==(const DrillSlot&) const = default;
};

struct DrillFile {
  std::vector<X2Attribute> file_attributes;
  std::vector<DrillHole> holes;
  std::vector<DrillSlot> slots;
  std::vector<std::string> warnings;
  std::map<std::uint32_t, DrillTool> tools;
  std::optional<LengthUnit> unit;
  std::optional<bool> plated;  // from the TYPE comment

  // .FileFunction first (Plated or NonPlated), else the TYPE comment; none when unknown.
  std::optional<bool> is_plated() const;
  // 0 when the tool isn't in the table.
  Coord tool_diameter(std::uint32_t tool) const;
};

GerberResult<DrillFile> read_excellon(std::string_view text,
                                      std::uint64_t hit_limit = EXCELLON_HIT_LIMIT);

// The slot's path: its start, each step's end, arcs flattened; repeats dropped.
std::vector<Point> flatten_rout(const DrillSlot& slot, kv_geom::ArcTolerance tol);
// Every usable hole and slot united into one set.
kv_geom::GeomResult<kv_geom::PolygonSet> drill_shapes(const DrillFile& file,
                                                      kv_geom::ArcTolerance tol);

}  // namespace kv_gerber
