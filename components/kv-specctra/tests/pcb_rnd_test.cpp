// pcb-rnd (its io_dsn plugin) as an independent reader of the design files we write:
// each loads without an error, and the board it loads has as many subcircuits,
// terminals and nets as the export wrote. Its session import counts the vias of a session
// as our reader does. Without pcb-rnd the tests say so and are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/routes.hpp"

namespace kv_specctra {
namespace {

namespace fs = std::filesystem;

bool have_pcb_rnd() { return std::system("command -v pcb-rnd > /dev/null 2>&1") == 0; }

std::string pcb_rnd_read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Loaded {
  std::string log;
  std::string board;  // the loaded board saved as lihata
  bool ran = false;
};

// Loads design.dsn in a folder of our own, runs the actions and saves the board. The
// command line holds only fixed names; the folder is the test's own temporary one.
Loaded run_pcb_rnd(const std::string& design, const std::vector<std::string>& actions,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kv-specctra-pcb-rnd-" + std::to_string(::testing::UnitTest::GetInstance()
                                                                  ->random_seed()) +
                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_text(dir / "design.dsn", design);
  for (const auto& [name, text] : files) write_text(dir / name, text);
  std::string script;
  for (const std::string& a : actions) script += a + "\n";
  script += "SaveTo(LayoutAs, loaded.lht, lihata)\n";
  write_text(dir / "actions.txt", script);
  const std::string command = "cd '" + dir.string() +
                              "' && pcb-rnd --gui batch design.dsn < actions.txt > log.txt 2>&1";
  Loaded out;
  out.ran = std::system(command.c_str()) == 0;
  out.log = pcb_rnd_read_text(dir / "log.txt");
  out.board = pcb_rnd_read_text(dir / "loaded.lht");
  fs::remove_all(dir);
  return out;
}

std::size_t count_lines(const std::string& text, const std::regex& pattern) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += std::regex_search(line, pattern) ? 1 : 0;
  return n;
}

// The log's error lines, but for pcb-rnd's remark on a path boundary, which the Specctra
// format allows and which it accepts ("accepting the path").
std::vector<std::string> errors_in(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("E:")) continue;
    if (line.starts_with("E: PCB boundary shall be a rect, not a path")) continue;
    out.push_back(line);
  }
  return out;
}

void expect_loads_as_written(const DsnExport& written, const std::string& what) {
  const Loaded loaded = run_pcb_rnd(written.text, {});
  ASSERT_TRUE(loaded.ran) << what << "\n" << loaded.log;
  EXPECT_EQ(errors_in(loaded.log), std::vector<std::string>{}) << what << "\n" << loaded.log;
  EXPECT_EQ(count_lines(loaded.board, std::regex(R"(^\s*ha:subc\.[0-9]+ \{)")), written.components)
      << what;
  EXPECT_EQ(count_lines(loaded.board, std::regex(R"(^\s*term=)")), written.pins) << what;
  EXPECT_EQ(count_lines(loaded.board, std::regex(R"(^\s*li:conn \{)")), written.nets) << what;
}

TEST(SpecctraPcbRnd, LoadsOurDesignFiles) {
  if (!have_pcb_rnd()) GTEST_SKIP() << "pcb-rnd is not installed: the independent reader's test didn't run";
  {
    // The golden file, with the counts its own test checks.
    DsnExport golden;
    golden.text = pcb_rnd_read_text(fs::path(KV_TEST_DATA_DIR) / "two_layer.dsn");
    golden.components = 2;
    golden.pins = 3;
    golden.nets = 3;
    expect_loads_as_written(golden, "two_layer.dsn");
  }
  const kv_board::BoardInput input = testing::two_resistors().input();
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board) << board.error();
  auto design = write_specctra_design(*board, DsnOptions{});
  ASSERT_TRUE(design);
  expect_loads_as_written(*design, "two resistors");
  auto four = kv_board::build_board(testing::four_layer_input(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(four) << four.error();
  DsnOptions options;
  options.name = "four layer";
  options.include_auto_routes = true;
  auto four_design = write_specctra_design(*four, options);
  ASSERT_TRUE(four_design);
  EXPECT_EQ(four_design->text, testing::data_text("four_layer.dsn"));
  expect_loads_as_written(*four_design, "four_layer.dsn");
  // Net names with blanks, quotes, a character outside ASCII, and names that meet once
  // cleaned, with the router's own copper on board.
  auto awkward =
      kv_board::build_board(testing::awkward_names_board().input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(awkward) << awkward.error();
  auto awkward_design = write_specctra_design(*awkward, options);
  ASSERT_TRUE(awkward_design);
  expect_loads_as_written(*awkward_design, "awkward names");
}

TEST(SpecctraPcbRnd, CountsTheVias) {
  if (!have_pcb_rnd()) GTEST_SKIP() << "pcb-rnd is not installed: the independent reader's test didn't run";
  const kv_board::BoardInput input = testing::two_resistors().input();
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board);
  auto design = write_specctra_design(*board, DsnOptions{});
  ASSERT_TRUE(design);
  const auto routes = read_specctra_session(testing::routed_session());
  ASSERT_TRUE(routes);
  const Loaded loaded = run_pcb_rnd(design->text, {"ImportSes(routed.ses)"},
                                    {{"routed.ses", testing::routed_session()}});
  ASSERT_TRUE(loaded.ran) << loaded.log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(loaded.log, m,
                                std::regex(R"(import_dsn: loaded ([0-9]+) wires and ([0-9]+) vias)")))
      << loaded.log;
  EXPECT_EQ(std::stoul(m[2]), routes->vias.size());
}

}  // namespace
}  // namespace kv_specctra
