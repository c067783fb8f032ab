// The table files of the package (bill of materials, placement) read back as
// CSV, the way a board house's importer reads them, and their columns checked.
//
//   std::vector<PackageFinding> findings;
//   auto table = read_package_csv("Demo-BOM.csv", bytes, PackageCheck::Bom, findings);
//   if (table) check_csv_columns("Demo-BOM.csv", table->header, headings, PackageCheck::Bom, findings);
#pragma once

#include <optional>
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
