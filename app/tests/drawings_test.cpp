// The drawing files of a project: stems made from names, sizes, saving into the assets
// folder (reuse, numbered names, links not followed), the size limits of outside files
// checked before reading, and the listing's canonical names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>

#include "boardedit/drawings.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane::boardedit;
using korvane::testing::TempDir;

constexpr std::string_view SQUARE =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="5mm" viewBox="0 0 10 5"><rect width="10" height="5"/></svg>)";
constexpr std::string_view CIRCLE =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="4mm" height="4mm" viewBox="0 0 4 4"><circle cx="2" cy="2" r="2"/></svg>)";

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

std::string drawings_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DrawingStem, Names) {
  const std::string letters57(57, 'q');
  std::string dash56 = std::string(55, 'a') + "!b";  // 56th character a "-" before the cut
  for (const auto& [name, stem] : std::vector<std::pair<std::string, std::string>>{
           {"My Logo!", "my-logo"},
           {"\xC3\x84rger", "rger"},
           {"--a--b--", "a-b"},
           {"___", "___"},
           {"!!!", "drawing"},
           {"", "drawing"},
           {"Board Outline", "board-outline"},
           {"\xE2\x84\xAA" "elvin", "kelvin"},
           {std::string(57, 'Q'), std::string(56, 'q')},
           {letters57, std::string(56, 'q')},
           {dash56, std::string(55, 'a') + "-"},
           {"caf\xC3\xA9 au lait", "caf-au-lait"},
           {"bad\xFFutf8", "bad-utf8"},
       })
    EXPECT_EQ(drawing_file_stem(name), stem) << name;
}

TEST(DrawingSize, RoundsHalfAwayFromZero) {
  const double nan = std::nan("");
  EXPECT_EQ(drawing_size({{{0, 0}, {10.004, 3.125}}}), (std::array<double, 2>{10.0, 3.13}));
  EXPECT_EQ(drawing_size({{}, {}}), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(drawing_size({}), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(drawing_size({{{nan, 1}, {2, nan}, {4, 2}}}), (std::array<double, 2>{2, 1}));
}

TEST(SaveDrawing, ReusesTheSameAndNumbersOthers) {
  TempDir dir;
  const fs::path assets = dir.path() / "assets";
  auto first = save_logo_worker(assets, "My Logo!", SQUARE);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->asset, "my-logo");
  EXPECT_EQ(first->size, (std::array<double, 2>{10, 5}));
  EXPECT_EQ(drawings_read(assets / "my-logo.svg"), SQUARE);

  // The same drawing again: the same name, nothing written.
  const auto written = fs::last_write_time(assets / "my-logo.svg");
  ::chmod((assets / "my-logo.svg").c_str(), 0444);
  auto again = save_logo_worker(assets, "my logo", SQUARE);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->asset, "my-logo");
  EXPECT_EQ(fs::last_write_time(assets / "my-logo.svg"), written);

  // A different drawing under the name: "-2", then "-3".
  auto other = save_logo_worker(assets, "My Logo!", CIRCLE);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->asset, "my-logo-2");
  EXPECT_EQ(drawings_read(assets / "my-logo-2.svg"), CIRCLE);
  const std::string third = std::string(SQUARE.substr(0, SQUARE.size() - 6)) + "<!-- 3 --></svg>";
  EXPECT_EQ(save_logo_worker(assets, "My Logo!", third)->asset, "my-logo-3");
  EXPECT_EQ(save_logo_worker(assets, "My Logo!", CIRCLE)->asset, "my-logo-2");
}

TEST(SaveDrawing, RefusesEmptyDrawingsAndLinks) {
  TempDir dir;
  const fs::path assets = dir.path() / "assets";
  auto only_text = save_logo_worker(
      assets, "words", R"(<svg xmlns="http://www.w3.org/2000/svg"><text>Hi</text></svg>)");
  ASSERT_FALSE(only_text);
  EXPECT_EQ(only_text.error().find("has nothing filled or outlined"), std::string::npos)
      << "the SVG reader answers for text: " << only_text.error();
  // Drawn, but 0.004 mm wide: 0 once rounded to 0.01 mm.
  auto flat = save_logo_worker(
      assets, "Flat",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10"><rect width="0.004" height="5"/></svg>)");
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error(), "Flat has nothing filled or outlined to use.");
  EXPECT_FALSE(fs::exists(assets));

  // A link planted under the name is never written through.
  fs::create_directories(assets);
  const fs::path outside = dir.path() / "outside.svg";
  write(outside, "keep");
  fs::create_symlink(outside, assets / "logo.svg");
  auto saved = save_logo_worker(assets, "logo", SQUARE);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->asset, "logo-2");
  EXPECT_EQ(drawings_read(outside), "keep");
}

