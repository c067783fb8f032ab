// The shared library state, the user's folder, the merged library of a project's pinned
// items, Desktop's library access and the small design rules.
#include "library/library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/snapshot.hpp"
#include "kv-model/design_ops.hpp"
#include "library/kicad.hpp"
#include "library/design_checks.hpp"
#include "library/merge.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

void library_write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A user part: the built-in resistor's shape under another id.
std::string user_part(const std::string& id) {
  return R"({"id":")" + id +
         R"(","name":"My resistor","description":"A resistor.",)"
         R"("category":"passive","keywords":["resistor"],"reference":"R",)"
         R"("value":{"label":"Resistance","unit":"ohm"},)"
         R"("pins":[{"number":"1","name":"1","type":"passive"},)"
         R"({"number":"2","name":"2","type":"passive"}],)"
         R"("packages":[{"name":"0603","footprint":{"generator":"chip",)"
         R"("params":{"size":"0603","kind":"resistor"}}}],)"
         R"("provenance":{"sources":[],"notes":["A test part."]},"verification":"unverified"})";
}

std::vector<std::string> names(const std::vector<LibraryFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

const LibraryIssue* issue_of(const LibraryStatus& status, std::string_view file) {
  for (const auto& issue : status.issues) {
    if (issue.file == file) return &issue;
  }
  return nullptr;
}

TEST(LibraryState, ReadsTheUsersFolderInByteOrder) {
  korvane::testing::TempDir dir;
  const fs::path root = dir.path() / "library";
  library_write(root / "parts" / "b.json", user_part("user:b"));
  library_write(root / "parts" / "A.json", user_part("user:a-upper"));
  library_write(root / "parts" / "a.json", user_part("kicad:Device:R"));
  library_write(root / "parts" / "Part.JSON", user_part("user:ignored"));
  library_write(root / "parts" / "notes.txt", "notes");
  library_write(root / "parts" / ".json", user_part("user:hidden"));
  library_write(root / "parts" / "dup.json", user_part("resistor"));
  library_write(root / "parts" / "bad.json", std::string("\xFF\xFE", 2));
  library_write(root / "parts" / "big.json", std::string(8'000'001, ' '));
  library_write(root / "parts" / "full.json", std::string(8'000'000, ' '));

  SharedLibrary state = load_library_state(root, std::make_shared<KicadLibraries>());
  EXPECT_EQ(names(state->files),
            (std::vector<std::string>{"parts/A.json", "parts/a.json", "parts/b.json",
                                      "parts/dup.json", "parts/full.json"}));
  EXPECT_EQ(state->read_problems,
            (std::vector<LibraryIssue>{
                {"parts/bad.json", "it isn't UTF-8 text"},
                {"parts/big.json", "it's larger than the 8 MB a library file may be"}}));
  EXPECT_EQ(state->user_kicad_ids, (std::unordered_set<std::string>{"kicad:Device:R"}));

  const LibraryStatus status = state->status();
  // The missing "interfaces" and "blocks" folders give no issue; the built-in id taken
  // again names the user's file.
  EXPECT_EQ(status.user, (LibraryCounts{3, 0, 0}));
  EXPECT_EQ(status.curated, state->curated_counts);
  EXPECT_NE(issue_of(status, "parts/dup.json"), nullptr);
  EXPECT_NE(issue_of(status, "parts/bad.json"), nullptr);
  EXPECT_EQ(issue_of(status, "parts/.json"), nullptr);
  EXPECT_EQ(status.folder, root.string());
}

TEST(LibraryState, AssemblyCountsOnlyTheBuiltInLibrary) {
  auto [plain, counts] = assemble_library({}, {});
  EXPECT_EQ(counts,
            (LibraryCounts{plain.parts.size(), plain.blocks.size(), plain.interfaces.size()}));
  auto [grown, same] = assemble_library(
      {{"parts/mine.json", user_part("user:mine")}},
      {{"kicad:Device:R", "{not json"}, {"kicad:Device:C", user_part("kicad:Device:C")}});
  EXPECT_EQ(same, counts);
  EXPECT_EQ(grown.parts.size(), plain.parts.size() + 2);
  bool named = false;
  for (const auto& p : grown.problems) named |= p.path == "parts/kicad:Device:R.json";
  EXPECT_TRUE(named);

  // A KiCad part added for a design is neither counted as the user's nor reported.
  auto state = std::make_shared<LibraryState>(std::move(grown));
  state->curated_counts = same;
  const LibraryStatus status = state->status();
  EXPECT_EQ(status.user.parts, 1u);
  EXPECT_EQ(issue_of(status, "parts/kicad:Device:R.json"), nullptr);
}

kv_model::Design design_with(std::vector<std::pair<std::string, std::string>> parts) {
  kv_model::Design design = kv_model::new_design("Test");
  for (auto& [id, part] : parts) {
    kv_model::Part p;
    p.id = id;
    p.part = part;
    p.package = "0603";
    design.parts.push_back(std::move(p));
  }
  return design;
}

struct MergeFixture : ::testing::Test {
  SharedLibrary base = load_library_state("/nonexistent-korvane-library", nullptr);
  ProjectLibrary project;

  void pin(const UsedItems& used) {
    auto library = base->read_library();
    auto made = kv_library::Snapshot::for_design(*library, used);
    ASSERT_TRUE(made) << made.error();
    project.overlay->set("r1", make_snapshot(std::move(*made)));
  }
};

TEST_F(MergeFixture, WithoutPinnedItemsTheSharedLibraryItself) {
  const auto design = design_with({{"R1", "resistor"}});
  auto got = library_for_build(base, design, project.overlay.get(), project.merge, false);
  EXPECT_EQ(got.library, base);
  EXPECT_EQ(got.snapshot, nullptr);
  EXPECT_TRUE(
      library_updates_for(base, project.overlay.get(), project.merge, nullptr, false)->empty());
  EXPECT_EQ(library_with_overlay(project, base), base);
}

TEST_F(MergeFixture, BuildsShareOneMergeUntilTheLibraryIsReloaded) {
  pin(UsedItems{}.part("resistor", "0603"));
  const auto design = design_with({{"R1", "resistor"}});
  auto first = library_for_build(base, design, project.overlay.get(), project.merge, false);
  auto second = library_for_build(base, design, project.overlay.get(), project.merge, false);
  ASSERT_NE(first.library, base);
  EXPECT_EQ(first.library, second.library);
  // Nothing new is used: the overlay's own handle is kept.
  EXPECT_EQ(first.snapshot, project.overlay->snapshot());
  EXPECT_EQ(first.library->snapshot, first.snapshot);

  SharedLibrary reloaded = load_library_state("/nonexistent-korvane-library", nullptr);
  auto third = library_for_build(reloaded, design, project.overlay.get(), project.merge, false);
  EXPECT_NE(third.library, first.library);
}

TEST_F(MergeFixture, FastBuildsTakeTheMemoAndTheNextFullBuildAddsNewParts) {
  pin(UsedItems{}.part("resistor", "0603"));
  auto full = library_for_build(base, design_with({{"R1", "resistor"}}), project.overlay.get(),
                                project.merge, false);
  const auto grown = design_with({{"R1", "resistor"}, {"C1", "capacitor"}, {"X1", "no-such"}});
  auto fast = library_for_build(base, grown, project.overlay.get(), project.merge, true);
  EXPECT_EQ(fast.library, full.library);
  EXPECT_EQ(fast.snapshot, full.snapshot);
  auto next = library_for_build(base, grown, project.overlay.get(), project.merge, false);
  ASSERT_NE(next.snapshot, nullptr);
  const kv_library::Snapshot& items = *next.snapshot->items();
  EXPECT_TRUE(items.parts.contains("capacitor"));
  EXPECT_FALSE(items.parts.contains("no-such"));
}

TEST_F(MergeFixture, SnapshotForItemsKeepsAnEqualPreviousHandle) {
  auto made = snapshot_for_items(base, nullptr, UsedItems{}.part("resistor", "0603"));
  ASSERT_NE(made, nullptr);
  auto again = snapshot_for_items(base, made, UsedItems{}.part("resistor", "0603"));
  EXPECT_EQ(again, made);
  auto trimmed = snapshot_for_items(base, made, UsedItems{}.part("capacitor", "0603"));
  ASSERT_NE(trimmed, nullptr);
  EXPECT_FALSE(trimmed->items()->parts.contains("resistor"));
  EXPECT_TRUE(trimmed->items()->parts.contains("capacitor"));
}

TEST(LibraryUpdateChange, NamesTheItems) {
  const std::vector<std::string> ids{"resistor", "usb-c"};
  EXPECT_EQ(kv_json::to_compact(library_update_change(ids)),
            R"({"library":{"update":["resistor","usb-c"]}})");
}

TEST(DesktopLibrary, ConcurrentFirstCallersShareOneLoad) {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  Desktop desktop(shell.app, dir.path(), Settings{}, UniqueFd());
  std::vector<SharedLibrary> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = desktop.library(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& library : got) EXPECT_EQ(library, got[0]);
  EXPECT_EQ(desktop.design_library("no-such-project"), got[0]);
  EXPECT_EQ(desktop.project_library("p1"), desktop.project_library("p1"));
}

TEST(DesignChecks, LegendSwitch) {
  const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"0", false}, {"00", true},
                                                {" 0", true},    {"", true},   {"false", true}};
  for (const auto& [value, on] : cases) {
    EXPECT_EQ(legends_enabled(value), on) << (value ? value : "(unset)");
  }
}

