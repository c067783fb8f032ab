// The assistant guide's block table, written from the block files: its order,
// its row form, the rp2040-core row the guide promises, and the guide's own
// copy whenever the guide is in the source tree.
#include "kv-library/block_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_manifest.hpp"
#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const Library& library() {
  static const Library lib = builtin_library();
  return lib;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The id cell of a row: "| `rp2040-core` | ..." gives "rp2040-core".
std::string row_id(const std::string& row) {
  const std::size_t open = row.find('`');
  return row.substr(open + 1, row.find('`', open + 1) - open - 1);
}

// The cells of a row, split at bars that are not escaped.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      current += "\\|";
      ++i;
    } else if (row[i] == '|') {
      out.push_back(current.substr(1, current.size() - 2));
      current.clear();
    } else {
      current += row[i];
    }
  }
  return out;
}

// The port ids a ports cell names, ranges (`CH0`–`CH7`) written out.
std::vector<std::string> listed_ports(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find('`', at)) != std::string::npos) {
    const std::size_t end = text.find('`', at + 1);
    out.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
    if (text.compare(at, 4, "–`") != 0) continue;
    const std::size_t last_end = text.find('`', at + 4);
    const std::string last = text.substr(at + 4, last_end - at - 4);
    at = last_end + 1;
    // "GPIO0" and "GPIO29": the prefix, then every number between.
    const std::string first = out.back();
    std::size_t digits = first.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(first[digits - 1]))) --digits;
    const std::string prefix = first.substr(0, digits);
    const int from = std::stoi(first.substr(digits));
    const int to = std::stoi(last.substr(digits));
    for (int n = from + 1; n <= to; ++n) out.push_back(prefix + std::to_string(n));
  }
  return out;
}

TEST(BlockTable, OrderIsTheBuiltInBlocks) {
  const auto order = block_table_order();
  ASSERT_EQ(order.size(), 87u);
  EXPECT_EQ(order.front(), "rp2040-core");
  EXPECT_EQ(order.back(), "test-points");
  const std::set<std::string_view> in_order(order.begin(), order.end());
  const std::set<std::string_view> files(std::begin(builtin_manifest::BLOCK_FILES),
                                         std::end(builtin_manifest::BLOCK_FILES));
  EXPECT_EQ(in_order, files);
}

TEST(BlockTable, RowsFollowTheOrderForEveryBlockPresent) {
  const std::vector<std::string> lines = lines_of(block_table(library()));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "| block | for | parameters | ports |");
  EXPECT_EQ(lines[1], "|---|---|---|---|");
  std::vector<std::string> expected;
  for (std::string_view id : block_table_order()) {
    if (library().blocks.contains(std::string(id))) expected.emplace_back(id);
  }
  std::vector<std::string> got;
  for (std::size_t i = 2; i < lines.size(); ++i) got.push_back(row_id(lines[i]));
  EXPECT_EQ(got, expected);
  // No built-in block is left out of the table.
  EXPECT_EQ(got.size(), library().blocks.size());
}

// Every row of the built-in blocks: four cells; the parameters in the block's
// order, each with its default; every port id once.
TEST(BlockTable, EveryRowCarriesItsBlock) {
  for (const auto& [id, stored] : library().blocks) {
    const Block& block = stored.block;
    const std::string row = block_table_row(block);
    const std::vector<std::string> c = cells(row);
    ASSERT_EQ(c.size(), 4u) << row;
    EXPECT_EQ(c[0], "`" + id + "`");
    EXPECT_FALSE(c[1].empty()) << id;
    EXPECT_EQ(c[1].find(". "), std::string::npos) << id << ": one sentence: " << c[1];
    EXPECT_NE(c[1].back(), '.') << id;
    std::size_t at = 0;
    for (const Parameter& p : block.parameters) {
      const std::size_t found = c[2].find("`" + p.id + "` ", at);
      ASSERT_NE(found, std::string::npos) << id << ": " << p.id << " in " << c[2];
      at = found + p.id.size() + 3;
      if (p.kind == ParameterKind::flag) {
        const std::string word = p.default_.as_bool() ? "on" : "off";
        EXPECT_EQ(c[2].substr(at, word.size()), word) << id << "." << p.id;
      } else if (const std::string* s = p.default_.if_string()) {
        EXPECT_EQ(c[2].substr(at, s->size()), *s) << id << "." << p.id;
      }
    }
    if (block.parameters.empty()) {
      EXPECT_EQ(c[2], "—") << id;
    }
    const std::vector<std::string> listed = listed_ports(c[3]);
    std::set<std::string> ids;
    for (const Port& port : block.ports) ids.insert(port.id);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), ids) << row;
    EXPECT_EQ(listed.size(), ids.size()) << id << ": a port listed twice";
  }
}

