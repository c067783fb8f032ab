// Whole packages of kv-board's fixture designs (built, zones filled) held
// against golden files in tests/data/packages/{case}/: every archived and
// beside file byte for byte, and the sorted findings as JSON. Writes nothing
// but the goldens, and only with KV_UPDATE_GOLDEN=1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv-board/fill.hpp"
#include "kv-board/tests/board_builder.hpp"
#include "kv-fab/job.hpp"
#include "kv-fab/tests/fab_boards.hpp"
#include "kv-fab/verify.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

struct Build {
  kv_board::BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
};

// `square`: the rectangle's rounded corners taken off, as V-scoring needs.
Build build_fixture(const std::string& name, bool square = false) {
  auto bundle = name == "four_layer_board" ? kv_board::testing::four_layer_bundle()
                : name == "can_sensor"     ? kv_board::testing::can_bundle()
                                           : kv_board::testing::usb_bundle();
  kv_model::ResolvedDesign design = kv_board::testing::fixture_design(name);
  if (auto* rect = square && design.board ? std::get_if<kv_model::ResolvedRectOutline>(&design.board->outline) : nullptr)
    rect->corners.reset();
  auto prepared = kv_board::prepare_board(design, bundle);
  EXPECT_TRUE(prepared.has_value()) << name;
  auto board = kv_board::build_board(*prepared, testing::BoardDrawings{});
  EXPECT_TRUE(board.has_value()) << name;
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(*board, cache, nullptr);
  EXPECT_TRUE(fills.has_value()) << name;
  return Build{std::move(*board), std::move(*fills)};
}

const FileContext CONTEXT{"0.1.0", "2026-01-02T03:04:05Z",
                          kv_gerber::ProjectId{"fixture", "8f1c2a6e-0b7d-4e55-9a31-2d6c4b8e7f10", "1"}, false};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void check_golden(const std::filesystem::path& path, const std::string& bytes) {
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " (KV_UPDATE_GOLDEN=1 writes it)";
  EXPECT_TRUE(read_file(path) == bytes) << path << " differs";
}

// kv-fab's test house as written, and as a house that takes X2 attributes
// only as comments, drills in inches with G85 slots and wants the read-me
// beside the zip, its upload page spotting drill files by extension.
enum class House { Generic, Test, TestComments };

const std::vector<kv_fabs::Profile>& test_houses() {
  static const std::vector<kv_fabs::Profile> houses = [] {
    const std::string text = read_file(std::filesystem::path(KV_TEST_DATA_DIR) / "house.json");
    const kv_fabs::ProfileFile files[] = {{"house.json", text}};
    auto loaded = kv_fabs::load_profiles(files);
    EXPECT_TRUE(loaded.has_value() && loaded->size() == 1) << (loaded ? "" : loaded.error());
    std::vector<kv_fabs::Profile> out(2, loaded && loaded->size() == 1 ? (*loaded)[0] : kv_fabs::Profile{});
    kv_fabs::Outputs& outputs = out[1].outputs;
    outputs.x2 = false;
    outputs.drill.units = kv_fabs::DrillUnits::Inch;
    outputs.drill.slots = kv_fabs::SlotStyle::G85;
    outputs.package.readme_in_archive = false;
    kv_fabs::Detection detection;
    detection.drill_extensions = {"drl", "TXT"};
    outputs.package.detection = detection;
    return out;
  }();
  return houses;
}

FabOrder order_for(const Build& b, std::optional<PanelSpec> panel, House house) {
  FabOrder order;
  const auto layers = static_cast<std::uint32_t>(b.board.copper_layers.size());
  if (house == House::Generic) {
    order.process = kv_fabs::generic_process(layers);
  } else {
    const auto& houses = test_houses();
    const auto found = kv_fabs::find_process(std::span(&houses[house == House::Test ? 0 : 1], 1),
                                             "test-house/" + std::to_string(layers) + "-layer");
    EXPECT_TRUE(found.has_value());
    if (found) order.process = *found;
    order.form.assembly = AssemblyForm{{kv_fabs::Side::Top}, std::nullopt};
  }
  order.form.process = order.process.process->id;
  order.form.options = kv_fabs::default_options(order.process);
  order.form.quantity = 5;
  order.form.panel = std::move(panel);
  order.created = CONTEXT.created;
  return order;
}