TEST(DesignChecks, ChangeKeys) {
  const std::pair<const char*, bool> cases[] = {
      {"removeNets", true},   {"renameNets", true}, {"remove", true}, {"rem", false},
      {"insertBefore", true}, {"layouts", false},   {"rename", true}, {"title", true}};
  for (const auto& [key, yes] : cases) EXPECT_EQ(is_change_key(key), yes) << key;
}

TEST(DesignChecks, PlacementChanges) {
  auto at = [](double x, double y, double r, kv_model::Side side = kv_model::Side::top) {
    return kv_model::ResolvedPlacement{{x, y}, r, side, false};
  };
  struct Case {
    std::optional<kv_model::ResolvedPlacement> before, after;
    bool changed;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {std::nullopt, at(0, 0, 0), true},
      {at(0, 0, 0), std::nullopt, true},
      {at(0, 0, 359.995), at(0, 0, 0.004), false},
      {at(0, 0, 180), at(0, 0, 180.02), true},
      {at(1, 1, 0), at(1.0009, 1, 0), false},
      {at(1, 1, 0), at(1, 1.0011, 0), true},
      {at(1, 1, 0), at(1, 1, 0, kv_model::Side::bottom), true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(placement_changed(c.before ? &*c.before : nullptr, c.after ? &*c.after : nullptr),
              c.changed)
        << i;
  }
}

TEST(DesignChecks, DefaultOutlineAndSilkscreenText) {
  EXPECT_EQ(kv_json::to_compact(default_outline()), R"({"kind":"rect","size":[100,100]})");
  EXPECT_EQ(&default_outline(), &default_outline());
  auto item = kv_json::parse_json_value(
      R"({"id":"t1","kind":"text","layer":"F.Silkscreen","text":"hi","at":[1,2]})");
  auto got = silkscreen_text_item(*item);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "t1");
  EXPECT_EQ(kv_json::to_compact(got->second),
            R"({"id":"t1","kind":"text","layer":"F.Silkscreen","at":[1,2]})");
  for (const char* other : {R"({"id":"t1","kind":"line","layer":"F.Silkscreen"})",
                            R"({"id":1,"kind":"text","layer":"F.Silkscreen"})",
                            R"({"id":"t1","kind":"text","layer":"F.Cu"})"}) {
    EXPECT_FALSE(silkscreen_text_item(*kv_json::parse_json_value(other))) << other;
  }
}

}  // namespace

