// The placer's plane geometry in millimetres (f64): points, boxes, the turns of a footprint
// by a rotation and board side, and the few distance and tree helpers its cost terms use.
//
// Side codes name the four directions: 0 right (+x), 1 top (+y), 2 left (-x), 3 bottom
// (-y), 4 none. A part on the bottom side is seen from the top: its x is mirrored before
// it is turned, and its rotation runs the other way. Quarter turns use exact cosines and
// sines, so the boxes of parts at 0, 90, 180 and 270 degrees carry no rounding noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-geom/transform.hpp"

namespace kv_place {

using Side = std::uint8_t;
inline constexpr Side SIDE_RIGHT = 0;
inline constexpr Side SIDE_TOP = 1;
inline constexpr Side SIDE_LEFT = 2;
inline constexpr Side SIDE_BOTTOM = 3;
inline constexpr Side SIDE_NONE = 4;

struct Pt {
  double x = 0;
  double y = 0;
  bool operator==(const Pt&) const = default;
};

// (x0, y0, x1, y1); the empty box is (+inf, +inf, -inf, -inf), so that growing it by a
// point gives that point.
struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const Box&) const = default;

  static Box empty();
  // x0 <= x1 and y0 <= y1 (false for NaN).
  bool valid() const;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Pt centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  // Minima and maxima that skip NaN operands.
  void include(Pt p);
  void include(const Box& b);
  Box grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
  Box moved(Pt by) const { return {x0 + by.x, y0 + by.y, x1 + by.x, y1 + by.y}; }
};

// hypot of the two axis gaps, each at least 0: 0 when the boxes touch or overlap.
double box_gap(const Box& a, const Box& b);

// A rotation brought into [0, 360): remainder, +360 when negative, snapped to the whole
// degree within 0.001 (halves away from zero), and 360 taken as 0.
double normalize_rotation(double degrees);

// Cosine and sine of one turn; exact at the quarter turns.
struct Turn {
  double c = 1;
  double s = 0;
  bool bottom = false;
  Pt apply(Pt p) const;
};
Turn turn_for(double degrees, bool bottom);

Pt rotate_point(Pt p, double degrees, bool bottom);
// The box of the box's four corners after each is turned as a point.
Box rotate_offset(const Box& box, double degrees, bool bottom);
std::vector<Pt> rotate_points(std::span<const Pt> points, double degrees, bool bottom);
std::vector<Box> rotate_boxes(std::span<const Box> boxes, double degrees, bool bottom);
// 4 when both components are within 1e-6 of zero; else the dominant axis's direction
// (x wins a tie).
Side side_of_vector(double u, double v);
// Each side turned as its unit direction; 4 stays 4.
Side rotate_side(Side side, double degrees, bool bottom);
std::vector<Side> rotate_sides(std::span<const Side> sides, double degrees, bool bottom);
// The unit direction of a side code (0 for none).
Pt side_direction(Side side);

// Prim's tree from point 0: (parent, child) in the order the children join; ties take
// the lowest index. Fewer than two points give no edge.
std::vector<std::pair<std::size_t, std::size_t>> minimum_spanning_tree(std::span<const Pt> points);

// The distance between a box and the segment ab; 0 when the segment touches or enters it.
double segment_box_distance(const Box& box, Pt a, Pt b);

// Points centre + radius (cos t, sin t), t = start + i (end - start) / n degrees, for i
// from first to last inclusive; nothing for an empty range or n = 0.
std::vector<Pt> arc_points(Pt centre, double radius, double start, double end, std::size_t n,
                           std::size_t first, std::size_t last);
// One step per 5 degrees at most, at least one step.
std::size_t arc_step_count(double start, double end);

// The leading ASCII letters of a text ("FB" of "FB3").
std::string_view leading_letters(std::string_view text);

// Where a part stands, as the designator placement reads the part list.
struct PartPlacement {
  Pt at;
  double rotation = 0;
  bool bottom = false;
  kv_geom::Transform transform;
};

// The board box (mm) of points given in a part's own frame (nm): through the part's
// footprint transform, then turned by its rotation and side and moved to its position.
// An absent placement takes the points as board coordinates.
Box footprint_points_box(std::span<const kv_geom::Point> points,
                         std::span<const std::optional<PartPlacement>> parts, std::size_t part);

}  // namespace kv_place
