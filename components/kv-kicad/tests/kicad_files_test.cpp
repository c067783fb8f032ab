// Every KiCad text that Debian's kicad-symbols, kicad-footprints and
// kicad-demos install reads, prints and reads back as the same tree, and
// tokenizes the same through a 7-byte buffer as through the full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

bool is_kicad_text(const fs::path& p) {
  const auto ext = p.extension();
  const auto name = p.filename();
  return ext == ".kicad_sym" || ext == ".kicad_mod" || ext == ".kicad_pcb" || ext == ".kicad_sch" ||
         name == "sym-lib-table" || name == "fp-lib-table";
}

std::vector<fs::path> kicad_texts(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && is_kicad_text(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The two readers must agree token for token, line for line.
std::string compare_tokens(std::string_view text) {
  SexprReader full(text, SexprLimits{});
  SexprReader tiny(text, SexprLimits{}, 7);
  for (std::uint64_t n = 0;; ++n) {
    auto a = read_sexpr(full);
    auto b = read_sexpr(tiny);
    if (a.has_value() != b.has_value()) return "token " + std::to_string(n) + ": one failed";
    if (!a) {
      return a.error() == b.error() ? "" : "token " + std::to_string(n) + ": other errors";
    }
    if (a->kind != b->kind || a->text != b->text || a->line != b->line ||
        full.line() != tiny.line()) {
      return "token " + std::to_string(n) + " differs";
    }
    if (a->kind == SexprToken::Kind::End) return "";
  }
}

void round_trip_all(const fs::path& root) {
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is not installed";
  const auto files = kicad_texts(root);
  if (files.empty()) GTEST_SKIP() << "no KiCad texts under " << root;
  std::size_t failures = 0;
  for (const auto& file : files) {
    std::uint64_t total = 0;
    auto bytes = read_capped_file(total, file, SexprLimits{}.file_bytes);
    ASSERT_TRUE(bytes) << bytes.error();
    auto first = parse_sexpr(*bytes);
    if (!first) {
      ADD_FAILURE() << file << ": " << first.error().to_text();
      if (++failures > 10) return;
      continue;
    }
    const std::string printed = first->to_text();
    auto second = parse_sexpr(printed);
    if (!second || !same_tree(*first, *second) || second->to_text() != printed) {
      ADD_FAILURE() << file << ": does not read back the same after printing";
      if (++failures > 10) return;
      continue;
    }
    const std::string tokens = compare_tokens(*bytes);
    if (!tokens.empty()) {
      ADD_FAILURE() << file << ": 7-byte buffer: " << tokens;
      if (++failures > 10) return;
    }
  }
  ::testing::Test::RecordProperty("files", static_cast<int>(files.size()));
}

TEST(KicadFiles, SymbolLibraries) {
  round_trip_all("/usr/share/kicad/symbols");
}
TEST(KicadFiles, Footprints) {
  round_trip_all("/usr/share/kicad/footprints");
}
TEST(KicadFiles, DemoProjects) {
  round_trip_all("/usr/share/kicad/demos");
}
TEST(KicadFiles, Templates) {
  round_trip_all("/usr/share/kicad/template");
}

// Pins counted in the raw tree, beside the reader: a reader that drops or
// doubles pins reads back equal to its own output, so the count is the check
// that it reads what the file holds.
bool has_long_decimals(std::string_view text) {
  SexprReader reader(text, SexprLimits{});
  for (;;) {
    auto token = read_sexpr(reader);
    if (!token || token->kind == SexprToken::Kind::End) return false;
    if (token->kind != SexprToken::Kind::Number) continue;
    const std::string_view t = token->text;
    const auto point = t.find('.');
    if (point == std::string_view::npos) continue;
    const auto end = t.find_first_of("eE", point);
    if ((end == std::string_view::npos ? t.size() : end) - point - 1 > 4) return true;
  }
}

std::size_t raw_pin_count(const Sexpr& symbol) {
  std::size_t pins = 0;
  for (const Sexpr& unit : symbol.args()) {
    if (!unit.is_list() || unit.items.empty() || !unit.items[0].is_symbol("symbol")) continue;
    for (const Sexpr& child : unit.args()) {
      if (child.is_list() && !child.items.empty() && child.items[0].is_symbol("pin")) ++pins;
    }
  }
  return pins;
}

std::size_t record_pin_count(const KicadSymbol& symbol) {
  std::size_t pins = 0;
  for (const KicadUnit& unit : symbol.units) pins += unit.pins.size();
  return pins;
}

// What a write leaves out on purpose: the style's own hide is written once,
// as its owner's hide flag (a second read finds it there and not in the
// style), and KiCad 6's property numbers are read but never written.
KicadSymbolLib without_style_hide(KicadSymbolLib lib) {
  for (KicadSymbol& symbol : lib.symbols) {
    for (KicadProperty& p : symbol.properties) {
      if (p.effects) p.effects->hidden = false;
      p.id.reset();
    }
    for (KicadUnit& unit : symbol.units) {
      for (KicadSymbolGraphic& g : unit.graphics) {
        if (auto* text = std::get_if<KicadTextGraphic>(&g)) text->effects.hidden = false;
      }
    }
  }
  return lib;
}

// Four shards, so the sanitizer run spreads over the test runner's jobs.
class SymbolLibraryRecords : public ::testing::TestWithParam<int> {};

TEST_P(SymbolLibraryRecords, ReadResolveWriteAndReadBack) {
  const fs::path root = "/usr/share/kicad/symbols";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is not installed";
  const std::size_t shard = static_cast<std::size_t>(GetParam());
  std::size_t index = 0;
  std::size_t failures = 0, symbols = 0, pins = 0;
  std::vector<std::string> rounded;
  auto fail = [&](const fs::path& file, const std::string& why) {
    ADD_FAILURE() << file << ": " << why;
    return ++failures > 10;
  };
  for (const auto& file : kicad_texts(root)) {
    if (file.extension() != ".kicad_sym" || index++ % 4 != shard) continue;
    std::uint64_t total = 0;
    auto bytes = read_capped_file(total, file, SexprLimits{}.file_bytes);
    ASSERT_TRUE(bytes) << bytes.error();
    auto lib = read_kicad_symbol_lib(*bytes, SexprLimits{});
    if (!lib) {
      if (fail(file, lib.error().to_text())) return;
      continue;
    }
    auto tree = parse_sexpr(*bytes);
    ASSERT_TRUE(tree);
    std::vector<const Sexpr*> raw;
    for (const Sexpr& child : tree->args()) {
      if (child.is_list() && !child.items.empty() && child.items[0].is_symbol("symbol")) {
        raw.push_back(&child);
      }
    }
    if (raw.size() != lib->symbols.size()) {
      if (fail(file, "symbol count differs")) return;
      continue;
    }
    KicadSymbolsByName parents;
    for (const KicadSymbol& s : lib->symbols) parents.emplace(s.name, &s);
    bool bad = false;
    for (std::size_t i = 0; i < raw.size() && !bad; ++i) {
      const KicadSymbol& s = lib->symbols[i];
      if (raw_pin_count(*raw[i]) != record_pin_count(s)) {
        bad = fail(file, s.name + ": pin count differs");
      } else if (auto resolved = resolve_kicad_extends(s, parents); !resolved) {
        bad = fail(file, resolved.error().to_text());
      }
      pins += record_pin_count(s);
    }
    if (bad) {
      if (failures > 10) return;
      continue;
    }
    symbols += lib->symbols.size();
    const std::string printed = write_kicad_symbol_lib(*lib).to_text();
    auto again = read_kicad_symbol_lib(printed, SexprLimits{});
    if (!again) {
      if (fail(file, "written text does not read: " + again.error().to_text())) return;
      continue;
    }
    if (!(without_style_hide(*again) == without_style_hide(*lib))) {
      // Lengths are written with 4 decimals: a file with longer ones can only
      // come back equal from the second round on.
      if (!has_long_decimals(*bytes)) {
        if (fail(file, "written library reads back different")) return;
        continue;
      }
      rounded.push_back(file.filename().string());
      auto third = read_kicad_symbol_lib(write_kicad_symbol_lib(*again).to_text(), SexprLimits{});
      if (!third || !(without_style_hide(*third) == without_style_hide(*again))) {
        if (fail(file, "written library reads back different after rounding")) return;
        continue;
      }
    }
    if (write_kicad_symbol_lib(*again).to_text() != printed) {
      if (fail(file, "second print differs")) return;
    }
  }
  EXPECT_GT(symbols, 2'000u);
  ::testing::Test::RecordProperty("symbols", static_cast<int>(symbols));
  ::testing::Test::RecordProperty("pins", static_cast<int>(pins));
  std::string names;
  for (const auto& name : rounded) names += name + " ";
  ::testing::Test::RecordProperty("rounded", names);
  EXPECT_LE(rounded.size(), 2u) << names;
}

INSTANTIATE_TEST_SUITE_P(Debian, SymbolLibraryRecords, ::testing::Range(0, 4));

}  // namespace
}  // namespace kv_kicad