namespace {

using namespace korvane;

TEST(DesktopLibrary, OpeningAnOlderProjectPinsTheItemsItsCircuitUses) {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  fs::create_directories(dir.path() / "projects");
  Desktop desktop(shell.app, dir.path(), Settings{}, UniqueFd());
  std::string id;
  {
    StoreLock store(desktop);
    Project p = store->create_project("Pins").value();
    id = p.id;
    auto claim = store->begin_change(id, p.epoch).value();
    StoreBuild build;
    build.design = kv_model::new_design("Pins");
    kv_model::Part r1;
    r1.id = "R1";
    r1.part = "resistor";
    r1.value = "10k";
    r1.package = "0603";
    build.design.parts.push_back(r1);
    build.report = Report{};
    ASSERT_TRUE(store->commit_revision(claim.ticket, build,
                                       store->history_entry("Pins", RevisionSource::editor), {},
                                       std::nullopt));
    store->release_change(claim.ticket.change_id);
  }
  auto opened = open_project(desktop, id);
  ASSERT_TRUE(opened) << opened.error();
  SharedSnapshot pinned = desktop.project_library(id)->overlay->snapshot();
  ASSERT_NE(pinned, nullptr);
  ASSERT_NE(pinned->items(), nullptr);
  EXPECT_TRUE(pinned->items()->parts.contains("resistor"));
  // The reference names the stored file by its lower-case digest.
  const fs::path revision = dir.path() / "projects" / id / "revisions" / *opened->revision;
  std::ifstream in(revision / "library.ref");
  std::string digest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir.path() / "projects" / id / "library" / (digest + ".json")));
  // Opened again, the pinned items stay the ones stored.
  ASSERT_TRUE(open_project(desktop, id));
  EXPECT_EQ(desktop.project_library(id)->overlay->snapshot(), pinned);
  EXPECT_NE(desktop.design_library(id), desktop.library());
  // Deleting the project forgets its library record.
  auto record = desktop.project_library(id);
  ASSERT_TRUE(delete_project(desktop, id));
  EXPECT_NE(desktop.project_library(id), record);
}

