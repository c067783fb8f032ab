// Parametric board connectors: pin headers and sockets (one or two rows,
// straight, right-angle or SMD), JST PH/XH/SH/GH wire-to-board headers and
// screw terminal blocks, named as KiCad's library names them.
#include <cmath>

#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/maker_common.hpp"

namespace kv_library {
namespace {

using maker::fixed;
using maker::num;
using maker::two_digits;

constexpr double ARROW_TAIL = 0.385;
constexpr double PITCH_MATCH = 1e-9;  // mm

bool same_pitch(double a, double b) {
  return std::abs(a - b) <= PITCH_MATCH;
}

// ---- pin headers ----

struct HeaderPitch {
  double pitch;
  double pad;
  double drill;
  double height;
};
constexpr HeaderPitch HEADER_PITCHES[] = {
    {2.54, 1.7, 1.0, 8.5}, {2.0, 1.35, 0.8, 6.1}, {1.27, 1.0, 0.65, 4.4}};

struct SmdRow {
  double offset;
  double length;
  double width;
};
// [socket][pitch index][rows - 1]
constexpr SmdRow SMD_HEADER_ROWS[2][3][2] = {
    {{{1.655, 2.51, 1.0}, {2.525, 3.15, 1.0}},
     {{1.175, 2.35, 0.85}, {2.085, 2.58, 1.0}},
     {{1.5, 3.0, 0.65}, {1.95, 2.4, 0.74}}},
    {{{1.65, 1.9, 1.0}, {2.52, 3.0, 1.0}},
     {{1.6, 2.0, 0.9}, {3.125, 2.75, 1.0}},
     {{1.35, 1.8, 0.65}, {1.8, 2.1, 0.75}}},
};

constexpr double HEADER_LEAD_LENGTH = 3.0;
constexpr double RIGHT_ANGLE_GAP = 1.5;   // from the last row to the housing
constexpr double RIGHT_ANGLE_TAIL = 6.0;  // bent pin ends beyond the housing

// ---- JST ----

struct JstEntry {
  double depth;
  double height;
  double top_edge;
};
struct JstThroughHole {
  double pitch;
  Point pad;
  double drill;
  double extra_length;
  JstEntry top;
  JstEntry side;
  std::string_view suffix;
};
constexpr JstThroughHole JST_PH = {
    2.0, {1.3, 1.75}, 0.75, 3.9, {4.5, 6.0, 1.7}, {7.6, 4.8, 1.35}, "B-PH-K"};
constexpr JstThroughHole JST_XH = {
    2.5, {1.7, 2.0}, 1.0, 4.9, {5.75, 7.0, 2.35}, {11.5, 6.1, 2.3}, "B-XH-A"};

struct JstSurface {
  double pitch;
  double signal_height;
  double fixing_width;
  double fixing_height_top;
  double fixing_height_side;
  double gap;
  double depth_top;
  double depth_side;
  Point body_top;   // y size, height
  Point body_side;  // y size, height
  double body_offset_side;
};
constexpr JstSurface JST_SH = {1.0, 1.55, 1.2,         1.8,          1.8,  0.7,
                               4.2, 5.55, {2.9, 4.25}, {4.25, 2.95}, -0.45};
constexpr JstSurface JST_GH = {1.25, 1.7, 1.0,          2.8,          2.7,   1.35,
                               5.6,  5.4, {4.25, 4.05}, {4.05, 4.25}, -0.425};
constexpr double JST_SIGNAL_WIDTH = 0.6;
constexpr double JST_SURFACE_EXTRA_LENGTH = 3.0;

// ---- screw terminals ----

struct TerminalPitch {
  double pitch;
  double drill;
  double pad;
  double depth;
  double height;
};
constexpr TerminalPitch TERMINAL_PITCHES[] = {
    {3.5, 1.2, 2.4, 7.0, 8.5}, {5.0, 1.3, 2.6, 9.8, 10.0}, {5.08, 1.3, 2.6, 9.8, 10.0}};
constexpr double TERMINAL_BODY_SHIFT = 0.3;

// Arrow left of pad 1 pointing right, with its tail in the courtyard.
void left_arrow(FootprintSketch& s, int corner) {
  const Point mark = pin1_mark_point(s.pads.front(), true);
  s.pin1 = Pin1Arrow{mark, corner, true};
  s.bounds_points.push_back(maker::shifted(mark, -ARROW_TAIL, 0));
}

}  // namespace

BuildResult build_pin_header(const HeaderParams& h) {
  const double p = h.pitch;
  std::size_t row_index = 3;
  for (std::size_t i = 0; i < 3; ++i) {
    if (same_pitch(p, HEADER_PITCHES[i].pitch)) row_index = i;
  }
  if (row_index == 3) return std::unexpected("Header `pitch` must be 2.54, 2.0 or 1.27 mm.");
  const HeaderPitch& table = HEADER_PITCHES[row_index];
  if (h.rows < 1 || h.rows > 2 || h.pins_per_row < 1 || h.pins_per_row > 40) {
    return std::unexpected("Headers have 1 or 2 rows of 1 to 40 pins.");
  }
  const bool smd = h.style == HeaderStyle::smd;
  if (h.pin1_right && !(h.rows == 1 && smd)) {
    return std::unexpected("`pin1Right` is for single-row SMD headers.");
  }
  const std::string kind = h.socket ? "PinSocket" : "PinHeader";
  const std::string word = h.socket ? "Pin socket" : "Pin header";
  const BodyFamily family = h.socket ? BodyFamily::pin_socket : BodyFamily::pin_header;
  const std::uint32_t rows = h.rows;
  const std::uint32_t n = h.pins_per_row;
  const double span = p * (rows - 1);
  const double lead_width = std::min(0.25 * p, 0.64);
  const std::string count = std::to_string(rows) + "x" + std::to_string(n);
  const std::string stem =
      kind + "_" + std::to_string(rows) + "x" + two_digits(n) + "_P" + fixed(p, 2) + "mm_";

  FootprintSketch s;
  s.silk = true;
  s.courtyard_margin = 0.25;
  if (!smd) {
    // Pin 1 at the origin, odd pins in the left row, rows running down.
    for (std::uint32_t k = 0; k < n; ++k) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint32_t number = k * rows + r + 1;
        s.pads.push_back(maker::hole_pad(
            std::to_string(number), PadType::tht, number == 1 ? PadShape::rect : PadShape::circle,
            {r * p, -(k * p)}, {table.pad, table.pad}, maker::round_drill(table.drill)));
      }
    }
    const bool vertical = h.style == HeaderStyle::vertical;
    s.name = stem + (vertical ? "Vertical" : "Horizontal");
    s.description = word + " " + count + ", " + num(p) + " mm pitch, " +
                    (vertical ? "straight" : "right-angle");
    const double mid_y = -((n - 1) * p) / 2;
    if (vertical) {
      s.body = maker::body_at(family, {p * rows, p * n, table.height}, {span / 2, mid_y});
    } else {
      // The housing lies beside the pins; the bent pin ends reach further.
      s.body =
          maker::body_at(family, {p, p * n, p * rows}, {span + RIGHT_ANGLE_GAP + p / 2, mid_y});
      s.bounds_points.push_back({span + RIGHT_ANGLE_GAP + p + RIGHT_ANGLE_TAIL, 0});
    }
    s.body.leads = maker::leads(p, span, lead_width, HEADER_LEAD_LENGTH, rows * n);
    s.mount = Mount::through_hole;
  } else {
    const SmdRow& row = SMD_HEADER_ROWS[h.socket ? 1 : 0][row_index][rows - 1];
    for (std::uint32_t k = 0; k < n; ++k) {
      const double y = ((n - 1) * p) / 2 - k * p;
      if (rows == 2) {
        const double odd_x = h.socket ? row.offset : -row.offset;
        s.pads.push_back(
            Pad::smd_roundrect(std::to_string(2 * k + 1), {odd_x, y}, {row.length, row.width}));
        s.pads.push_back(
            Pad::smd_roundrect(std::to_string(2 * k + 2), {-odd_x, y}, {row.length, row.width}));
      } else {
        const bool left = (k % 2 == 0) != h.pin1_right;
        s.pads.push_back(Pad::smd_roundrect(
            std::to_string(k + 1), {left ? -row.offset : row.offset, y}, {row.length, row.width}));
      }
    }
    s.name = stem + "Vertical_SMD";
    if (rows == 1) s.name += s.pads.front().at[0] < 0 ? "_Pin1Left" : "_Pin1Right";
    s.description = word + " " + count + ", " + num(p) + " mm pitch, straight, surface mount";
    s.body = maker::body_at(family, {p * rows, p * n, table.height});
    s.body.leads = maker::leads(p, 2 * row.offset + row.length, lead_width, row.length, rows * n);
    s.mount = Mount::smd;
  }
  const Point mark = pin1_mark_point(s.pads.front(), false);
  const int corner = smd && s.pads.front().at[0] >= 0 ? 1 : 0;
  s.pin1 = Pin1Arrow{mark, corner, false};
  s.bounds_points.push_back(maker::shifted(mark, 0, ARROW_TAIL));
  return finish_footprint(std::move(s));
}

