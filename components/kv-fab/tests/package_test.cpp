// The package job end to end on hand-made boards: every planned file written
// from the plan, the zip read back, the package verified, and the checks'
// answers to packages broken on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <tuple>
#include <string>
#include <vector>

#include "kv-fab/job.hpp"
#include "kv-fab/tests/csv_rows.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fab/verify.hpp"
#include "kv-fab/verify_copper.hpp"
#include "kv-fabs/process.hpp"
#include "kv-gerber/excellon_reader.hpp"

namespace kv_fab {
namespace {

using kv_geom::Point;
using testing::MM;
using testing::PlanBoard;

kv_fabs::ProcessRef package_process(std::string_view key) { return *kv_fabs::find_process(key); }

// A 50 x 40 mm board from (10, 5) mm with two resistors and a one-pin header.
PlanBoard demo_board(std::string_view key, std::uint32_t layers = 2) {
  PlanBoard b = testing::process_board(key, layers);
  for (auto [path, designator, x] : {std::tuple{"r1", "R1", 30.0}, std::tuple{"r2", "R2", 40.0}}) {
    const std::size_t part = b.part(path, designator, "R_0603", {x, 20});
    b.pad(part, "1", {-0.8, 0}, {0.8, 0.9}).function.kind = kv_board::PadFunction::Kind::SmdPad;
    b.pad(part, "2", {0.8, 0}, {0.8, 0.9}).function.kind = kv_board::PadFunction::Kind::SmdPad;
    b.component(path).value = "10k";
  }
  const std::size_t j1 = b.part("j1", "J1", "PinHeader_1x01", {20, 20});
  kv_board::BoardPad& pad = b.pad(j1, "1", {0, 0}, {2, 2}, true);
  pad.function.kind = kv_board::PadFunction::Kind::ComponentPad;
  kv_board::BoardHole hole = *pad.hole;
  hole.owner = {kv_board::HoleOwner::Kind::Pad, b.board.pads.size() - 1};
  b.board.holes.push_back(hole);
  return b;
}

FabOrder package_order_for(std::string_view key, bool package_assembled) {
  FabOrder order;
  order.form.process = std::string(key);
  order.form.options = kv_fabs::default_options(package_process(key));
  order.form.quantity = 5;
  if (package_assembled) order.form.assembly = AssemblyForm{{kv_fabs::Side::Top}, std::nullopt};
  order.process = package_process(key);
  order.created = "2026-01-02T03:04:05Z";
  return order;
}

const FileContext PACKAGE_CONTEXT{"1.2.3", "2026-01-02T03:04:05Z", std::nullopt, false};

std::vector<std::string> names(const std::vector<PackageFile>& files) {
  std::vector<std::string> out;
  for (const PackageFile& f : files) out.push_back(f.name);
  return out;
}

std::vector<std::string> names(const std::vector<PlannedFile>& files) {
  std::vector<std::string> out;
  for (const PlannedFile& f : files) out.push_back(f.name);
  return out;
}

// Every Gerber coordinate "X{n}Y" of the text (nanometre units) moved by dx,
// or only the first when `first_only`; arcs' I and J stay relative.
std::string shift_x(const std::string& text, long dx, bool first_only) {
  static const std::regex coordinate("\nX(-?[0-9]+)Y");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), coordinate), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += "\nX" + std::to_string(std::stol((*it)[1].str()) + dx) + "Y";
    last = (*it)[0].second;
    if (first_only) break;
  }
  out.append(last, text.cend());
  return out;
}

std::string dump(const std::vector<PackageFinding>& findings) {
  std::string out;
  for (const PackageFinding& f : findings) out += std::string(word(f.severity)) + " " + f.message + "\n";
  return out;
}

// The entries a built package gives back: the archive's, then the files beside it.
std::vector<ArchiveEntry> entries_of(const FabPackage& package) {
  auto entries = read_package_zip(package.archive);
  EXPECT_TRUE(entries.has_value());
  std::vector<ArchiveEntry> out = entries.value_or(std::vector<ArchiveEntry>{});
  for (const PackageFile& f : package.beside) out.push_back({f.name, f.bytes});
  return out;
}