// The library findings are made afresh: stale ones dropped, one per change, waived by the
// first waiver of its id, and the whole list sorted again.
TEST(LibraryFindings, RefreshReplacesTheLibraryFindings) {
  kv_model::Design design = design_with({{"R1", "resistor"}, {"R2", "resistor"}});
  design.checks.waived = {{"library.updated.resistor", "first"},
                          {"library.updated.resistor", "second"}};
  Report report;
  report.engine = "native";
  ReportFinding stale;
  stale.id = "library.updated.led";
  stale.kind = FindingKind::library;
  stale.severity = Severity::info;
  ReportFinding erc;
  erc.id = "erc.x";
  erc.kind = FindingKind::erc;
  erc.severity = Severity::warning;
  ReportFinding note;
  note.id = "design.y";
  note.severity = Severity::info;
  report.findings = {stale, erc, note};
  kv_library::LibraryChange gone;
  gone.id = "resistor";
  gone.name = "Resistor";
  gone.removed = true;
  kv_library::LibraryChange block;
  block.kind = kv_library::ItemKind::block;
  block.id = "psu";
  block.name = "Supply";
  block.removed = true;
  refresh_library_findings(report, design, {gone, block});
  std::vector<std::string> ids;
  for (const ReportFinding& f : report.findings) ids.push_back(f.id);
  // Info findings unwaived first, in the order added, then the waived one.
  EXPECT_EQ(ids, (std::vector<std::string>{"erc.x", "design.y", "library.updated.psu",
                                           "library.updated.resistor"}));
  EXPECT_EQ(report.findings[3].waived, "first");
  EXPECT_EQ(report.findings[3].places.size(), 2u);
  EXPECT_FALSE(report.findings[2].waived);
  refresh_library_findings(report, design, {});
  EXPECT_EQ(report.findings.size(), 2u);
}

