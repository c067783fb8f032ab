// The shared second half of every footprint generator. A generator checks its
// parameters, places its pads and describes the body and pin-1 mark in a
// FootprintSketch; finish_footprint adds what follows from them by fixed
// rules: fabrication and silkscreen outlines (the silkscreen kept 0.275 mm
// clear of copper), the pin-1 mark, reference and value texts, the courtyard
// on a 0.01 mm grid and the attributes.
//
// Every coordinate written into a drawing or the courtyard is on the
// 0.001 mm grid (halves away from zero, -0 written as 0).
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kv-library/footprint/footprint.hpp"

namespace kv_library {

// A filled silkscreen triangle with its tip at `at`; `corner` 0 to 3 cuts
// that corner of the fabrication outline (0 -X/+Y, 1 +X/+Y, 2 -X/-Y,
// 3 +X/-Y; 4 none); `sideways` turns the triangle to point in +X.
struct Pin1Arrow {
  Point at{};
  int corner = 4;
  bool sideways = false;
  friend bool operator==(const Pin1Arrow&, const Pin1Arrow&) = default;
};
// A silkscreen bar along Y, 0.325 mm on the -X side of `x`, from y1 to y2;
// with `bracket` 0.325 mm longer at each end and with legs to `leg_x`, in
// place of the rectangular silkscreen outline.
struct Pin1Bar {
  bool bracket = false;
  double leg_x = 0.0;
  double x = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
  friend bool operator==(const Pin1Bar&, const Pin1Bar&) = default;
};
struct Pin1None {
  friend bool operator==(const Pin1None&, const Pin1None&) = default;
};
using SketchPin1 = std::variant<Pin1Arrow, Pin1Bar, Pin1None>;

struct FootprintSketch {
  // Copied into the footprint; its size x, y and offset also make the body
  // rectangle, which counts only when both sizes are above 0.
  Body body;
  SketchPin1 pin1 = Pin1None{};
  std::string name;
  std::vector<std::string> aliases;
  std::string description;
  std::vector<Pad> pads;
  std::vector<Point> bounds_points;  // more points the courtyard encloses
  std::vector<Graphic> graphics;     // drawn after the generated ones
  double courtyard_margin = 0.25;
  bool silk = true;
  bool d_shape = false;  // flat edge at -Y, round at +Y
  bool exclude_from_bom = false;
  Mount mount = Mount::smd;
};

// The finished footprint (never fails; NaN coordinates are passed over when
// the bounds are taken).
Footprint finish_footprint(FootprintSketch sketch);

// Where a pin-1 arrow beside this pad has its tip: 0.275 mm left of the pad's
// outline (at its middle height) or above it (at its middle).
Point pin1_mark_point(const Pad& pad, bool left);

// Whether a pad counts for the silkscreen clearance: a bare hole always, any
// other pad when it is on copper.
bool counts_for_silk(const Pad& pad);

// The stretch [t_in, t_out] of the segment a->b (t from 0 at a to 1 at b)
// within `clearance` of the next counted pad from `next` on whose outline box
// overlaps `search_box` (min x, min y, max x, max y; inclusive); `next` moves
// past that pad. Nothing once no further pad comes that close.
std::optional<std::pair<double, double>> pad_clearance_interval(Point a, Point b,
                                                                const Bounds& search_box,
                                                                double clearance,
                                                                std::span<const Pad> pads,
                                                                std::size_t& next);

// Silkscreen lines drawing a->b except where it comes within 0.275 mm of a
// counted pad; pieces under 0.25 mm are dropped.
std::vector<Graphic> silk_segment_clear_of_pads(Point a, Point b, std::span<const Pad> pads);

// The D outline of the sketch's body rectangle grown by `offset`: the
// fabrication line and arc without pads, the silkscreen kept clear of them
// with pads.
std::vector<Graphic> d_shape_outline(const FootprintSketch& sketch, double offset,
                                     std::optional<std::span<const Pad>> pads);

// Vertices first..end-1 of an n-gon of radius r from +X counter-clockwise, on
// the 0.001 mm grid, with no -0.
std::vector<Point> circle_points(std::uint32_t n, double r, std::uint32_t first, std::uint32_t end);
// start + k x step for k from first to end - 1.
std::vector<double> spaced_positions(double start, double step, std::uint32_t first,
                                     std::uint32_t end);

}  // namespace kv_library
