#include "kv-library/footprint/paste.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr double LEAST_WINDOW = 0.3;               // mm that prints well
constexpr double LEAST_WINDOW_TEST = 0.299999999;  // so 0.3 computed a hair low passes
constexpr double VIA_MARGIN = 0.2;                 // mm of copper around each via

// One window a direction under 1 mm, else one per 2 mm and at least two.
std::uint32_t window_count(double extent) {
  if (!(extent >= 1.0)) return 1;
  // Pads are checked under 500 mm before they get here; the cap only keeps a
  // wild value from asking for an absurd grid.
  return static_cast<std::uint32_t>(std::clamp(std::ceil(extent / 2), 2.0, 1000.0));
}

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::expected<std::vector<Pad>, std::string> paste_grid(Point centre, Point size,
                                                        const PasteSpec& spec) {
  const double w = size[0];
  const double h = size[1];
  const auto* coverage = std::get_if<PasteSpec::Coverage>(&spec.form);
  if (coverage && coverage->fraction == 1.0) return std::vector{Pad::paste_aperture(centre, size)};

  const std::uint32_t nx = window_count(w);
  const std::uint32_t ny = window_count(h);
  Point window{};
  Point pitch{};
  if (const auto* grid = std::get_if<PasteSpec::Grid>(&spec.form)) {
    window = {(w - 2 * grid->inset - (nx - 1.0) * grid->gap) / nx,
              (h - 2 * grid->inset - (ny - 1.0) * grid->gap) / ny};
    const double smaller = std::min(window[0], window[1]);
    if (!(smaller >= LEAST_WINDOW_TEST)) {
      return std::unexpected(
          "Paste windows " + kv_model::plain_decimal(grid->gap) + " mm apart and " +
          kv_model::plain_decimal(grid->inset) + " mm inside a " + kv_model::plain_decimal(w) +
          " \u00d7 " + kv_model::plain_decimal(h) + " mm pad would be " + two_decimals(smaller) +
          " mm wide, under the " + kv_model::plain_decimal(LEAST_WINDOW) +
          " mm that prints well; use a smaller `pasteGap`, or `pasteCoverage`.");
    }
    pitch = {window[0] + grid->gap, window[1] + grid->gap};
  } else {
    const double c = coverage->fraction;
    const double cw = w / nx;
    const double ch = h / ny;
    // Each cell shrunk by s on both axes so the windows cover the fraction c.
    const double s = ((cw + ch) - std::sqrt((cw + ch) * (cw + ch) - 4 * (1 - c) * cw * ch)) / 2;
    window = {cw - s, ch - s};
    pitch = {cw, ch};
  }
  std::vector<Pad> out;
  out.reserve(static_cast<std::size_t>(nx) * ny);
  for (std::uint32_t i = 0; i < ny; ++i) {
    const double y = centre[1] - (i - (ny - 1) / 2.0) * pitch[1];
    for (std::uint32_t j = 0; j < nx; ++j) {
      const double x = centre[0] + (j - (nx - 1) / 2.0) * pitch[0];
      out.push_back(Pad::paste_aperture({x, y}, window));
    }
  }
  return out;
}

std::expected<std::vector<Pad>, std::string> thermal_via_pads(const std::string& number, Point size,
                                                              const ThermalVias& v) {
  const std::uint64_t count = std::uint64_t{v.columns} * v.rows;
  if (!(v.drill > 0.1 && v.diameter > v.drill && v.columns >= 1 && v.rows >= 1 && count <= 100)) {
    return std::unexpected(
        "`thermalVias` needs drill > 0.1 mm, diameter > drill and 1 to 100 vias.");
  }
  const double px = size[0];
  const double py = size[1];
  if (!(px / v.columns >= v.diameter + VIA_MARGIN && py / v.rows >= v.diameter + VIA_MARGIN)) {
    return std::unexpected("The thermal vias don't fit in the exposed pad at that count.");
  }
  std::vector<Pad> out;
  out.reserve(count);
  for (std::uint32_t r = 0; r < v.rows; ++r) {
    const double y = py / 2 - (r + 0.5) * py / v.rows;
    for (std::uint32_t c = 0; c < v.columns; ++c) {
      const double x = (c + 0.5) * px / v.columns - px / 2;
      Pad via = Pad::make(number, PadType::tht, PadShape::circle, {x, y}, {v.diameter, v.diameter},
                          {Layer::all_cu});
      Drill d;
      d.diameter = snap_mm(v.drill);
      via.drill = d;
      via.zone_connection = ZoneConnection::solid;
      out.push_back(std::move(via));
    }
  }
  return out;
}

}  // namespace kv_library