struct PackageBuilt {
  PlanBoard board;
  FabOrder order;
  FabPackage package;
};

// Built once: a 2-layer JLCPCB order with assembly of the top side.
const PackageBuilt& package_assembled() {
  static const PackageBuilt built = [] {
    PackageBuilt b{demo_board("jlcpcb/2-layer"), package_order_for("jlcpcb/2-layer", true), {}};
    auto package = build_fab_package(PackageInput{"Demo", b.board.input()}, b.order, PACKAGE_CONTEXT);
    EXPECT_TRUE(package.has_value()) << package.error().message;
    if (package) b.package = std::move(*package);
    return b;
  }();
  return built;
}

TEST(FabPackage, FilesAsPlannedAndTheSameBytesTwice) {
  const PackageBuilt& b = package_assembled();
  const FabPackage& package = b.package;
  ASSERT_FALSE(package.archive.empty());
  EXPECT_EQ(names(package.archived), names(package.plan.files.archive));
  EXPECT_EQ(names(package.beside), (std::vector<std::string>{"Demo-BOM.csv", "Demo-CPL.csv", "Demo-README.txt"}))
      << "beside the zip: " << ::testing::PrintToString(names(package.beside));
  auto entries = read_package_zip(package.archive);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), package.archived.size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    EXPECT_EQ((*entries)[i].name, package.archived[i].name);
    EXPECT_EQ((*entries)[i].content, package.archived[i].bytes);
  }
  // Every file the verification sees is where the plan put it and reads back;
  // what is left are the plan's own notes on the order.
  for (const PackageFinding& f : package.findings) {
    EXPECT_NE(f.check, PackageCheck::Files) << f.message;
    EXPECT_NE(f.check, PackageCheck::Bom) << f.message;
    EXPECT_NE(f.check, PackageCheck::Cpl) << f.message;
  }
  EXPECT_TRUE(std::is_sorted(package.findings.begin(), package.findings.end(),
                             [](const PackageFinding& x, const PackageFinding& y) {
                               return std::pair{x.severity, x.check} < std::pair{y.severity, y.check};
                             }))
      << dump(package.findings);
  EXPECT_EQ(package.is_ready(), std::none_of(package.findings.begin(), package.findings.end(),
                                             [](const PackageFinding& f) { return f.severity == Severity::Error; }));

  auto again = build_fab_package(PackageInput{"Demo", b.board.input()}, b.order, PACKAGE_CONTEXT);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->archive, package.archive);
  EXPECT_EQ(again->beside, package.beside);
  EXPECT_EQ(again->findings, package.findings);
}

// Python's zipfile and csv modules read the package as the plan made it.
TEST(FabPackage, IndependentReaders) {
  const PackageBuilt& b = package_assembled();
  const FabPackage& package = b.package;
  const std::string out = testing::run_script(KV_TEST_DATA_DIR "/zip_entries.py", package.archive);
  std::vector<std::string> lines;
  for (std::size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(out.substr(from, nl - from));
  ASSERT_EQ(lines.size(), package.archived.size() + 1) << out;
  for (std::size_t i = 0; i < package.archived.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].rfind('|')), package.archived[i].name + "|8|100644|2026-1-2-3-4-4|0|0|0|3");
  EXPECT_EQ(lines.back(), "ok");

  const kv_fabs::Assembly& assembly = *b.order.process.profile->assembly;
  const AssemblyPlan& rows = *package.plan.assembly;
  for (const PackageFile& f : package.beside) {
    if (f.kind != PackageFileKind::BillOfMaterials && f.kind != PackageFileKind::PickAndPlace) continue;
    SCOPED_TRACE(f.name);
    const testing::Rows table = testing::csv_rows(f.bytes);
    ASSERT_FALSE(table.empty());
    std::vector<std::string> headings;
    if (f.kind == PackageFileKind::BillOfMaterials)
      for (const auto& c : assembly.bom.columns) headings.push_back(c.header);
    else
      for (const auto& c : assembly.cpl.columns) headings.push_back(c.header);
    EXPECT_EQ(table.front(), headings);
    EXPECT_EQ(table.size() - 1, f.kind == PackageFileKind::BillOfMaterials ? rows.bom.size() : rows.rows.size());
  }
}