BuildResult build_jst(const JstParams& j) {
  const std::uint32_t n = j.pins;
  if (n < 1 || n > 16) return std::unexpected("JST connectors here have 1 to 16 pins.");
  const bool side = j.style != HeaderStyle::vertical;
  const std::string entry = side ? "side" : "top";
  const std::string orientation = side ? "Horizontal" : "Vertical";
  FootprintSketch s;
  s.silk = true;
  s.courtyard_margin = 0.5;

  if (j.series == JstSeries::ph || j.series == JstSeries::xh) {
    const JstThroughHole& t = j.series == JstSeries::ph ? JST_PH : JST_XH;
    const std::string series = j.series == JstSeries::ph ? "PH" : "XH";
    const double p = t.pitch;
    for (std::uint32_t i = 0; i < n; ++i) {
      s.pads.push_back(maker::hole_pad(std::to_string(i + 1), PadType::tht,
                                       i == 0 ? PadShape::roundrect : PadShape::oval, {i * p, 0},
                                       t.pad, maker::round_drill(t.drill)));
    }
    const std::string part = (side ? "S" : "B") + std::to_string(n) + std::string(t.suffix);
    s.name = "JST_" + series + "_" + part + "_1x" + two_digits(n) + "_P" + fixed(p, 2) + "mm_" +
             orientation;
    s.description = "JST " + series + " " + part + ", " + std::to_string(n) + " pins, " + num(p) +
                    " mm pitch, " + entry + " entry";
    const JstEntry& e = side ? t.side : t.top;
    s.body = maker::body_at(BodyFamily::shrouded, {(n - 1) * p + t.extra_length, e.depth, e.height},
                            {(n - 1) * p / 2, e.top_edge - e.depth / 2});
    left_arrow(s, 0);
    s.mount = Mount::through_hole;
  } else {
    const JstSurface& t = j.series == JstSeries::sh ? JST_SH : JST_GH;
    const std::string series = j.series == JstSeries::sh ? "SH" : "GH";
    const double p = t.pitch;
    const double sign = side ? 1.0 : -1.0;
    const double depth = side ? t.depth_side : t.depth_top;
    const double fixing_height = side ? t.fixing_height_side : t.fixing_height_top;
    for (std::uint32_t i = 0; i < n; ++i) {
      s.pads.push_back(Pad::smd_roundrect(
          std::to_string(i + 1), {-((n - 1) * p) / 2 + i * p, sign * (depth - t.signal_height) / 2},
          {JST_SIGNAL_WIDTH, t.signal_height}));
    }
    const double fix_x = (n - 1) * p / 2 + t.gap + t.fixing_width / 2;
    const double fix_y = -sign * (depth - fixing_height) / 2;
    for (const double x : {-fix_x, fix_x}) {
      s.pads.push_back(maker::with_property(
          Pad::smd_roundrect("MP", {x, fix_y}, {t.fixing_width, fixing_height}),
          PadProperty::mechanical));
    }
    std::string part;
    if (j.series == JstSeries::sh) {
      part = (side ? "SM" : "BM") + two_digits(n) + "B-SRSS-TB";
    } else {
      part = side ? "SM" + two_digits(n) + "B-GHS-TB" : "BM" + two_digits(n) + "B-GHS-TBT";
    }
    s.name = "JST_" + series + "_" + part + "_1x" + two_digits(n) + "-1MP_P" + fixed(p, 2) + "mm_" +
             orientation;
    s.description = "JST " + series + " " + part + ", " + std::to_string(n) +
                    " pins and fixing pads, " + num(p) + " mm pitch, " + entry + " entry";
    const Point body = side ? t.body_side : t.body_top;
    s.body = maker::body_at(BodyFamily::shrouded,
                            {(n - 1) * p + JST_SURFACE_EXTRA_LENGTH, body[0], body[1]},
                            {0, side ? t.body_offset_side : 0.0});
    left_arrow(s, side ? 0 : 2);
    s.mount = Mount::smd;
  }
  return finish_footprint(std::move(s));
}

