// The package verification on input-chosen file texts: the CSV reader, the
// bill of materials and the placement file against a fixed plan never crash and
// only ever add findings of their own check, naming the file; and a built
// package whose entries the input changes (one entry's bytes replaced, cut or
// spliced, or its name changed) gives findings only, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/job.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fab/verify.hpp"
#include "kv-fab/verify_tables.hpp"
#include "kv-fabs/process.hpp"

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

// A 2-layer board with two resistors and a one-pin header, packaged for an
// assembled JLCPCB order; built once.
struct Golden {
  kv_fab::testing::PlanBoard board;
  kv_fab::FabOrder order;
  kv_fab::FabPackage package;
  std::vector<kv_fab::ArchiveEntry> entries;
};

const Golden& golden() {
  static const Golden* made = [] {
    using kv_fab::testing::MM;
    auto* g = new Golden;
    auto& b = g->board;
    kv_geom::Polygon p;
    p.outer.points = {{0, 0}, {30 * MM, 0}, {30 * MM, 20 * MM}, {0, 20 * MM}};
    b.board.area = kv_geom::PolygonSet::from_polygon(std::move(p));
    b.board.outline.polygons = b.board.area;
    kv_geom::Path outline{.start = {0, 0}, .steps = {}};
    outline.line_to({30 * MM, 0}).line_to({30 * MM, 20 * MM}).line_to({0, 20 * MM}).close();
    b.board.outline.paths = {outline};
    const auto process = *kv_fabs::find_process("jlcpcb/2-layer");
    for (auto [path, designator, x] : {std::tuple{"r1", "R1", 10.0}, std::tuple{"r2", "R2", 15.0}}) {
      const std::size_t part = b.part(path, designator, "R_0603", {x, 10});
      b.pad(part, "1", {-0.8, 0}, {0.8, 0.9}).function.kind = kv_board::PadFunction::Kind::SmdPad;
      b.pad(part, "2", {0.8, 0}, {0.8, 0.9}).function.kind = kv_board::PadFunction::Kind::SmdPad;
      b.component(path).value = "10k";
    }
    const std::size_t j1 = b.part("j1", "J1", "PinHeader_1x01", {5, 5});
    kv_board::BoardPad& pad = b.pad(j1, "1", {0, 0}, {2, 2}, true);
    pad.function.kind = kv_board::PadFunction::Kind::ComponentPad;
    kv_board::BoardHole hole = *pad.hole;
    hole.owner = {kv_board::HoleOwner::Kind::Pad, b.board.pads.size() - 1};
    b.board.holes.push_back(hole);
    g->order.process = process;
    g->order.form.process = "jlcpcb/2-layer";
    g->order.form.options = kv_fabs::default_options(process);
    g->order.form.quantity = 5;
    g->order.form.assembly = kv_fab::AssemblyForm{{kv_fabs::Side::Top}, std::nullopt};
    auto package = kv_fab::build_fab_package({"Golden", b.input()}, g->order, {"1", std::nullopt, std::nullopt, false});
    if (!package) std::abort();
    g->package = std::move(*package);
    auto entries = kv_fab::read_package_zip(g->package.archive);
    if (!entries) std::abort();
    g->entries = std::move(*entries);
    for (const auto& f : g->package.beside) g->entries.push_back({f.name, f.bytes});
    return g;
  }();
  return *made;
}

void verify_changed_package(std::string_view input) {
  if (input.size() < 2) return;
  const Golden& g = golden();
  std::vector<kv_fab::ArchiveEntry> entries = g.entries;
  auto& entry = entries[static_cast<std::uint8_t>(input[0]) % entries.size()];
  const std::string_view rest = input.substr(2);
  switch (static_cast<std::uint8_t>(input[1]) % 4) {
    case 0:
      entry.content = std::string(rest);
      break;
    case 1:
      entry.content.resize(std::min(entry.content.size(), rest.size() * 64));
      break;
    case 2: {
      const std::size_t at = rest.empty() ? 0 : static_cast<std::uint8_t>(rest[0]) * entry.content.size() / 256;
      entry.content.insert(at, rest);
      break;
    }
    default:
      entry.name = std::string(rest);
      break;
  }
  for (const auto& f : kv_fab::verify_package(g.package.plan, entries))
    if (f.message.empty()) std::abort();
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

  verify_changed_package(text);
  return 0;
}
