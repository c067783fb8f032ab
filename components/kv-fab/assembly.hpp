// The assembly plan's records and steps: the ratings that decide which value a
// merged bill-of-materials line keeps, and the bill of materials and placement
// files in the columns, headers, separators and words of the house's formats.
//
//   value_ratings("10uF 25V X5R +/-10%") == ValueRatings{25, 0, 0, -10, 1}
//   write_bom_csv(plan.bom, plan.dnp, profile.assembly->bom)
//   write_cpl_csv(plan.rows, profile.assembly->cpl)
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/order.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

// [volts, watts, amps, tolerance, dielectric]: what a part's value text says it
// withstands, compared element by element when two bill-of-materials lines
// merge. Tolerance is negated, so a tighter tolerance rates higher; it is
// -infinity when the text states none.
using ValueRatings = std::array<double, 5>;

ValueRatings value_ratings(std::string_view value);

// One line of the bill of materials.
struct BomLine {
  std::vector<std::string> designators;  // in natural order; never empty
  std::string value;
  std::string footprint;
  std::optional<std::string> lcsc;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::string description;  // the component's title, or empty
  std::string mount;        // "SMD" or "THT"
  std::optional<kv_fabs::PartClass> part_class;
  bool operator==(const BomLine&) const = default;
};

// The house's correction for a part's package family.
struct FamilyOffset {
  std::string name;  // the part's name that matched
  std::string prefix;
  double degrees = 0;
  std::string source;
  bool verified = true;  // the profile's offsetsVerified
  bool operator==(const FamilyOffset&) const = default;
};

// How a placement row's angle was reached.
struct RotationCorrection {
  std::optional<double> part;                  // the design's own correction, degrees
  std::optional<std::array<double, 2>> shift;  // the design's offset, mm
  std::optional<FamilyOffset> family;
  double placed = 0;  // seen from the top, before any correction
  bool unknown_zero = false;
  std::uint8_t bottom = 2;  // 0 from-top, 1 from-below, 2 none (top side, or no rule)
  bool operator==(const RotationCorrection&) const = default;
};

// One placed part of the placement file. Lengths in millimetres from the
// package's origin, the rotation in degrees for the house, in [0, 360).
struct PlacementRow {
  std::string designator;
  std::string value;
  std::string footprint;
  double x = 0;
  double y = 0;
  double ref_x = 0;
  double ref_y = 0;
  double pad_x = 0;
  double pad_y = 0;
  double rotation = 0;
  kv_fabs::Side side = kv_fabs::Side::Top;
  RotationCorrection correction{};
  bool operator==(const PlacementRow&) const = default;
};

// The value cell: the value, with the description in front ("d, value") only
// when no LCSC, MPN or description column identifies the part, the
// description isn't empty and the value doesn't already begin with it.
std::string bom_value_cell(const BomLine& line, bool has_description, bool has_lcsc, bool has_mpn);

// The key that groups parts into one line: ["lcsc", LCSC number in upper
// case], else ["mpn", MPN in upper case], else ["part", library part id,
// value, footprint, manufacturer or "", mount].
std::vector<std::string> bom_line_key(const BomLine& line, std::string_view part_id);

// The held line takes the new line's value and description when the new
// value rates strictly higher (volts, watts, amps, tolerance, dielectric, the
// first that differs deciding), and its MPN, manufacturer and class where it
// has none; its LCSC number never changes.
void merge_bom_line(BomLine& held, const BomLine& line);

using BomLines = std::map<std::vector<std::string>, BomLine>;

// The line merged into the one held under the key, or inserted; then the
// designator appended to the held line.
void insert_bom_line(BomLines& lines, std::vector<std::string> key, BomLine line,
                     std::string designator);

// A panel copy as the assembly files place it: its number and offset in mm.
struct PanelCopyMm {
  std::uint32_t number = 1;
  double x = 0;
  double y = 0;
  bool operator==(const PanelCopyMm&) const = default;
};

// One per copy: the number unchanged, each offset / 1,000,000.
std::vector<PanelCopyMm> panel_copies_in_mm(std::span<const PanelCopy> copies);

// The row inside one copy of a panel: its designator through copy_name, its
// centre, origin and pin 1 moved by the copy's offset.
PlacementRow placement_row_at_copy(const PlacementRow& row, const PanelCopyMm& copy,
                                   std::size_t copies);
// The same for a copy whose offset is still in nm.
PlacementRow placement_row_at_copy(const PlacementRow& row, const PanelCopy& copy,
                                   std::size_t copies);

// The rotation cell: two decimals, trimmed; an angle that would print as
// "360" is written "0", the same direction.
std::string rotation_cell(double degrees);

// The header row, then one row per chunk of each fitted line's designators
// and, only when the format has a `dnp` text, of each dnp line's; items
// numbered across both.
std::string write_bom_csv(const std::vector<BomLine>& fitted, const std::vector<BomLine>& dnp,
                          const kv_fabs::BomFormat& format);

// The header row, then one row per placed part.
std::string write_cpl_csv(const std::vector<PlacementRow>& rows, const kv_fabs::CplFormat& format);

}  // namespace kv_fab