Parameter choice(std::string id, std::vector<std::string> choices, std::string def) {
  Parameter p;
  p.id = std::move(id);
  p.kind = ParameterKind::choice;
  p.choices = std::move(choices);
  p.default_ = kv_json::Value(std::move(def));
  return p;
}

Parameter flag(std::string id, bool def) {
  Parameter p;
  p.id = std::move(id);
  p.kind = ParameterKind::flag;
  p.default_ = kv_json::Value(def);
  return p;
}

Port port(std::string id, std::optional<When> when = std::nullopt) {
  Port p;
  p.id = std::move(id);
  p.when = std::move(when);
  return p;
}

When when(std::string param, WhenValue value) {
  return When{{std::move(param), std::move(value)}};
}

// The row's form on a small block: a default that is not the first choice
// comes first; flags on and off; a value parameter with its default; a run of
// numbered ports written as a range, a run of two not; a port present in
// every configuration through two conditional entries is plain; a port of
// some configurations is in parentheses, its run too.
TEST(BlockTable, RowForm) {
  Block b;
  b.id = "demo";
  b.description = "A 3.3 V demo block | with a bar. Second sentence.";
  b.parameters = {choice("voltage", {"12V", "24V", "5V"}, "24V"), flag("esd", true),
                  flag("standby", false)};
  Parameter level;
  level.id = "level";
  level.kind = ParameterKind::value;
  level.default_ = kv_json::Value("3.3V");
  b.parameters.push_back(level);
  b.ports = {port("VIN", when("voltage", WhenValue{std::string("12V")})),
             port("VIN", when("voltage", WhenValue{std::vector<std::string>{"24V", "5V"}})),
             port("GPIO0"),
             port("GPIO1"),
             port("GPIO2"),
             port("IN1"),
             port("IN2"),
             port("A1", when("esd", WhenValue{true})),
             port("A2", when("esd", WhenValue{true})),
             port("A3", when("esd", WhenValue{true})),
             port("STBY", when("standby", WhenValue{true}))};
  EXPECT_EQ(block_table_row(b),
            "| `demo` | A 3.3 V demo block \\| with a bar | `voltage` 24V, 12V or 5V, `esd` on, "
            "`standby` off, `level` 3.3V | `VIN`, `GPIO0`–`GPIO2`, `IN1`, `IN2`, (`A1`–`A3`), "
            "(`STBY`) |");
  b.parameters.clear();
  b.ports.clear();
  EXPECT_EQ(block_table_row(b), "| `demo` | A 3.3 V demo block \\| with a bar | — | — |");
}

TEST(BlockTable, Rp2040CoreRowIsTheGuidesRow) {
  const LibraryBlock* core = library().block("rp2040-core");
  if (core == nullptr) GTEST_SKIP() << "blocks/rp2040-core.json is not in the library yet";
  EXPECT_EQ(block_table_row(core->block),
            "| `rp2040-core` | RP2040, QSPI flash, 12 MHz crystal, USB series resistors, BOOTSEL "
            "and RUN buttons | `flash` 16MB or 2MB, `runButton` on | `3V3`, `GND`, `RUN`, "
            "`GPIO0`–`GPIO29`, `usb`, `swd`, `spi0`, `spi1`, `uart0`, `uart1`, `i2c0`, `i2c1` |");
}

// The guide: the Markdown file of the source tree whose first line is its title.
std::optional<std::filesystem::path> find_guide() {
  const std::filesystem::path root = std::filesystem::path(KV_TEST_DATA_DIR)
                                         .parent_path()
                                         .parent_path()
                                         .parent_path()
                                         .parent_path();
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("build") || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() != ".md") continue;
    std::ifstream in(it->path());
    std::string first;
    std::getline(in, first);
    if (first == "# Korvane design (version 1)") return it->path();
  }
  return std::nullopt;
}

TEST(BlockTable, GuideHoldsTheGeneratedTable) {
  const auto guide = find_guide();
  if (!guide) GTEST_SKIP() << "the design-format guide is not in the source tree yet";
  std::ifstream in(*guide);
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<std::string> lines = lines_of(text.str());
  const auto header = std::find(lines.begin(), lines.end(), "| block | for | parameters | ports |");
  ASSERT_NE(header, lines.end()) << guide->string() << " has no block table";
  std::string written;
  for (auto it = header; it != lines.end() && it->starts_with("|"); ++it) written += *it + "\n";
  EXPECT_EQ(written, block_table(library()));
}

}  // namespace
}  // namespace kv_library
