// Designator labels of an assembly drawing: where each label stands, at which
// size and angle, and whether it needs a leader line, clear of pads, strokes,
// keep-outs and each other. Page millimetres, y down; angles counter-clockwise.
//
//   auto placements = kv_pdf::place_designator_labels(labels, obstacles, area);
//   auto [first, has_second, second] = kv_pdf::label_baselines(labels[0], placements[0]);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "kv-pdf/page.hpp"

namespace kv_pdf {

struct PdfBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const PdfBox&, const PdfBox&) = default;
  PdfBox grown(double d) const { return {min_x - d, min_y - d, max_x + d, max_y + d}; }
};

struct DesignatorLabel {
  std::string text;
  std::optional<std::string> second_line;
  std::uint64_t owner = 0;
  PdfPoint anchor;
  PdfBox body;
  double size = 0;
  double angle = 0;
  bool bold = false;
};

struct ObstacleShape {
  struct Ring {
    std::vector<PdfPoint> points;
  };
  struct Box {
    PdfBox box;
  };
  struct LineSegment {
    PdfPoint a, b;
  };
  struct PartBody {
    PdfBox box;
  };
  std::variant<Ring, Box, LineSegment, PartBody> shape;
};

struct LabelObstacle {
  std::optional<std::uint64_t> owner;
  ObstacleShape shape;
};

struct LabelPlacement {
  enum class Kind : std::uint8_t { Plain, Leader };
  Kind kind = Kind::Plain;
  PdfPoint leader_from, leader_to;
  PdfPoint center;
  double size = 0;
  double angle = 0;
  friend bool operator==(const LabelPlacement&, const LabelPlacement&) = default;
};

struct PlacedItem {
  enum class Kind : std::uint8_t { LabelBox, LeaderLine };
  Kind kind = Kind::LabelBox;
  double v[4] = {0, 0, 0, 0};  // a box, or the leader's from x, from y, to x, to y
};

struct CellGrid {
  std::vector<std::vector<std::uint32_t>> cells;  // row-major
  PdfPoint origin;
  double cell_size = 4.0;
  std::uint32_t cols = 1, rows = 1;

  static CellGrid make(const PdfBox& area, double cell_size = 4.0);
  void insert(std::uint32_t index, const PdfBox& box);
  void query(const PdfBox& box, std::span<std::uint32_t> stamps, std::uint32_t stamp,
             std::vector<std::uint32_t>& out) const;
  // Like `query`, but only the cells within `margin` of the segment from `a` to `b`
  // (finite ends).
  void query_segment(PdfPoint a, PdfPoint b, double margin, std::span<std::uint32_t> stamps,
                     std::uint32_t stamp, std::vector<std::uint32_t>& out) const;
};

struct LabelIndex {
  CellGrid obstacle_grid;
  // Each obstacle's bounds widened past rounding, or the whole plane when a coordinate
  // is not finite: a box or leader clear of these cannot meet the obstacle.
  std::vector<PdfBox> reject_bounds;
  std::vector<PlacedItem> placed;
  CellGrid placed_grid;
  std::vector<std::uint32_t> obstacle_stamps;
  std::vector<std::uint32_t> placed_stamps;
  std::vector<std::uint32_t> hits;
  std::span<const LabelObstacle> obstacles;
  PdfBox area;
  std::uint32_t stamp = 0;

  static LabelIndex make(std::span<const LabelObstacle> obstacles, const PdfBox& area);
  std::uint32_t next_stamp();
  bool is_free(std::uint64_t owner, const PdfBox& box, bool inside_own_body, int mode);
  void commit(const DesignatorLabel& label, const LabelPlacement& placement);
  std::size_t crowding(const PdfBox& body);
};

struct LabelCandidate {
  double cost = 0;
  PdfPoint center;
  double size = 0;
  double angle = 0;
  bool leader = false;
};

// The label's (width, height) at a size, both lines together.
std::pair<double, double> label_extent(const DesignatorLabel& label, double size);
bool is_vertical_angle(double angle);
PdfBox label_box(const DesignatorLabel& label, PdfPoint center, double size, double angle);
// First baseline point, whether there is a second line, second baseline point.
std::tuple<PdfPoint, bool, PdfPoint> label_baselines(const DesignatorLabel& label,
                                                     const LabelPlacement& placement);
std::optional<double> segment_enters_box(PdfPoint a, PdfPoint b, const PdfBox& box);
// Both ends of each strictly on opposite sides of the other's line.
bool segments_cross(PdfPoint p1, PdfPoint p2, PdfPoint q1, PdfPoint q2);
// An obstacle's box in the grid (an empty ring: the zero box).
PdfBox obstacle_bounds(const LabelObstacle& obstacle);

// All candidates of a label, in generation order (not yet sorted).
std::vector<LabelCandidate> label_candidates(const DesignatorLabel& label);
// `lax_free`, when given (one entry per candidate, -1 at first), keeps whether each
// candidate's box is free under modes 1 and 2, which test it alike, across the modes of
// one label.
std::optional<LabelPlacement> pick_candidate(LabelIndex& index, const DesignatorLabel& label,
                                             std::span<const LabelCandidate> candidates, int mode,
                                             std::span<std::int8_t> lax_free = {});
// One placement per label, in the labels' order; the labels go into `index`.
std::vector<LabelPlacement> place_labels_in(LabelIndex& index,
                                            std::span<const DesignatorLabel> labels);
std::vector<LabelPlacement> place_designator_labels(std::span<const DesignatorLabel> labels,
                                                    std::span<const LabelObstacle> obstacles,
                                                    const PdfBox& area);

}  // namespace kv_pdf