BuildResult build_screw_terminal(const TerminalParams& t) {
  const double p = t.pitch;
  const TerminalPitch* table = nullptr;
  for (const TerminalPitch& row : TERMINAL_PITCHES) {
    if (same_pitch(p, row.pitch)) table = &row;
  }
  if (!table) return std::unexpected("Screw terminal `pitch` must be 3.5, 5.0 or 5.08 mm.");
  const std::uint32_t n = t.pins;
  if (n < 2 || n > 16) return std::unexpected("Screw terminals here have 2 to 16 positions.");
  const double drill = t.drill.value_or(table->drill);
  const double pad = t.pad ? *t.pad : t.drill ? 2 * drill : table->pad;
  if (!(drill >= 0.5 && drill <= 3.0 && pad <= p - 0.2 && pad >= drill + 0.3)) {
    return std::unexpected(
        "A screw terminal's `drill` is 0.5 to 3 mm and its `pad` at least 0.3 mm wider, with "
        "0.2 mm left between pads at " +
        num(p) + " mm pitch.");
  }
  FootprintSketch s;
  for (std::uint32_t i = 0; i < n; ++i) {
    s.pads.push_back(maker::hole_pad(std::to_string(i + 1), PadType::tht,
                                     i == 0 ? PadShape::roundrect : PadShape::circle, {i * p, 0},
                                     {pad, pad}, maker::round_drill(drill)));
  }
  s.name = "TerminalBlock_1x" + two_digits(n) + "_P" + fixed(p, 2) + "mm";
  if (t.drill || t.pad) s.name += "_Drill" + num(drill) + "mm_Pad" + num(pad) + "mm";
  s.description =
      "Screw terminal block, " + std::to_string(n) + " positions, " + num(p) + " mm pitch";
  s.body = maker::body_at(BodyFamily::screw_terminal, {n * p, table->depth, table->height},
                          {(n - 1) * p / 2, TERMINAL_BODY_SHIFT});
  left_arrow(s, 0);
  s.courtyard_margin = 0.5;
  s.silk = true;
  s.mount = Mount::through_hole;
  return finish_footprint(std::move(s));
}

}  // namespace kv_library