TEST(FabPackage, OneLayerBoardHolesAreInTheNonPlatedFile) {
  const PlanBoard b = demo_board("jlcpcb/1-layer", 1);
  const FabOrder order = package_order_for("jlcpcb/1-layer", false);
  auto package = build_fab_package(PackageInput{"Demo", b.input()}, order, PACKAGE_CONTEXT);
  ASSERT_TRUE(package.has_value()) << package.error().message;
  const auto npth = std::find_if(package->archived.begin(), package->archived.end(), [](const PackageFile& f) {
    return f.kind == PackageFileKind::NonPlatedHoles;
  });
  ASSERT_NE(npth, package->archived.end());
  EXPECT_EQ(std::count_if(package->archived.begin(), package->archived.end(),
                          [](const PackageFile& f) { return f.kind == PackageFileKind::PlatedHoles; }),
            0);
  auto drill = kv_gerber::read_excellon(npth->bytes);
  ASSERT_TRUE(drill.has_value()) << drill.error().text();
  ASSERT_EQ(drill->holes.size(), 1u);
  // J1's hole at (20, 20) mm on the board, (10, 15) mm from the outline's corner.
  EXPECT_EQ(drill->holes[0].position, (Point{10 * MM, 15 * MM}));
  for (const PackageFinding& f : package->findings) EXPECT_NE(f.check, PackageCheck::Files) << f.message;
}

TEST(FabPackage, PlanRefusalEndsTheJob) {
  PlanBoard b = demo_board("jlcpcb/2-layer");
  b.board.outline = {};
  auto package = build_fab_package(PackageInput{"Demo", b.input()}, package_order_for("jlcpcb/2-layer", false), PACKAGE_CONTEXT);
  ASSERT_FALSE(package.has_value());
  EXPECT_EQ(package.error().message, "The board has no outline: give it one before ordering.");
}

TEST(WriteFabSet, Refusals) {
  const PackageBuilt& b = package_assembled();
  const FabPlan& plan = b.package.plan;
  auto inner = write_fab_set(plan, PACKAGE_CONTEXT, {PackageFileKind::InnerCopper1, "Demo.G1"});
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error().message, "Inner copper 1 (Demo.G1): a 2-layer board has no such file");

  const PlanBoard bare = demo_board("jlcpcb/2-layer");
  const FabOrder order = package_order_for("jlcpcb/2-layer", false);
  auto unassembled = plan_fabrication(PackageInput{"Demo", bare.input()}, order);
  ASSERT_TRUE(unassembled.has_value());
  auto bom = write_fab_set(*unassembled, PACKAGE_CONTEXT, {PackageFileKind::BillOfMaterials, "Demo-BOM.csv"});
  ASSERT_FALSE(bom.has_value());
  EXPECT_EQ(bom.error().message, "Demo-BOM.csv has nothing to list");
}

