// Gull-wing packages: small-outline (SOIC, SOP, SSOP, MSOP, TSSOP, with or
// without an exposed pad), QFP and the SOT-23 / SC-70 transistor packages,
// and the helpers the other IPC-7351B families share: the density letters and
// words, the gull-wing land calculation, two- and four-row pad placement
// (numbered counter-clockwise seen from the top), the number forms of
// library-style names, and the refusal of pads that would short.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/generator.hpp"

namespace kv_library {

// "M", "N" or "L" at the end of an IPC-7351 name.
std::string_view density_letter(Density d);
// "most (A)", "nominal (B)" or "least (C)".
std::string_view density_text(Density d);

// round(v / 0.05) x 0.05, halves away from zero: where lands are placed.
double on_land_grid(double v);

// IPC-7351B gull-wing fillet goals per side (toe, heel, side) and the
// courtyard margin; the side goal is the fine-pitch one at 0.625 mm or less.
struct DensityGoals {
  double toe = 0.0;
  double heel = 0.0;
  double side = 0.0;
  double courtyard = 0.0;
};
DensityGoals gull_wing_goals(Density d, double pitch);

// Outer extent of two opposite rows of lands, the gap between them and the
// land size along the row.
struct GullWingLand {
  double z = 0.0;
  double g = 0.0;
  double x = 0.0;
  friend bool operator==(const GullWingLand&, const GullWingLand&) = default;
};
// On the 0.05 mm grid, the gap at least 0.2 mm, the width at most pitch - 0.2.
GullWingLand gull_wing_land(MinMax lead_span, MinMax foot_length, MinMax lead_width,
                            const DensityGoals& goals, double pitch);

// n pads down the left row from "1", then the right row's pads (numbered on
// from n + 1) at the given left-row positions.
std::vector<Pad> two_row_pads(std::uint32_t n, std::span<const std::uint32_t> right_positions,
                              double pitch, const GullWingLand& land);

// Left row top to bottom, bottom row left to right, right row bottom to top,
// top row right to left; the side land serves the left and right rows.
std::vector<Pad> quad_pads(std::uint32_t columns, std::uint32_t rows, double pitch,
                           const GullWingLand& side, const GullWingLand& end);

// The dimensions a two-row gull-wing footprint is drawn from.
struct GullWingDims {
  MinMax lead_span{};
  MinMax foot_length{};
  MinMax lead_width{};
  MinMax body_width{};
  MinMax body_length{};
  double pitch = 0.0;
  double height = 0.0;
  std::uint32_t pins = 0;
};
// The sketch of a two-row gull-wing package (arrow above pad 1), finished.
// `pads` holds pad 1 first.
Footprint finish_gull_wing(std::string name, std::string alias, std::string description,
                           const GullWingDims& dims, std::vector<Pad> pads, Density density);

// Body sizes in library-style names: one decimal, ".0" dropped (3 for 3.0).
std::string body_dim_text(double v);
// Pad sizes in library-style names: two decimals of the stored double, then
// trailing zeros and point dropped (3.445 gives 3.44, 10.0 gives 10).
std::string pad_dim_text(double v);
// The number of an exposed pad that has none: the pin count plus one.
std::string default_exposed_pad_number(std::uint32_t pins);

// Whether two copper pads with different numbers overlap or touch.
bool pads_short(std::span<const Pad> pads);
inline constexpr std::string_view PADS_OVERLAP =
    "The pads would overlap: check `pitch`, the pin counts, the body or lead span, and `land`.";

// The generators.
BuildResult small_outline_footprint(const SmallOutlineParams& p);
BuildResult qfp_footprint(const QfpParams& p);
BuildResult sot_footprint(const SotParams& p);

}  // namespace kv_library
