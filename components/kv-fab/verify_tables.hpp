// The table files of the package (bill of materials, placement) read back as
// CSV, the way a board house's importer reads them, and their columns checked.
//
//   std::vector<PackageFinding> findings;
//   auto table = read_package_csv("Demo-BOM.csv", bytes, PackageCheck::Bom, findings);
//   if (table) check_csv_columns("Demo-BOM.csv", table->header, headings, PackageCheck::Bom, findings);
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/assembly.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-geom/point.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_fab {

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const CsvTable&) const = default;
};

// Fields split by ",", double quotes around a field with a doubled quote for
// one, records ended by LF, CR or CR LF (blank lines skipped), every record as
// long as the header, every field UTF-8. On the first problem: the error
// finding "{file} can't be read as CSV: {problem}" and nothing.
std::optional<CsvTable> read_package_csv(std::string_view file, std::string_view bytes, PackageCheck check,
                                         std::vector<PackageFinding>& findings);

// Whether the header is the house's headings byte for byte, in order; else the
// finding naming both lists and false.
bool check_csv_columns(std::string_view file, std::span<const std::string> header,
                       std::span<const std::string> headings, PackageCheck check,
                       std::vector<PackageFinding>& findings);

// Designators that a table file lists, each with how often it lists them,
// in byte order (R10 before R2).
using DesignatorCounts = std::map<std::string, std::size_t>;

// Copies of the line's designators, in line order and as often as they
// appear, that the design lists (`known`) but marks the other way than the
// line does: populated ones on a line that marks its parts not to be
// populated, and not-populated ones on a line that doesn't.
std::vector<std::string> mismarked_designators(const std::map<std::string, const BomLine*>& known,
                                               const std::set<std::string>& not_populated, bool marks,
                                               std::span<const std::string> designators);

// The designators listed two or more times, in byte order.
std::vector<std::string> repeated_designators(const DesignatorCounts& counts);

// The designators of `wanted` that `listed` lacks, in byte order.
template <class A, class B>
std::vector<std::string> missing_designators(const std::map<std::string, A>& wanted,
                                             const std::map<std::string, B>& listed) {
  std::vector<std::string> out;
  for (const auto& entry : wanted)
    if (!listed.contains(entry.first)) out.push_back(entry.first);
  return out;
}

// The designators a file lists that the package doesn't expect, in byte order.
template <class A, class B>
std::vector<std::string> unexpected_designators(const std::map<std::string, A>& listed,
                                                const std::map<std::string, B>& expected) {
  return missing_designators(listed, expected);
}

// Every designator of the lines, in line order, that no placement row has.
std::vector<std::string> bom_designators_without_placement(std::span<const BomLine> lines,
                                                           const std::set<std::string_view>& placed);

// The bill of materials as the house reads it against the plan's lines and
// do-not-populate lines: the columns, then line by line the do-not-populate
// marking, the line length, the quantity and the part numbers, then the
// designators listed twice, left out and not assembled. Errors of check "bom"
// naming the file.
void check_bom(std::string_view file, std::string_view text, const kv_fabs::BomFormat& format,
               std::span<const BomLine> lines, std::span<const BomLine> dnp_lines,
               std::vector<PackageFinding>& findings);

// The placement file as the house reads it against the plan's rows (file
// coordinates, mm): positions within 0.0001 mm (0.01 mil in a mil format),
// sides, rotations in [0, 360) within 0.005 degrees on the circle, parts
// outside the outline (when there is one; `at` in board mm, the origin added),
// parts listed twice, left out and not assembled (errors), then centres
// closer than 0.2 mm pair by pair (warnings). Check "cpl", naming the file.
void check_placement_file(std::string_view file, std::string_view text, const kv_fabs::CplFormat& format,
                          std::span<const PlacementRow> rows, const kv_geom::PolygonSet* outline,
                          kv_geom::Point origin, std::vector<PackageFinding>& findings);

// The warning, with no file, naming the BOM's designators that no placement
// row places.
void check_bom_placements(std::span<const BomLine> lines, std::span<const PlacementRow> rows,
                          std::vector<PackageFinding>& findings);

}  // namespace kv_fab
