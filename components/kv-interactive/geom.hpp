// Trace geometry of the interactive router, which draws straight and 45-degree legs: the
// two-leg corner route, the tentative path with its fall-backs, path clean-up, the test for
// junctions sharper than a right angle, and 45-degree octagons around points. All pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kv-interactive/world.hpp"

namespace kv_interactive {

using Path = std::vector<Point>;

// Direction k (0 to 7) is k × 45°; a set of directions is a byte with bit k for k.
inline constexpr std::array<std::array<int, 2>, 8> DIRECTION_STEPS{
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};

// Byte 0: directions the first leg may not leave the start in; byte 2: directions the last
// leg may not show followed backwards from the end; bytes 1 and 3 are further sets that
// `plan_path` keeps out of its fall-backs' first steps.
struct DirectionLimits {
  std::array<std::uint8_t, 4> bytes{};
  bool operator==(const DirectionLimits&) const = default;
};

// The directions k of [first, last) whose bit k mod 8 is clear in both sets, ascending.
std::vector<int> free_directions(std::uint8_t a, std::uint8_t b, std::uint8_t first,
                                 std::uint8_t last);
// Whether a corner from direction `in` to direction `out` turns by 135 degrees or more.
bool turns_back(int in, int out);

// The directions within 90 degrees of a vector: those aligned with it and the others.
struct DirectionSets {
  std::uint8_t oblique = 0;
  std::uint8_t aligned = 0;
  bool operator==(const DirectionSets&) const = default;
};
// The sets grown by the directions of (dx, dy); unchanged for a zero vector.
DirectionSets direction_sets(std::uint8_t oblique, std::uint8_t aligned, double dx, double dy);

// The compass direction of a → b, none when they coincide.
std::optional<int> segment_direction(Point a, Point b);
// `directions` ordered by how close each comes to v, stably.
void order_towards(std::vector<int>& directions, double vx, double vy);

// (a, b) for a straight or exact diagonal line, else (a, corner, b) with the diagonal leg
// first or last.
Path corner_route(Point a, Point b, bool diagonal_first);
// Drops repeated points and points where the path runs straight on.
void simplify_path(Path& path);
// The angles (degrees) from p towards the ends of the polylines' segments that meet p.
void junction_angles(const std::vector<Path>& polylines, Point p, std::vector<double>& angles);
// The first point where the path, or same-net copper ending on it, makes a corner sharper
// than a right angle.
std::optional<Point> acute_junction(const Path& path, const std::vector<Path>& polylines);
// The first candidate that, simplified, keeps the limits and makes no acute junction.
std::optional<Path> first_fitting_path(std::vector<Path> candidates, const DirectionLimits& limits,
                                       const std::vector<Path>& polylines);
// The tentative path from start to goal; `step` >= 1 is the length of a fall-back's first
// step away from an end.
Path plan_path(Point start, Point goal, const DirectionLimits& limits, bool diagonal_first,
               Coord step, const std::vector<Path>& polylines);

// The least d >= 0 with d * d >= 2 * m * m, exactly.
Coord diagonal_margin(Coord m);

// The octagon of the points' x, y, x + y and x − y bounds moved out by m along x and y
// and by `diagonal_margin`(m) along the diagonals; none without points.
std::optional<Octagon> octagon_around(const std::vector<Point>& points, Coord m);
std::optional<Octagon> octagon_around_points(std::span<const Point> points, Coord m);

// The fraction along a → b where it enters the octagon, clipped on the four axes in
// doubles; none when it misses, only touches, or runs along a face.
std::optional<double> octagon_entry(const Octagon& o, Point a, Point b);

// Whether p lies strictly inside on all four axes.
bool strictly_inside(const Octagon& o, Point p);

}  // namespace kv_interactive