TEST(OutsideFiles, SizeLimitsBeforeReading) {
  TempDir dir;
  const fs::path assets = dir.path() / "assets";
  struct Case {
    std::string name;
    std::uint64_t size;
    bool picture;
    std::string error;  // empty: passes the size check
  };
  for (const Case& c : {
           Case{"exact.svg", 10'000'000, false, ""},
           Case{"over.svg", 10'000'001, false, "over.svg is larger than 10 MB; simplify the drawing first."},
           Case{"exact.png", 25'000'000, true, ""},
           Case{"over.jpeg", 25'000'001, true, "over.jpeg is larger than 25 MB; save a smaller picture first."},
       }) {
    const fs::path file = dir.path() / c.name;
    { std::ofstream(file, std::ios::binary).close(); }
    fs::resize_file(file, c.size);
    if (c.picture) {
      auto bytes = read_picture_worker(file);
      if (c.error.empty()) {
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(bytes->size(), c.size);
      } else {
        EXPECT_EQ(bytes.error(), c.error);
      }
    } else {
      auto imported = import_drawing_worker(assets, file);
      ASSERT_FALSE(imported);  // zeros are no SVG; the size passed when the reader answers
      if (c.error.empty()) {
        EXPECT_EQ(imported.error().find("larger than"), std::string::npos) << imported.error();
      } else {
        EXPECT_EQ(imported.error(), c.error);
      }
    }
    fs::remove(file);
  }
}

TEST(OutsideFiles, KindsAndMissingFiles) {
  TempDir dir;
  const fs::path assets = dir.path() / "assets";
  EXPECT_EQ(import_drawing_worker(assets, dir.path() / "logo.png").error(), NOT_A_DRAWING_FILE);
  EXPECT_EQ(read_picture_worker(dir.path() / "logo.svg").error(), NOT_A_PICTURE_FILE);
  EXPECT_EQ(import_drawing_worker(assets, dir.path() / "gone.svg").error(),
            "Korvane couldn't find gone.svg.");
  EXPECT_EQ(read_picture_worker(dir.path() / "gone.PNG").error(), "Korvane couldn't find gone.PNG.");
  // A FIFO is refused at once instead of blocking the thread.
  const fs::path fifo = dir.path() / "pipe.svg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto piped = import_drawing_worker(assets, fifo);
  ASSERT_FALSE(piped);
  EXPECT_TRUE(piped.error().starts_with("Korvane couldn't read pipe.svg (")) << piped.error();

  // "Board Outline.SVG": the extension in any case, the stem as written.
  write(dir.path() / "Board Outline.SVG", SQUARE);
  auto imported = import_drawing_worker(assets, dir.path() / "Board Outline.SVG");
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->asset, "board-outline");
}

TEST(ListDrawings, CanonicalReadableNamesOnly) {
  TempDir dir;
  const fs::path assets = dir.path() / "assets";
  EXPECT_TRUE(list_drawings_worker(assets).empty());  // no folder yet
  fs::create_directories(assets);
  write(assets / "logo.svg", SQUARE);
  write(assets / "b-2.svg", CIRCLE);
  write(assets / "Logo.svg", SQUARE);
  write(assets / "logo.SVG", SQUARE);
  write(assets / "my logo.svg", SQUARE);
  write(assets / "broken.svg", "<svg");
  write(assets / "notes.txt", "x");
  write(assets / (std::string(60, 'q') + ".svg"), SQUARE);  // its stem keeps 56
  const auto listed = list_drawings_worker(assets);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].asset, "b-2");
  EXPECT_EQ(listed[0].size, (std::array<double, 2>{4, 4}));
  EXPECT_EQ(listed[1].asset, "logo");
}

}  // namespace