// The verification's answer to one package broken on purpose.
TEST(VerifyPackage, BrokenPackages) {
  const PackageBuilt& b = package_assembled();
  const FabPlan& plan = b.package.plan;
  const std::vector<ArchiveEntry> good = entries_of(b.package);
  const std::vector<PackageFinding> clean = verify_package(plan, good);
  const std::string gtl = "Demo.GTL", bom = "Demo-BOM.csv", cpl = "Demo-CPL.csv";
  auto entry = [&](std::vector<ArchiveEntry>& entries, const std::string& name) -> ArchiveEntry& {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& e) { return e.name == name; });
    if (it != entries.end()) return *it;
    ADD_FAILURE() << "no entry " << name;
    static ArchiveEntry none;
    return none;
  };

  struct Case {
    std::string what;
    std::function<void(std::vector<ArchiveEntry>&)> change;
    std::string message;  // the first new finding's message begins so
    PackageCheck check;
    std::size_t count = 1;  // new findings of check "files"
    bool placed = false;    // the first new finding has a point
  };
  const std::vector<Case> cases = {
      {"dropped",
       [&](auto& e) { e.erase(std::find_if(e.begin(), e.end(), [&](const ArchiveEntry& x) { return x.name == gtl; })); },
       "Demo.GTL (Top copper) is missing.", PackageCheck::Files},
      {"added", [&](auto& e) { e.push_back({"notes.txt", "hello"}); }, "notes.txt isn't one of this package's files.",
       PackageCheck::Files},
      {"not text", [&](auto& e) { entry(e, gtl).content += "\xff"; }, "Demo.GTL isn't text.", PackageCheck::Files},
      {"top and bottom copper swapped", [&](auto& e) { std::swap(entry(e, gtl).content, entry(e, "Demo.GBL").content); },
       "Demo.GTL reads as the copper layer 2 where it should be the copper layer 1.", PackageCheck::Files, 4},
      {"a layer file replaced by a text", [&](auto& e) { entry(e, gtl).content = "hello"; },
       "Demo.GTL isn't a Gerber, drill or netlist file, so it can't be the Top copper.", PackageCheck::Files},
      {"truncated before M02",
       [&](auto& e) {
         std::string& text = entry(e, gtl).content;
         text.resize(text.rfind("M02"));
       },
       "The files can't be read back: Demo.GTL: ", PackageCheck::Files},
      {"a drill hit dropped",
       [&](auto& e) {
         std::string& text = entry(e, "Demo-PTH.drl").content;
         const auto at = text.find("X10.0Y15.0\n");
         ASSERT_NE(at, std::string::npos) << text;
         text.erase(at, 11);
       },
       "Demo-PTH.drl has 0 holes of 1.000 mm where the board has 1.", PackageCheck::Drills},
      {"a drill map marker moved 1,001 nm",
       [&](auto& e) {
         std::string& text = entry(e, "Demo-drill-map.gbr").content;
         const auto at = text.find("X10000000Y15000000D03*");
         ASSERT_NE(at, std::string::npos) << text;
         text.replace(at, 9, "X10001001");
       },
       "Demo-drill-map.gbr doesn't mark 1 of the board's 1.000mm plated holes, the first near (20.000, 20.000) mm.",
       PackageCheck::Drills},
      {"copper saying it's negative",
       [&](auto& e) {
         std::string& text = entry(e, gtl).content;
         const auto at = text.find("%TF.FilePolarity,Positive*%");
         ASSERT_NE(at, std::string::npos) << text;
         text.replace(at, 27, "%TF.FilePolarity,Negative*%");
       },
       "Demo.GTL doesn't say it's Positive (.FilePolarity), so the fab could image it inverted.", PackageCheck::Layer},
      {"mask without a polarity",
       [&](auto& e) {
         std::string& text = entry(e, "Demo.GTS").content;
         const auto at = text.find("%TF.FilePolarity,Negative*%\n");
         ASSERT_NE(at, std::string::npos) << text;
         text.erase(at, 28);
       },
       "Demo.GTS doesn't say it's Negative (.FilePolarity), so the fab could image it inverted.", PackageCheck::Layer},
      {"a pad moved 0.01 mm in one layer",
       [&](auto& e) {
         std::string& text = entry(e, gtl).content;
         const auto at = text.find("D03*");
         ASSERT_NE(at, std::string::npos) << text;
         const auto line = text.rfind('\n', at);
         text = text.substr(0, line) + shift_x(text.substr(line), 10'000, true);
       },
       "The Top copper (Demo.GTL) differs from the board by up to 0.010 mm near (", PackageCheck::Layer, 1, true},
      {"the outline moved 0.1 mm",
       [&](auto& e) {
         std::string& text = entry(e, "Demo.GM1").content;
         text = shift_x(text, 100'000, false);
       },
       "The Board outline (Demo.GM1) differs from the board by up to 0.100 mm near (", PackageCheck::Outline, 1, true},
      {"a drill hit moved 0.01 mm",
       [&](auto& e) {
         std::string& text = entry(e, "Demo-PTH.drl").content;
         const auto at = text.find("X10.0Y15.0\n");
         ASSERT_NE(at, std::string::npos) << text;
         text.replace(at, 10, "X10.01Y15.0");
       },
       "The Plated holes (Demo-PTH.drl) differs from the board by up to 0.010 mm near (", PackageCheck::Drills, 1, true},
      {"the drill map's outline moved 0.1 mm",
       [&](auto& e) {
         std::string& text = entry(e, "Demo-drill-map.gbr").content;
         text = shift_x(text, 100'000, false);
       },
       "The drill map's board outline (Demo-drill-map.gbr) differs from the board by up to 0.100 mm near (",
       PackageCheck::Drills, 1, true},
      {"wrong quantity",
       [&](auto& e) {
         std::string& text = entry(e, bom).content;
         const auto at = text.find("R1,R2");
         ASSERT_NE(at, std::string::npos) << text;
         text.replace(at, 5, "R1,R2,R3");
       },
       "", PackageCheck::Bom},
      {"placement off by 0.0002 mm",
       [&](auto& e) {
         std::string& text = entry(e, cpl).content;
         const auto at = text.find("20.0000mm");
         ASSERT_NE(at, std::string::npos) << text;
         text.replace(at, 9, "20.0002mm");
       },
       "", PackageCheck::Cpl},
  };
  // Within 1,000 nm a marker still marks its hole.
  {
    std::vector<ArchiveEntry> moved = good;
    std::string& text = entry(moved, "Demo-drill-map.gbr").content;
    const auto at = text.find("X10000000Y15000000D03*");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "X10001000Y14999000");
    EXPECT_EQ(verify_package(plan, moved), clean);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ArchiveEntry> broken = good;
    c.change(broken);
    const std::vector<PackageFinding> got = verify_package(plan, broken);
    std::vector<PackageFinding> added;
    for (const PackageFinding& f : got)
      if (std::find(clean.begin(), clean.end(), f) == clean.end()) added.push_back(f);
    ASSERT_FALSE(added.empty()) << dump(got);
    EXPECT_EQ(added.front().check, c.check) << dump(added);
    EXPECT_TRUE(added.front().message.starts_with(c.message)) << dump(added);
    EXPECT_EQ(added.front().at.has_value(), c.placed) << dump(added);
    if (c.check == PackageCheck::Files) {
      EXPECT_EQ(std::count_if(added.begin(), added.end(),
                              [](const PackageFinding& f) { return f.check == PackageCheck::Files; }),
                static_cast<std::ptrdiff_t>(c.count))
          << dump(added);
    }
  }
}

// The copper's nets as the package's files make them, against the board's:
// the package as built agrees; a pad moved onto its neighbour does not.
TEST(CheckCopperNets, PackageAgainstBoard) {
  const PackageBuilt& b = package_assembled();
  const FabPlan& plan = b.package.plan;
  const std::vector<ArchiveEntry> good = entries_of(b.package);
  const auto nets_of = [&](const std::vector<ArchiveEntry>& entries) {
    std::vector<FabFileText> texts;
    for (const PlannedFile& f : plan.files.archive)
      for (const ArchiveEntry& e : entries)
        if (e.name == f.name && f.kind <= PackageFileKind::TestNetlist) texts.push_back({e.name, f.kind, e.content});
    auto set = read_back_files(texts);
    EXPECT_TRUE(set.has_value()) << set.error();
    std::vector<PackageFinding> findings;
    if (set) check_copper_nets(plan, *set, findings);
    return findings;
  };
  const std::vector<PackageFinding> clean = nets_of(good);
  EXPECT_TRUE(clean.empty()) << dump(clean);

  struct Case {
    const char* what;
    std::function<void(std::vector<ArchiveEntry>&)> change;
    std::string message;  // the first finding begins so
  };
  const std::vector<Case> cases = {
      {"a pad moved 1 mm",
       [](auto& e) {
         std::string& text = e[0].content;
         const auto line = text.rfind('\n', text.find("D03*"));
         text = text.substr(0, line) + shift_x(text.substr(line), 1'000'000, true);
       },
       // R1's pads are on no net, but the board keeps them apart: a short.
       "Nets N/C (R1-1) and N/C (R1-2) touch in the files near (30.200, 20.000) mm: a short."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ArchiveEntry> broken = good;
    ASSERT_EQ(broken[0].name, "Demo.GTL");
    c.change(broken);
    const std::vector<PackageFinding> got = nets_of(broken);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got[0].message.starts_with(c.message)) << dump(got);
    EXPECT_EQ(got[0].check, PackageCheck::Nets);
    EXPECT_EQ(got[0].severity, Severity::Error);
    EXPECT_FALSE(got[0].file.has_value());
    EXPECT_TRUE(got[0].at.has_value());
  }
}

// The verification runs the net check, against the package's netlist or,
// without one, the board's: a pad moved 1 mm leaves its test point off copper;
// a pad repeated 0.8 mm over joins its neighbour, a short with its place,
// found after the per-file and name findings and before the assembly files'.
TEST(VerifyPackage, ChecksTheCopperNets) {
  const PackageBuilt& b = package_assembled();
  const FabPlan& plan = b.package.plan;
  // R1's pads: 1 at (29.2, 20) mm, 2 at (30.8, 20), both 0.8 mm wide.
  const auto first_pad_line = [](std::vector<ArchiveEntry>& entries) -> std::pair<std::string&, std::size_t> {
    EXPECT_EQ(entries[0].name, "Demo.GTL");
    std::string& text = entries[0].content;
    return {text, text.rfind('\n', text.find("D03*"))};
  };
  const auto move_pad = [&](std::vector<ArchiveEntry>& entries) {
    auto [text, line] = first_pad_line(entries);
    text = text.substr(0, line) + shift_x(text.substr(line), 1'000'000, true);
  };
  const auto repeat_pad = [&](std::vector<ArchiveEntry>& entries) {
    auto [text, line] = first_pad_line(entries);
    const std::size_t end = text.find('\n', line + 1);
    text.insert(end, shift_x(text.substr(line, end - line), 800'000, true));
  };
  const std::string missing = "R1-1 isn't on copper in the files: its pad is missing or has moved.";
  const std::string short_text = "Nets N/C (R1-1) and N/C (R1-2) touch in the files near (";
  const auto nets_of = [](const std::vector<PackageFinding>& findings) {
    std::vector<PackageFinding> out;
    for (const PackageFinding& f : findings)
      if (f.check == PackageCheck::Nets) out.push_back(f);
    return out;
  };

  std::vector<ArchiveEntry> entries = entries_of(b.package);
  EXPECT_TRUE(nets_of(verify_package(plan, entries)).empty());
  std::vector<ArchiveEntry> moved = entries;
  move_pad(moved);
  std::vector<PackageFinding> nets = nets_of(verify_package(plan, moved));
  ASSERT_EQ(nets.size(), 1u) << dump(nets);
  EXPECT_EQ(nets[0].message, missing);
  EXPECT_EQ(nets[0].severity, Severity::Error);
  EXPECT_FALSE(nets[0].at.has_value());

  // A BOM line naming one designator more gives a finding after the nets'.
  std::vector<ArchiveEntry> joined = entries;
  std::string& bom = std::find_if(joined.begin(), joined.end(), [](const ArchiveEntry& e) {
                       return e.name == "Demo-BOM.csv";
                     })->content;
  bom.replace(bom.find("R1,R2"), 5, "R1,R2,R3");
  repeat_pad(joined);
  const std::vector<PackageFinding> got = verify_package(plan, joined);
  nets = nets_of(got);
  ASSERT_EQ(nets.size(), 1u) << dump(got);
  EXPECT_TRUE(nets[0].message.starts_with(short_text)) << dump(nets);
  EXPECT_TRUE(nets[0].message.ends_with(" mm: a short.")) << dump(nets);
  EXPECT_EQ(nets[0].severity, Severity::Error);
  EXPECT_FALSE(nets[0].file.has_value());
  ASSERT_TRUE(nets[0].at.has_value());
  EXPECT_GT((*nets[0].at)[0], 29.0);
  EXPECT_LT((*nets[0].at)[0], 31.0);
  const auto rank = [](PackageCheck c) {
    return c == PackageCheck::Nets ? 1 : c == PackageCheck::Bom || c == PackageCheck::Cpl ? 2 : 0;
  };
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                             [&](const PackageFinding& x, const PackageFinding& y) { return rank(x.check) < rank(y.check); }))
      << dump(got);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const PackageFinding& f) { return f.check == PackageCheck::Bom; }));

  // Without its netlist file a package is held against the board's.
  const PlanBoard generic = demo_board("generic/2-layer");
  const FabOrder order = package_order_for("generic/2-layer", false);
  auto package = build_fab_package(PackageInput{"Demo", generic.input()}, order, PACKAGE_CONTEXT);
  ASSERT_TRUE(package.has_value()) << package.error().message;
  std::vector<ArchiveEntry> bare = entries_of(*package);
  std::erase_if(bare, [](const ArchiveEntry& e) { return e.name == "Demo.ipc"; });
  std::vector<ArchiveEntry> bare_moved = bare;
  move_pad(bare_moved);
  nets = nets_of(verify_package(package->plan, bare_moved));
  ASSERT_EQ(nets.size(), 1u) << dump(nets);
  EXPECT_EQ(nets[0].message, missing);
  repeat_pad(bare);
  nets = nets_of(verify_package(package->plan, bare));
  ASSERT_EQ(nets.size(), 1u) << dump(nets);
  EXPECT_TRUE(nets[0].message.starts_with(short_text)) << dump(nets);
}