PanelSpec vscore_panel() {
  PanelSpec s;
  s.columns = 2;
  s.rows = 2;
  s.spacing = 0;
  s.separation = VScore{};
  return s;
}

PanelSpec mouse_bite_panel() {
  PanelSpec s;
  s.columns = 3;
  s.rows = 2;
  s.spacing = 2;
  s.rails = {5, RailSides::TopBottom};
  s.fiducials = Fiducials{1, 2, 2.5, 5};
  s.tooling_holes = ToolingHoles{2, 2.5, 12};
  s.separation = MouseBites{0.5, 0.8, 5};
  return s;
}

TEST(GoldenPackages, FixtureDesigns) {
  struct Case {
    std::string name;
    std::string design;
    std::optional<PanelSpec> panel;
    House house = House::Generic;
    bool square = false;
  };
  const std::vector<Case> cases = {
      {"usb_led_board", "usb_led_board", std::nullopt},
      {"four_layer_board", "four_layer_board", std::nullopt},
      {"can_sensor", "can_sensor", std::nullopt},
      {"usb_led_board-3x2-bites", "usb_led_board", mouse_bite_panel()},
      {"usb_led_board-2x2-vscore", "usb_led_board", vscore_panel(), House::Generic, true},
      {"usb_led_board-house", "usb_led_board", std::nullopt, House::Test},
      {"can_sensor-house-comments", "can_sensor", std::nullopt, House::TestComments},
  };
  const auto root = std::filesystem::path(KV_TEST_DATA_DIR) / "packages";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Build b = build_fixture(c.design, c.square);
    const FabOrder order = order_for(b, c.panel, c.house);
    FileContext context = CONTEXT;
    context.panel = c.panel.has_value();
    const PackageInput input{c.design, {&b.board, &b.fills, nullptr, nullptr, {}}};
    auto package = build_fab_package(input, order, context);
    ASSERT_TRUE(package.has_value()) << package.error().message;
    for (const auto* list : {&package->archived, &package->beside})
      for (const PackageFile& f : *list) check_golden(root / c.name / f.name, f.bytes);
    std::string findings = "{\"ready\":" + std::string(package->is_ready() ? "true" : "false") + ",\"findings\":[";
    for (std::size_t i = 0; i < package->findings.size(); ++i)
      findings += (i ? "," : "") + kv_json::to_json_text(package->findings[i]);
    check_golden(root / c.name / "findings.json", findings + "]}\n");

    // unzip tests the archive and zipinfo lists the planned names in order, when installed.
    if (std::system("command -v zipinfo > /dev/null 2>&1 && command -v unzip > /dev/null 2>&1") == 0) {
      const auto zip = std::filesystem::temp_directory_path() / ("kv-fab-golden-" + std::to_string(::getpid()) + ".zip");
      { std::ofstream(zip, std::ios::binary) << package->archive; }
      EXPECT_EQ(std::system(("unzip -tq '" + zip.string() + "' > /dev/null").c_str()), 0);
      std::string listed;
      if (FILE* pipe = ::popen(("zipinfo -1 '" + zip.string() + "'").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) listed.append(buffer, n);
        ::pclose(pipe);
      }
      std::string want;
      for (const PackageFile& f : package->archived) want += f.name + "\n";
      EXPECT_EQ(listed, want);
      std::filesystem::remove(zip);
    }

    // The same bytes a second time.
    auto again = build_fab_package(input, order, context);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->archive == package->archive);
  }
}

}  // namespace
}  // namespace kv_fab
