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

Build build_fixture(const std::string& name) {
  auto bundle = name == "four_layer_board" ? kv_board::testing::four_layer_bundle()
                : name == "can_sensor"     ? kv_board::testing::can_bundle()
                                           : kv_board::testing::usb_bundle();
  auto prepared = kv_board::prepare_board(kv_board::testing::fixture_design(name), bundle);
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

FabOrder order_for(const Build& b, std::optional<PanelSpec> panel) {
  FabOrder order;
  order.process = kv_fabs::generic_process(static_cast<std::uint32_t>(b.board.copper_layers.size()));
  order.form.process = order.process.process->id;
  order.form.options = kv_fabs::default_options(order.process);
  order.form.quantity = 5;
  order.form.panel = std::move(panel);
  order.created = CONTEXT.created;
  return order;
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
  };
  const std::vector<Case> cases = {
      {"usb_led_board", "usb_led_board", std::nullopt},
      {"four_layer_board", "four_layer_board", std::nullopt},
      {"can_sensor", "can_sensor", std::nullopt},
      {"usb_led_board-3x2-bites", "usb_led_board", mouse_bite_panel()},
  };
  const auto root = std::filesystem::path(KV_TEST_DATA_DIR) / "packages";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Build b = build_fixture(c.design);
    const FabOrder order = order_for(b, c.panel);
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