// The per-file checks run side by side; their findings still come in the
// files' order, the same on every run.
TEST(VerifyPackage, FileFindingsInFileOrderWhicheverCheckEndsFirst) {
  const PackageBuilt& b = package_assembled();
  const FabPlan& plan = b.package.plan;
  std::vector<ArchiveEntry> broken = entries_of(b.package);
  for (ArchiveEntry& e : broken)
    if (e.name == "Demo.GTL" || e.name == "Demo.GBL" || e.name == "Demo.GM1" || e.name == "Demo-drill-map.gbr")
      e.content = shift_x(e.content, 100'000, false);
  const std::vector<PackageFinding> first = verify_package(plan, broken);
  std::vector<std::string> order;
  for (const PackageFinding& f : first)
    if (f.file && (f.check == PackageCheck::Layer || f.check == PackageCheck::Outline || f.check == PackageCheck::Drills) &&
        (order.empty() || order.back() != *f.file))
      order.push_back(*f.file);
  std::vector<std::string> planned;
  for (const PlannedFile& f : plan.files.archive)
    if (std::find(order.begin(), order.end(), f.name) != order.end()) planned.push_back(f.name);
  EXPECT_EQ(order.size(), 4u) << dump(first);
  EXPECT_EQ(order, planned) << dump(first);
  for (int run = 0; run < 8; ++run) EXPECT_EQ(verify_package(plan, broken), first) << run;
}

// A solder mask named like a copper layer reads right by its attribute, and a
// fab matching names first would take it for copper.
TEST(VerifyPackage, NamesAlone) {
  kv_fabs::Profile profile = *package_process("jlcpcb/2-layer").profile;
  profile.outputs.files[kv_fabs::FileKey::FMask] = "{board}-F_Cu-mask.gbr";
  const PlanBoard b = demo_board("jlcpcb/2-layer");
  FabOrder order = package_order_for("jlcpcb/2-layer", false);
  order.process = {&profile, package_process("jlcpcb/2-layer").process};
  auto package = build_fab_package(PackageInput{"Demo", b.input()}, order, PACKAGE_CONTEXT);
  ASSERT_TRUE(package.has_value()) << package.error().message;
  std::vector<PackageFinding> files;
  for (const PackageFinding& f : package->findings)
    if (f.check == PackageCheck::Files) files.push_back(f);
  ASSERT_EQ(files.size(), 1u) << dump(package->findings);
  EXPECT_EQ(files[0].message, "By its name alone, Demo-F_Cu-mask.gbr reads as the copper layer 1, not the top solder "
                              "mask: a fab that matches names before X2 attributes may take it for the wrong file.");
  EXPECT_EQ(files[0].severity, Severity::Warning);
  EXPECT_EQ(files[0].file, "Demo-F_Cu-mask.gbr");
}

// The test netlist's points against the plan's expected ones.
TEST(VerifyPackage, TestNetlistPoints) {
  const PlanBoard b = demo_board("generic/2-layer");
  const FabOrder order = package_order_for("generic/2-layer", false);
  auto package = build_fab_package(PackageInput{"Demo", b.input()}, order, PACKAGE_CONTEXT);
  ASSERT_TRUE(package.has_value()) << package.error().message;
  std::vector<ArchiveEntry> entries = entries_of(*package);
  const auto clean = verify_package(package->plan, entries);
  for (const PackageFinding& f : clean) EXPECT_NE(f.check, PackageCheck::Netlist) << f.message;
  auto netlist = std::find_if(entries.begin(), entries.end(), [](const ArchiveEntry& e) { return e.name == "Demo.ipc"; });
  ASSERT_NE(netlist, entries.end());
  const auto at = netlist->content.find("\n317");
  ASSERT_NE(at, std::string::npos) << netlist->content;
  netlist->content.erase(at + 1, netlist->content.find('\n', at + 1) - at);
  std::vector<std::string> got;
  for (const PackageFinding& f : verify_package(package->plan, entries))
    if (f.check == PackageCheck::Netlist) got.push_back(f.message);
  EXPECT_EQ(got, (std::vector<std::string>{"Demo.ipc doesn't list the board's pads and vias: 0 of its test points "
                                           "aren't the board's and 1 of the board's are missing."}));
}

TEST(VerifyPackage, RoleWords) {
  using kv_gerber::FileRole;
  using kv_gerber::RoleKind;
  const std::vector<std::pair<FileRole, std::string>> cases = {
      {{RoleKind::Copper, 0, 3, 0}, "copper layer 3"},         {{RoleKind::SolderMask, 1, 0, 0}, "bottom solder mask"},
      {{RoleKind::Silkscreen, 0, 0, 0}, "top silkscreen"},     {{RoleKind::Paste, 1, 0, 0}, "bottom paste"},
      {{RoleKind::BoardOutline, 0, 0, 0}, "board outline"},    {{RoleKind::Component, 1, 0, 0}, "bottom component layer"},
      {{RoleKind::Drill, 1, 1, 2}, "plated drill file"},       {{RoleKind::Drill, 0, 1, 2}, "non-plated drill file"},
      {{RoleKind::Netlist, 0, 0, 0}, "netlist"},               {{RoleKind::Other, 0, 0, 0}, "another kind of file"},
  };
  for (const auto& [role, text] : cases) EXPECT_EQ(describe_role(role), text);
  EXPECT_TRUE(same_role({RoleKind::BoardOutline, 1, 5, 0}, {RoleKind::BoardOutline, 0, 0, 0}));
  EXPECT_FALSE(same_role({RoleKind::Drill, 1, 1, 2}, {RoleKind::Drill, 1, 1, 4}));
  EXPECT_FALSE(same_role({RoleKind::Paste, 1, 0, 0}, {RoleKind::Paste, 0, 0, 0}));
  EXPECT_EQ(expected_role(PackageFileKind::BottomCopper, 4), (FileRole{RoleKind::Copper, 0, 4, 0}));
  EXPECT_EQ(expected_role(PackageFileKind::NonPlatedHoles, 1), (FileRole{RoleKind::Drill, 0, 1, 1}));
}

}  // namespace
}  // namespace kv_fab