// An opened project's report comes with fresh library findings (none without pinned
// changes) and at most 2000 findings, the rest counted; the stored report stays whole.
TEST(DesktopLibrary, OpenedReportIsRefreshedAndCapped) {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  fs::create_directories(dir.path() / "projects");
  Desktop desktop(shell.app, dir.path(), Settings{}, UniqueFd());
  std::string id;
  {
    StoreLock store(desktop);
    Project p = store->create_project("Many").value();
    id = p.id;
    for (int round = 0; round < 2; ++round) {
      auto claim = store->begin_change(id, p.epoch).value();
      StoreBuild build;
      build.design = kv_model::new_design("Many");
      build.report.engine = "native";
      ReportFinding stale;
      stale.id = "library.updated.led";
      stale.kind = FindingKind::library;
      build.report.findings.push_back(stale);
      ReportFinding f;
      f.severity = Severity::warning;
      for (int i = 0; i < 2001 + round; ++i) {
        f.id = "drc." + std::to_string(i);
        build.report.findings.push_back(f);
      }
      p = store
              ->commit_revision(claim.ticket, build,
                                store->history_entry("Many", RevisionSource::editor), {},
                                std::nullopt)
              .value();
      store->release_change(claim.ticket.change_id);
    }
  }
  auto shown = [](const OpenedProject& view) {
    const kv_json::Value& report = view.report.value();
    const auto& findings = report.find("findings")->array();
    EXPECT_EQ(findings.size(), 2000u);
    for (const kv_json::Value& f : findings) EXPECT_NE(f.find("kind")->string(), "library");
    return report.find("stats")->find("findingsNotShown")->as_u64();
  };
  auto opened = open_project(desktop, id);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(shown(*opened), 2u);
  auto back = history(desktop, id, opened->epoch, -1);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(shown(*back), 1u);
  StoreLock store(desktop);
  auto stored = store->current_report(store->read_project(id).value());
  EXPECT_EQ(stored->find("findings")->array().size(), 2002u);
}

}  // namespace

namespace {

TEST(DesignChecks, PartLegendsComeFromTheCircuitByName) {
  std::vector<kv_board::BundlePart> parts(3);
  parts[0].path = "j1";
  parts[1].path = "j2";
  parts[1].legend = {{"1", "OLD", false}};
  parts[2].path = "r1";
  const std::vector<kv_circuit::Legend> legends = {
      {"j1", {{"1", "GND", true}, {"2", "SDA", false}}}, {"j2", {}}};
  korvane::attach_part_legends(parts, legends);
  EXPECT_EQ(parts[0].legend,
            (std::vector<kv_board::LegendPin>{{"1", "GND", true}, {"2", "SDA", false}}));
  EXPECT_TRUE(parts[1].legend.empty());
  EXPECT_TRUE(parts[2].legend.empty());
}

TEST(DesignChecks, PartPaths) {
  kv_model::Design design = kv_model::new_design("P");
  design.parts.emplace_back().id = "r1";
  design.blocks.emplace_back().id = "psu";
  const std::pair<const char*, bool> cases[] = {
      {"r1", true},   {"r2", false},      {"psu/u1", true}, {"psu/x/y", true},
      {"psu", false}, {"nope/u1", false}, {"r1/u1", false}};
  for (const auto& [text, exists] : cases) {
    auto path = kv_model::parse_part_path(text);
    ASSERT_TRUE(path) << text;
    EXPECT_EQ(korvane::part_path_exists(design, *path), exists) << text;
  }
}

}  // namespace
