// Schematic pages: colour texts, the drawing rules of graphics and texts, sheet
// order and bookmarks on small hand-made schematics; then every fixture design's
// generated schematic written as a PDF and read back by qpdf, pdfinfo, pdffonts
// and pdftotext, and one sheet rendered by poppler against its golden.
#include "kv-pdf/schematic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-pdf/entry.hpp"
#include "kv-pdf/font.hpp"
#include "kv-schematic/lib.hpp"
#include "pdf_reader.hpp"
#include "render_golden.hpp"

namespace kv_pdf {
namespace {

namespace ks = kv_schematic;
using testing::run_command;
using testing::save_pdf;

const PdfPath& path_at(const PdfPage& page, std::size_t i) {
  return std::get<PdfPath>(page.ops.at(i));
}

TEST(SchematicColour, ReadsShortAndLongHexOnly) {
  struct Row {
    const char* text;
    std::optional<PdfRgb> want;
  } rows[] = {
      {"#8af", PdfRgb{136, 170, 255}},
      {"  #FDFCF8\n", PdfRgb{253, 252, 248}},
      {"#000000", PdfRgb{0, 0, 0}},
      {"#aBc", PdfRgb{170, 187, 204}},
      {"#8afc0", std::nullopt},
      {"#12345g", std::nullopt},
      {"red", std::nullopt},
      {"fdfcf8", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"# 8af", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_hex_colour(r.text), r.want) << r.text;
}

ks::GeneratedSchematic sheets(std::initializer_list<std::uint32_t> numbers) {
  ks::GeneratedSchematic d;
  for (std::uint32_t n : numbers) {
    ks::SchematicSheet s;
    s.number = n;
    s.origin = {0, 300.0 * (n - 1)};
    s.size = {297, 210};
    d.sheets.push_back(s);
  }
  return d;
}

TEST(SchematicPages, SheetsInNumberOrderWithTheirFramesInTheBookmarks) {
  auto d = sheets({2, 1, 3});
  d.sheets[0].size = {420, 297};
  for (const char* title : {"Power", "MCU"}) {
    ks::SchematicFrame f;
    f.sheet = 2;
    f.title = title;
    f.bounds = {{10, 310}, {40, 330}};
    d.frames.push_back(f);
  }
  const auto drawn = draw_schematic_pages(d, PdfOptions::make());
  ASSERT_EQ(drawn.pages.size(), 3u);
  ASSERT_EQ(drawn.outline.size(), 3u);
  EXPECT_EQ(drawn.outline[0].title, "Sheet 1");
  EXPECT_EQ(drawn.outline[1].title, "Sheet 2: Power, MCU");
  EXPECT_EQ(drawn.outline[2].title, "Sheet 3");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(drawn.outline[i].page, i);
    EXPECT_EQ(drawn.pages[i].title, "Schematic");
    EXPECT_FALSE(drawn.pages[i].scale);
  }
  EXPECT_EQ(drawn.pages[1].width, 420);
  EXPECT_EQ(drawn.pages[1].height, 297);
  // White paper draws no background; the frames are taken relative to the
  // sheet's origin and rounded by 1 (30 x 20).
  ASSERT_EQ(drawn.pages[1].ops.size(), 2u);
  const auto& frame = path_at(drawn.pages[1], 0);
  EXPECT_EQ(frame.segments[0], PathSeg::move_to({11, 10}));
  EXPECT_EQ(frame.segments[1], PathSeg::line_to({39, 10}));
  ASSERT_TRUE(frame.stroke && frame.stroke->dash);
  EXPECT_EQ(*frame.stroke->dash, std::pair(2.0, 1.0));
  EXPECT_EQ(frame.stroke->cap, LineCap::Butt);
  EXPECT_EQ(frame.stroke->color, (PdfRgb{128, 128, 128}));
  EXPECT_FALSE(frame.fill);
}

TEST(SchematicPages, PaperColourIsTheFirstOperationUnlessWhiteOrUnreadable) {
  auto d = sheets({1});
  ks::SchematicJunction j;
  j.sheet = 1;
  j.at = {5, 5};
  d.junctions.push_back(j);
  auto options = PdfOptions::make();
  options.colours.paper = "#fdfcf8";
  auto drawn = draw_schematic_pages(d, options);
  ASSERT_EQ(drawn.pages[0].ops.size(), 2u);
  const auto& paper = path_at(drawn.pages[0], 0);
  EXPECT_FALSE(paper.stroke);
  ASSERT_TRUE(paper.fill);
  EXPECT_EQ(paper.fill->color, (PdfRgb{253, 252, 248}));
  EXPECT_EQ(paper.segments, rect_path({0, 0}, {297, 210}));
  options.colours.paper = "paper";
  options.colours.junction = "#12";
  drawn = draw_schematic_pages(d, options);
  ASSERT_EQ(drawn.pages[0].ops.size(), 1u);
  EXPECT_EQ(path_at(drawn.pages[0], 0).fill->color, (PdfRgb{0, 0, 0}));
}

TEST(SchematicPages, FrameRadiusIsHeldToHalfTheSides) {
  auto d = sheets({1});
  ks::SchematicFrame f;
  f.sheet = 1;
  f.bounds = {{10, 10}, {11.5, 20}};
  d.frames.push_back(f);
  const auto drawn = draw_schematic_pages(d, PdfOptions::make());
  const auto& s = path_at(drawn.pages[0], 0).segments;
  EXPECT_EQ(s[0], PathSeg::move_to({10.75, 10}));
  EXPECT_EQ(s[1], PathSeg::line_to({10.75, 10}));
  EXPECT_EQ(s.back().kind, PathSeg::Kind::Close);
}

TEST(SchematicPages, SymbolBodiesThenPinsThenTheRestAndDashedOnlyOnGraphics) {
  auto d = sheets({1});
  ks::SchematicSymbol s;
  s.sheet = 1;
  s.dnp = true;
  s.graphics = {ks::GraphicCircle{{20, 20}, 1, 0.2, ks::GraphicFill::none},
                ks::GraphicRect{{10, 10}, {30, 30}, 0.25, ks::GraphicFill::background}};
  ks::SchematicPin pin;
  pin.at = {5, 20};
  pin.end = {10, 20};
  s.pins = {pin};
  ks::SchematicText t;
  t.text = "R1";
  t.at = {12, 8};
  t.size = 1.27;
  t.role = ks::TextRole::reference;
  ks::SchematicText name = t;
  name.text = "VCC";
  name.role = ks::TextRole::pin_name;
  s.texts = {t, name};
  d.symbols.push_back(s);
  auto options = PdfOptions::make();
  options.colours.symbol_fill = "#fff8dc";
  options.colours.pin_text = "#1f5f8b";
  options.colours.symbol = "not a colour";
  const auto drawn = draw_schematic_pages(d, options);
  const auto& ops = drawn.pages[0].ops;
  ASSERT_EQ(ops.size(), 5u);
  const auto& body = path_at(drawn.pages[0], 0);
  EXPECT_EQ(body.segments, rect_path({10, 10}, {30, 30}));
  ASSERT_TRUE(body.fill && body.stroke);
  EXPECT_EQ(body.fill->color, (PdfRgb{255, 248, 220}));
  EXPECT_EQ(body.stroke->color, (PdfRgb{0, 0, 0}));  // unreadable: black
  EXPECT_EQ(body.stroke->dash, std::pair(0.6, 0.4));
  EXPECT_EQ(body.stroke->cap, LineCap::Butt);
  EXPECT_EQ(body.stroke->join, LineJoin::Round);
  EXPECT_EQ(body.stroke->width, 0.25);
  const auto& pin_line = path_at(drawn.pages[0], 1);
  EXPECT_FALSE(pin_line.stroke->dash);
  EXPECT_EQ(pin_line.stroke->width, 0.254);
  EXPECT_EQ(pin_line.stroke->cap, LineCap::Round);
  EXPECT_EQ(pin_line.segments[0], PathSeg::move_to({5, 20}));
  const auto& circle = path_at(drawn.pages[0], 2);
  EXPECT_TRUE(circle.stroke->dash);
  EXPECT_FALSE(circle.fill);
  EXPECT_EQ(std::get<TextRun>(ops[3]).color, (PdfRgb{0, 0, 0}));
  EXPECT_EQ(std::get<TextRun>(ops[4]).color, (PdfRgb{31, 95, 139}));
}

TEST(SchematicGraphic, WhatIsDrawnAndHowItCloses) {
  const PdfRgb c{10, 20, 30}, paper{200, 200, 200};
  struct Row {
    const char* what;
    ks::SchematicGraphic g;
    std::size_t ops;
    bool closed;
    std::optional<PdfRgb> fill;
  } rows[] = {
      {"no width, no fill", ks::GraphicPolyline{{{0, 0}, {1, 1}}, 0, ks::GraphicFill::none}, 0,
       false, std::nullopt},
      {"open polyline", ks::GraphicPolyline{{{0, 0}, {1, 1}, {2, 0}}, 0.2, ks::GraphicFill::none},
       1, false, std::nullopt},
      {"repeated first point",
       ks::GraphicPolyline{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 0.2, ks::GraphicFill::none}, 1, true,
       std::nullopt},
      {"two equal points", ks::GraphicPolyline{{{0, 0}, {0, 0}}, 0.2, ks::GraphicFill::none}, 1,
       false, std::nullopt},
      {"filled polyline", ks::GraphicPolyline{{{0, 0}, {1, 0}, {1, 1}}, 0, ks::GraphicFill::outline},
       1, true, c},
      {"paper rect without stroke", ks::GraphicRect{{0, 0}, {1, 1}, 0, ks::GraphicFill::background},
       1, true, paper},
      {"empty polyline", ks::GraphicPolyline{{}, 0.2, ks::GraphicFill::none}, 0, false, std::nullopt},
      {"arc without stroke", ks::GraphicArc{{0, 0}, {1, 1}, {2, 0}, 0}, 0, false, std::nullopt},
  };
  for (const auto& r : rows) {
    PdfPage page;
    draw_schematic_graphic(page, r.g, c, paper, false, {0, 0});
    ASSERT_EQ(page.ops.size(), r.ops) << r.what;
    if (r.ops == 0) continue;
    const auto& p = path_at(page, 0);
    EXPECT_EQ(p.segments.back().kind == PathSeg::Kind::Close, r.closed) << r.what;
    EXPECT_EQ(p.fill ? std::optional(p.fill->color) : std::nullopt, r.fill) << r.what;
  }
}

TEST(SchematicGraphic, ThreePointArcsSweepThroughTheMiddlePoint) {
  struct Row {
    ks::MmPoint mid;
    double end_angle;  // where the last curve ends, seen from the centre
  } rows[] = {{{10, 11}, 180}, {{10, 9}, -180}};
  for (const auto& r : rows) {
    PdfPage page;
    draw_schematic_graphic(page, ks::GraphicArc{{11, 10}, r.mid, {9, 10}, 0.2}, {}, {}, false,
                           {0, 0});
    const auto& s = path_at(page, 0).segments;
    ASSERT_EQ(s.size(), 3u);  // MoveTo and two quarter curves
    EXPECT_EQ(s[0], PathSeg::move_to({11, 10}));
    // The first quarter ends on the middle point.
    EXPECT_NEAR(s[1].p3.x, r.mid.x, 1e-9);
    EXPECT_NEAR(s[1].p3.y, r.mid.y, 1e-9);
    EXPECT_NEAR(s[2].p3.x, 9, 1e-9);
    EXPECT_NEAR(s[2].p3.y, 10, 1e-9);
  }
  PdfPage page;
  draw_schematic_graphic(page, ks::GraphicArc{{0, 0}, {1, 1 + 1e-12}, {2, 2}, 0.2}, {}, {}, false,
                         {0, 0});
  EXPECT_EQ(path_at(page, 0).segments,
            (std::vector{PathSeg::move_to({0, 0}), PathSeg::line_to({2, 2})}));
}

TEST(SchematicText, OverlineAboveTheBaselineAsLongAsTheText) {
  const double cap2 = pdf_fonts().regular.cap_height(2);
  struct Row {
    double size;
    std::uint32_t rotate;
    ks::TextAnchor anchor;
    bool bold;
    double width;
  } rows[] = {{2, 0, ks::TextAnchor::start, false, 0.16},
              {1, 0, ks::TextAnchor::end, true, 0.1},
              {2, 90, ks::TextAnchor::middle, false, 0.16}};
  for (const auto& r : rows) {
    PdfPage page;
    ks::SchematicText t;
    t.text = "RESET";
    t.at = {50, 40};
    t.size = r.size;
    t.rotate = r.rotate;
    t.anchor = r.anchor;
    t.bold = r.bold;
    t.overbar = true;
    draw_schematic_text(page, t, {1, 2, 3}, {0, 0});
    ASSERT_EQ(page.ops.size(), 2u);
    const auto& line = path_at(page, 0);
    const auto& run = std::get<TextRun>(page.ops[1]);
    EXPECT_EQ(line.stroke->width, r.width);
    EXPECT_EQ(line.stroke->color, (PdfRgb{1, 2, 3}));
    const double w = run.width();
    const double h = 0.18 * r.size + pdf_fonts().regular.cap_height(r.size);
    const PdfPoint o = run.origin();
    const double a = r.rotate * std::acos(-1.0) / 180;
    EXPECT_NEAR(line.segments[0].p1.x, o.x - h * std::sin(a), 1e-9);
    EXPECT_NEAR(line.segments[0].p1.y, o.y - h * std::cos(a), 1e-9);
    EXPECT_NEAR(std::hypot(line.segments[1].p1.x - line.segments[0].p1.x,
                           line.segments[1].p1.y - line.segments[0].p1.y),
                w, 1e-9);
  }
  // Size 2, no rotation: 0.36 plus the cap height above the baseline.
  PdfPage page;
  ks::SchematicText t;
  t.text = "EN";
  t.at = {5, 30};
  t.size = 2;
  t.overbar = true;
  draw_schematic_text(page, t, {}, {0, 10});
  EXPECT_NEAR(path_at(page, 0).segments[0].p1.y, 20 - 0.36 - cap2, 1e-12);
}

// ---- the fixture designs' schematics ----

struct Generated {
  std::string name;
  ks::GeneratedSchematic doc;
};

const std::vector<Generated>& fixtures() {
  static const std::vector<Generated> all = [] {
    std::vector<Generated> out;
    for (const auto& file : ks::testing::fixture_json_files({"samples", "cores", "boards", "designs"})) {
      const auto b = ks::testing::build_text(ks::testing::read_text(file));
      out.push_back({file.parent_path().filename().string() + "-" + file.stem().string(),
                     ks::generate_schematic(b.circuit, ks::testing::builtin(), b.design.schematic,
                                            {b.design.title, std::nullopt, false})});
    }
    return out;
  }();
  return all;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The words poppler finds on one page, split at white space.
std::set<std::string> page_words(const std::string& pdf, std::size_t page) {
  const std::string n = std::to_string(page);
  const auto r = run_command("pdftotext -f " + n + " -l " + n + " -raw " + pdf + " -");
  std::set<std::string> words;
  std::string w;
  for (char c : r.output + " ") {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
      if (!w.empty()) words.insert(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return words;
}

TEST(SchematicPdf, EveryFixtureReadsBackWithItsSizesFontsAndWords) {
  ASSERT_FALSE(fixtures().empty());
  std::size_t several_sheets = 0, overlines = 0, buses = 0, checked_words = 0;
  for (const auto& f : fixtures()) {
    auto file = make_pdf_without_board(DocumentKind::Schematic,
                                       {.design_name = f.name, .schematic = &f.doc},
                                       PdfOptions::make());
    ASSERT_TRUE(file) << f.name << ": " << file.error();
    several_sheets += f.doc.sheets.size() > 1;
    buses += !f.doc.buses.empty();
    const std::string pdf = save_pdf(*file, "schematic-" + f.name);
    const auto check = run_command("qpdf --check " + pdf);
    EXPECT_EQ(check.status, 0) << f.name << check.output;
    const auto fonts = run_command("pdffonts " + pdf);
    // Both faces, embedded as subsets with their Unicode maps.
    std::size_t embedded = 0;
    for (const auto& line : lines_of(fonts.output))
      embedded += line.find("CID TrueType") != std::string::npos &&
                  line.find("yes yes yes") != std::string::npos;
    EXPECT_EQ(embedded, 2u) << f.name << fonts.output;

    auto sorted = f.doc.sheets;
    std::ranges::stable_sort(sorted, {}, [](const auto& s) { return s.number; });
    const auto info = run_command("pdfinfo -f 1 -l 99 " + pdf);
    const auto info_lines = lines_of(info.output);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const std::string prefix = "Page" + std::string(i + 1 < 10 ? "    " : "   ") +
                                 std::to_string(i + 1) + " size: ";
      const auto found = std::ranges::find_if(
          info_lines, [&](const std::string& l) { return l.starts_with(prefix); });
      ASSERT_NE(found, info_lines.end()) << f.name << info.output;
      // Points, as pdfinfo prints them.
      double w = 0, h = 0;
      std::sscanf(found->c_str() + prefix.size(), "%lf x %lf", &w, &h);
      EXPECT_NEAR(w, sorted[i].size.x * 72 / 25.4, 0.01) << f.name;
      EXPECT_NEAR(h, sorted[i].size.y * 72 / 25.4, 0.01) << f.name;

      const auto words = page_words(pdf, i + 1);
      const auto expect_word = [&](const ks::SchematicText& t, const char* what) {
        if (t.rotate != 0 || t.text.find(' ') != std::string::npos || t.text.empty()) return;
        ++checked_words;
        EXPECT_TRUE(words.contains(t.text)) << f.name << " sheet " << sorted[i].number << ": "
                                            << what << " " << t.text;
      };
      for (const auto& s : f.doc.symbols) {
        if (s.sheet != sorted[i].number) continue;
        for (const auto& t : s.texts) {
          overlines += t.overbar;
          if (t.role == ks::TextRole::reference) expect_word(t, "designator");
          if (t.role == ks::TextRole::pin_name) expect_word(t, "pin name");
        }
      }
      for (const auto& l : f.doc.labels)
        if (l.sheet == sorted[i].number)
          for (const auto& t : l.texts) expect_word(t, "label");
    }
    if (!::testing::Test::HasFailure()) std::remove(pdf.c_str());
  }
  // The fixtures reach what the pages draw.
  EXPECT_GT(several_sheets, 0u);
  EXPECT_GT(overlines, 0u);
  EXPECT_GT(buses, 0u);
  EXPECT_GT(checked_words, 200u);
}

TEST(SchematicPdf, BookmarksReadBackByPikepdf) {
  const auto found = std::ranges::find_if(fixtures(), [](const Generated& g) {
    return g.doc.sheets.size() > 1 && !g.doc.frames.empty();
  });
  ASSERT_NE(found, fixtures().end());
  auto file = make_pdf_without_board(DocumentKind::Schematic,
                                     {.design_name = "Board", .schematic = &found->doc},
                                     PdfOptions::make());
  ASSERT_TRUE(file);
  const auto drawn = draw_schematic_pages(found->doc, PdfOptions::make());
  const std::string pdf = save_pdf(*file, "schematic-bookmarks");
  const auto r = run_command("/usr/bin/python3 " + std::string(KV_TEST_DATA_DIR) +
                             "/../pikepdf_report.py " + pdf);
  ASSERT_EQ(r.status, 0) << r.output;
  std::size_t at = 0;
  for (std::size_t i = 0; i < drawn.outline.size(); ++i) {
    const std::string title = "'" + drawn.outline[i].title + "'";
    at = r.output.find(title, at);
    ASSERT_NE(at, std::string::npos) << title << "\n" << r.output;
    const std::size_t eol = r.output.find('\n', at);
    EXPECT_NE(r.output.substr(at, eol - at).find("page " + std::to_string(i)), std::string::npos)
        << r.output;
  }
  EXPECT_NE(r.output.find("title 'Board: Schematic'"), std::string::npos) << r.output;
  std::remove(pdf.c_str());
}

TEST(SchematicPdf, PopplerDrawsASheetAsTheGolden) {
  const auto found = std::ranges::find_if(fixtures(), [](const Generated& g) {
    return g.name == "boards-i2c-breakout";
  });
  ASSERT_NE(found, fixtures().end());
  auto file = make_pdf_without_board(DocumentKind::Schematic,
                                     {.design_name = "I2C breakout", .schematic = &found->doc},
                                     PdfOptions::make());
  ASSERT_TRUE(file);
  testing::expect_page_like_golden(*file, 1, "schematic_i2c_breakout");
}

}  // namespace
}  // namespace kv_pdf
