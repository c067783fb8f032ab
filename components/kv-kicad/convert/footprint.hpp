// KiCad footprints as library footprints.
//
// KiCad measures a footprint with +Y down, the library with +Y up; every
// length the conversion makes is put on the 0.001 mm grid (halves away from
// zero, -0 stored as 0) and every angle in [0, 360). What the library model
// has no counterpart for is dropped and said in a note, so one call gives
// either a footprint that passes the library's check, or the one sentence
// that makes it unusable.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_kicad {

// The notes of one conversion and the KiCad layer names it met that the
// library has no layer for, with how often (in byte order of the names).
struct KicadConversionState {
  std::vector<std::string> notes;
  std::map<std::string, std::uint64_t, std::less<>> unknown_layers;
};

// Appends the note unless the list already holds that text.
void push_note(std::vector<std::string>& notes, std::string text);

// What a footprint gives every pad that does not set its own.
struct KicadPadDefaults {
  std::optional<double> solder_mask_margin;
  std::optional<double> solder_paste_margin;
  std::optional<double> paste_ratio;
  std::optional<std::int64_t> zone_connect;
  std::optional<double> thermal_width;
  std::optional<double> thermal_gap;
};
KicadPadDefaults pad_defaults(const KicadFootprint& footprint);

// One KiCad pad as library pads: usually one, none when it cannot be drawn
// (the reason is noted), several for a custom pad whose copper stays in
// pieces.
std::vector<kv_library::Pad> convert_kicad_pad(const KicadPad& pad,
                                               const KicadPadDefaults& defaults,
                                               KicadConversionState& state);

struct ConvertedFootprint {
  kv_library::Footprint footprint;
  std::vector<std::string> notes;
};
// The footprint with its notes, or the sentence that makes it unusable.
// `nickname` is the library the footprint comes from, when it has one.
std::expected<ConvertedFootprint, std::string> convert_kicad_footprint(
    const KicadFootprint& footprint, std::optional<std::string_view> nickname);

// ---- Steps of the conversion, for the board import and the tests ----

// round(v x 1000) / 1000, halves away from zero, -0 stored as 0.
double round_mm(double v);
// round(v x 1,000,000) / 1,000,000 alike.
double round_ratio(double v);
// Modulo 360 into [0, 360) on the 0.001 degree grid; 360 after rounding is 0.
double normalize_angle(double degrees);

std::vector<kv_library::Corner> map_chamfer_corners(std::span<const std::string> names,
                                                    bool quarter_turn);

// One piece per segment of the polyline (closed: also last to first): an
// oval along it, or a circle where it has no length. `angle` (degrees, as
// KiCad wrote it) and `origin` place the points in the footprint.
std::vector<kv_library::Pad> stroke_pads(std::span<const KicadPoint> points, bool closed,
                                         double width, const kv_library::Pad& piece, double angle,
                                         kv_library::Point origin);
// The 26 points of half a ring from `start` degrees: 13 on the outer radius
// every 15 degrees, then 13 back on the inner one.
std::vector<kv_library::Point> half_ring_points(double start, double outer, double inner);

// The library layers of a rule area's KiCad layer names, unknown ones left out.
std::vector<kv_library::Layer> zone_layers(std::span<const std::string> names);
// The vertices on the 0.001 mm grid without leaving the polygon: of the nine
// round/floor/ceil candidates, the nearest one on the inner side of both
// edges that meet there (inner by the sign of the area handed in; NaN takes
// the plain rounding everywhere).
std::vector<kv_library::Point> snap_vertices_inward(std::span<const kv_library::Point> vertices,
                                                    double area_sign);
// Shoelace sign of the polygon, then `snap_vertices_inward`.
std::vector<kv_library::Point> snap_polygon_inward(std::span<const kv_library::Point> points);

// The copper layers among a pad's layers, in its order, repeats kept.
std::vector<kv_library::Layer> pad_copper_layers(std::span<const kv_library::Layer> layers);
// The points centre + radius x (cos, sin) of i x step for i in [first, end),
// on the 0.001 mm grid.
std::vector<kv_library::Point> circle_points(int first, int end, double step, double radius,
                                             kv_library::Point centre);
// The keep-out that a clearance around an unnumbered pad stands for: a 24-gon
// that encloses the grown circle, else the grown box; none off copper.
std::optional<kv_library::Keepout> pad_clearance_keepout(double clearance,
                                                         const kv_library::Pad& pad);

// The points (mm) as nanometre points, or nothing at the first one that is not
// finite or past the coordinate limit.
std::optional<std::vector<kv_geom::Point>> points_from_mm(
    std::span<const kv_library::Point> points);
// Each pad's outline as a counter-clockwise nanometre ring, or nothing when
// one cannot be converted.
std::optional<std::vector<kv_geom::Contour>> pad_outline_contours(
    std::span<const kv_library::Pad> pads);

// The courtyard ring among the courtyard drawings: chains joined end to end
// where their ends meet within 0.0015 mm, the largest ring by area (a later
// ring wins a tie); none when no ring has three points. Points are the
// library's (+Y up).
struct CourtyardPiece {
  std::vector<kv_library::Point> points;
  bool closed = false;
};
std::optional<std::vector<kv_library::Point>> choose_courtyard_outline(
    std::vector<CourtyardPiece> pieces);
// The ring with the largest absolute shoelace area, the later one on a tie.
std::optional<std::size_t> largest_outline(std::span<const std::vector<kv_library::Point>> rings);

// One line per conversion note, in order: "{footprint name}: {note}", for the
// notes a made part keeps of where its footprint came from.
std::vector<std::string> footprint_note_lines(std::span<const std::string> notes,
                                              const kv_library::Footprint& footprint);

// Whether two lists of footprint keep-outs are the same: equal lengths, and
// pair by pair the same layers, rules and outline points (compared exactly).
bool keepouts_equal(std::span<const kv_library::Keepout> a, std::span<const kv_library::Keepout> b);

}  // namespace kv_kicad
