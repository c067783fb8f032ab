// The package verification's table checks on input-chosen file texts: the CSV
// reader, the bill of materials and the placement file against a fixed plan
// never crash and only ever add findings of their own check, naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/panel.hpp"
#include "kv-fab/verify_tables.hpp"

namespace {

kv_fab::BomLine line(std::vector<std::string> designators, std::optional<std::string> lcsc) {
  kv_fab::BomLine l;
  l.designators = std::move(designators);
  l.lcsc = std::move(lcsc);
  return l;
}

kv_fab::PlacementRow row(std::string designator, double x, double y, double rotation) {
  kv_fab::PlacementRow r;
  r.designator = std::move(designator);
  r.x = x;
  r.y = y;
  r.rotation = rotation;
  return r;
}

void expect_own(const std::vector<kv_fab::PackageFinding>& findings, kv_fab::PackageCheck check, std::string_view file) {
  for (const auto& f : findings)
    if (f.check != check || (f.file && *f.file != file) || f.message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using BF = kv_fabs::BomField;
  using CF = kv_fabs::CplField;
  kv_fabs::BomFormat bom;
  bom.columns = {{"Comment", BF::Value}, {"Designator", BF::Designators}, {"Qty", BF::Quantity},
                 {"LCSC", BF::Lcsc}, {"Mount", BF::Mount}};
  bom.designator_separator = ",";
  bom.max_designators_per_line = 4;
  bom.dnp = "DNP";
  kv_fabs::CplFormat cpl;
  cpl.columns = {{"Designator", CF::Designator}, {"Mid X", CF::X}, {"Mid Y", CF::Y}, {"Layer", CF::Side},
                 {"Rotation", CF::Rotation}};
  cpl.unit_suffix = (size & 1) != 0;
  cpl.units = (size & 2) != 0 ? kv_fabs::CplUnits::Mil : kv_fabs::CplUnits::Mm;
  cpl.top = "Top";
  cpl.bottom = "Bottom";
  const std::vector<kv_fab::BomLine> lines = {line({"C1", "C2"}, "C1525"), line({"R1"}, std::nullopt)};
  const std::vector<kv_fab::BomLine> dnp = {line({"R9"}, std::nullopt)};
  const std::vector<kv_fab::PlacementRow> rows = {row("C1", 1, 1, 0), row("C2", 2, 1, 359.996), row("R1", 3, 1, 90)};
  const auto board = kv_geom::PolygonSet::from_contour(kv_fab::rectangle_contour(0, 0, 10'000'000, 5'000'000));

  std::vector<kv_fab::PackageFinding> findings;
  const auto table = kv_fab::read_package_csv("t.csv", text, kv_fab::PackageCheck::Bom, findings);
  if (table && !findings.empty()) std::abort();
  if (!table && findings.size() != 1) std::abort();
  if (table)
    for (const auto& r : table->rows)
      if (r.size() != table->header.size()) std::abort();

  findings.clear();
  kv_fab::check_bom("bom.csv", text, bom, lines, dnp, findings);
  expect_own(findings, kv_fab::PackageCheck::Bom, "bom.csv");
  findings.clear();
  kv_fab::check_placement_file("cpl.csv", text, cpl, rows, (size & 4) != 0 ? &board : nullptr, {1, -1}, findings);
  expect_own(findings, kv_fab::PackageCheck::Cpl, "cpl.csv");
  return 0;
}
