// Transient-voltage suppressors as every check family sees them: whether a
// component is a rated TVS and at what stand-off, and its profiles (the pins
// it protects, the side it clamps to, its reverse behaviour and, where known,
// how hard it clamps). Datasheet entries come first; a generic TVS given its
// stand-off as its value is assumed to be the standard 600 W SMBJ or 400 W
// SMAJ part of that stand-off, whose clamp the series table gives.
//
//   if (auto v = ctx.is_rated_tvs(c)) ...;  // stand-off, volts
//   for (const TvsProfile& t : ctx.tvs_profiles(c)) ...;
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/part.hpp"

namespace kv_circuit {

// One suppressor of one component.
struct TvsProfile {
  bool bidirectional = false;
  double reverse_standoff = 0;             // volts; read only when bidirectional
  std::vector<std::size_t> pins;           // the protected side, package pin indices
  std::vector<std::size_t> to;             // the reference side
  std::optional<std::string> part_number;  // the series part assumed for a generic
  std::optional<kv_library::ClampPoint> clamp;
  double standoff = 0;  // volts
  friend bool operator==(const TvsProfile&, const TvsProfile&) = default;
};

// A 600 W SMBJ...A part: stand-off, maximum clamping voltage and peak pulse
// current at 10/1000 µs.
struct SmbjRating {
  double standoff = 0;
  double clamping = 0;
  double peak_current = 0;
};

inline constexpr std::array<SmbjRating, 34> SMBJ_RATINGS = {{
    {3.3, 8.0, 75.0},    {5.0, 9.2, 65.22},   {6.0, 10.3, 58.25},  {6.5, 11.2, 53.57},
    {7.0, 12.0, 50.0},   {7.5, 12.9, 46.51},  {8.0, 13.6, 44.12},  {8.5, 14.4, 41.67},
    {9.0, 15.4, 38.96},  {10.0, 17.0, 35.29}, {11.0, 18.2, 32.97}, {12.0, 19.9, 30.15},
    {13.0, 21.5, 27.91}, {14.0, 23.2, 25.86}, {15.0, 24.4, 24.59}, {16.0, 26.0, 23.08},
    {17.0, 27.6, 21.74}, {18.0, 29.2, 20.55}, {19.0, 30.8, 19.49}, {20.0, 32.4, 18.52},
    {22.0, 35.5, 16.9},  {24.0, 38.9, 15.42}, {26.0, 42.1, 14.25}, {28.0, 45.4, 13.22},
    {30.0, 48.4, 12.4},  {33.0, 53.3, 11.26}, {36.0, 58.1, 10.33}, {40.0, 64.5, 9.3},
    {43.0, 69.4, 8.65},  {45.0, 72.7, 8.25},  {48.0, 77.4, 7.75},  {51.0, 82.4, 7.28},
    {54.0, 87.1, 6.89},  {58.0, 93.6, 6.41},
}};

// The series a generic TVS may be read as, in the order they are tried.
inline constexpr std::array<std::string_view, 2> TVS_SERIES = {"SMBJ", "SMAJ"};

// A 400 W SMAJ part carries 400/600 of the SMBJ current: the product first,
// then the quotient.
double smaj_peak_current(double smbj_current) noexcept;

// The categories that count as integrated circuits: mcu, memory, interface,
// power, sensor, analog, logic and module. Asked of every component by
// several families, so it is a mask test in line rather than a call.
constexpr bool is_active_category(kv_library::Category category) noexcept {
  using kv_library::Category;
  constexpr auto bit = [](Category c) { return std::uint32_t{1} << static_cast<unsigned>(c); };
  constexpr std::uint32_t active =
      bit(Category::mcu) | bit(Category::memory) | bit(Category::interface) | bit(Category::power) |
      bit(Category::sensor) | bit(Category::analog) | bit(Category::logic) | bit(Category::module);
  const auto c = static_cast<unsigned>(category);
  return c < 32 && ((active >> c) & 1u) != 0;
}

// Plainly no suppressor, which the long reading would also find: no
// datasheet entries, not a protection part, and a value label that cannot
// say "stand-off". Most parts are.
bool plainly_no_tvs(const kv_library::Part& part) noexcept;

// One profile per datasheet entry, in entry order, without part numbers; the
// clamp is the strongest 10/1000 µs point, else the strongest 8/20 µs one.
std::vector<TvsProfile> tvs_entry_ratings(const ExpandedPart& part,
                                          std::span<const kv_library::Tvs> entries);

}  // namespace kv_circuit
