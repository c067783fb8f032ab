// Debian's KiCad footprint library and demo boards through the conversion,
// read where they are installed (nothing of theirs is copied here).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-library/footprint/check.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::uint64_t total = 0;
  auto bytes = read_capped_file(total, path, SexprLimits{}.file_bytes);
  EXPECT_TRUE(bytes) << path;
  return bytes ? *bytes : std::string();
}

// A note or message with its names and numbers blanked, so the tally groups
// sentences of one kind.
std::string sentence_kind(const std::string& text) {
  static const std::regex quoted("`[^`]*`");
  static const std::regex pads("pads? [^ ,]+(, [^ ,]+)*");
  static const std::regex number("[0-9]+(\\.[0-9]+)?");
  std::string s = std::regex_replace(text, quoted, "`…`");
  s = std::regex_replace(s, pads, "pad(s) …");
  return std::regex_replace(s, number, "N");
}

class DebianConversion : public ::testing::TestWithParam<int> {};

// Every footprint converts into one that passes the library's check, or fails
// with one of the two sentences of an unusable footprint.
TEST_P(DebianConversion, EveryFootprintConvertsOrIsRefused) {
  const fs::path root = "/usr/share/kicad/footprints";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is not installed";
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".kicad_mod") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::size_t converted = 0, refused = 0, custom = 0;
  std::map<std::string, std::size_t> notes, failures;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += 4) {
    auto fp = read_kicad_footprint_file(read_file(files[i]), SexprLimits{});
    ASSERT_TRUE(fp) << files[i] << ": " << fp.error().to_text();
    const std::string nickname = files[i].parent_path().stem().string();
    auto result = convert_kicad_footprint(*fp, nickname);
    if (!result) {
      ++refused;
      ++failures[sentence_kind(result.error())];
      const std::string name = fp->name.substr(fp->name.find(':') + 1);
      EXPECT_TRUE(result.error() == "footprint `" + name + "` has no pads" ||
                  result.error().starts_with("footprint `" + name + "`"))
          << files[i] << ": " << result.error();
      continue;
    }
    ++converted;
    const kv_library::Footprint& out = result->footprint;
    EXPECT_EQ(kv_library::check_footprint(out), std::nullopt) << files[i];
    EXPECT_EQ(out.aliases, std::vector<std::string>{nickname + ":" + out.name});
    EXPECT_GE(out.courtyard.size(), 3u) << files[i];
    for (const auto& pad : out.pads) custom += pad.shape == kv_library::PadShape::custom;
    for (const std::string& note : result->notes) ++notes[sentence_kind(note)];
  }
  std::string summary = "converted " + std::to_string(converted) + ", refused " +
                        std::to_string(refused) + ", custom pads " + std::to_string(custom) + "\n";
  for (const auto& [text, n] : failures)
    summary += "  failure " + std::to_string(n) + ": " + text + "\n";
  for (const auto& [text, n] : notes) summary += "  note " + std::to_string(n) + ": " + text + "\n";
  std::printf("%s", summary.c_str());
  RecordProperty("converted", static_cast<int>(converted));
  RecordProperty("refused", static_cast<int>(refused));
  EXPECT_GT(converted, 2'000u);
  // A handful of footprints are unusable by design (a logo without pads, a
  // pad whose hole passes its copper); far more would mean a broken step.
  EXPECT_LT(refused, converted / 50);
}

INSTANTIATE_TEST_SUITE_P(Debian, DebianConversion, ::testing::Range(0, 4));

}  // namespace
}  // namespace kv_kicad
