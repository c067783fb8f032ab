// The export entry and the documentation pack: every message as a table, every
// single document written and read back (title, subject, "k of n" cells), the
// pack's bookmark tree, contents table and "Not included" line through pikepdf
// and pdftotext, and the cover's positions and summary.
#include "kv-pdf/pack.hpp"

#include <gtest/gtest.h>

#include "../../kv-board/tests/board_builder.hpp"
#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-fabs/process.hpp"
#include "kv-pdf/entry.hpp"
#include "kv-pdf/table.hpp"
#include "kv-schematic/lib.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

namespace ks = kv_schematic;
using kv_geom::Coord;
using kv_geom::Point;
using testing::run_command;
using testing::save_pdf;
constexpr Coord PACK_MM = 1'000'000;

// A 60 x 30 mm two-layer board at the first house's first process, with parts
// at the given places; a part named "dnp" is left off.
struct BoardFixture {
  kv_board::BuiltBoard board;
  std::vector<kv_fab::BomLine> rows;

  explicit BoardFixture(std::vector<std::pair<Point, bool>> parts, bool outline = true) {
    if (outline) {
      const std::vector<Point> corners{{0, 0}, {60 * PACK_MM, 0}, {60 * PACK_MM, 30 * PACK_MM}, {0, 30 * PACK_MM}};
      auto path = kv_geom::Path::from_points(corners);
      path->close();
      board.outline.paths = {*path};
      board.outline.polygons = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
    }
    board.copper_layers = {kv_board::F_CU, kv_board::B_CU};
    if (const auto* jlc = kv_fabs::find_profile("jlcpcb"); jlc && !jlc->processes.empty()) {
      board.process.process = {jlc, &jlc->processes.front()};
      board.process.options = kv_fabs::default_options(board.process.process);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto [at, bottom] = parts[i];
      kv_board::BoardPart p;
      p.id = "r" + std::to_string(i + 1);
      p.designator = "R" + std::to_string(i + 1);
      p.footprint = "R_0603";
      p.value = "10k";
      p.placed = true;
      p.bottom = bottom;
      p.do_not_place = i == 2;
      p.position = at;
      p.bounds = {at.x - 2 * PACK_MM, at.y - PACK_MM, at.x + 2 * PACK_MM, at.y + PACK_MM};
      p.pads = {board.pads.size(), board.pads.size() + 1};
      kv_board::BoardPad pad;
      pad.number = "1";
      pad.position = at;
      pad.layers = {bottom ? kv_board::B_CU : kv_board::F_CU};
      pad.shape.shape = kv_board::BoardPadShape::Rect{800'000, 800'000};
      pad.stroke = kv_board::Stroke::dot(pad.position, 800'000);
      pad.part = i;
      board.pads.push_back(pad);
      board.parts.push_back(p);
      rows.push_back({.designators = {p.designator}, .value = "10k", .footprint = "R_0603"});
    }
  }
  BoardSource source(const ks::GeneratedSchematic* schematic = nullptr) const {
    return {.design_name = "Probe", .schematic = schematic, .board = board, .bom_rows = rows};
  }
};

BoardFixture three_parts() {
  return BoardFixture({{{10 * PACK_MM, 10 * PACK_MM}, false}, {{30 * PACK_MM, 20 * PACK_MM}, true},
                       {{45 * PACK_MM, 15 * PACK_MM}, false}});
}

const ks::GeneratedSchematic& schematic() {
  static const ks::GeneratedSchematic doc = [] {
    const auto files = ks::testing::fixture_json_files({"samples"});
    for (const auto& f : files)
      if (f.stem() == "can-node") {
        const auto b = ks::testing::build_text(ks::testing::read_text(f));
        return ks::generate_schematic(b.circuit, ks::testing::builtin(), b.design.schematic,
                                      {b.design.title, std::nullopt, false});
      }
    ADD_FAILURE() << "no can-node fixture";
    return ks::GeneratedSchematic{};
  }();
  return doc;
}

std::string message_of(const PdfBytes& r) {
  return r ? std::string("<file>") : r.error();
}

TEST(PdfEntry, EveryMessage) {
  const ks::GeneratedSchematic no_sheets;
  const BoardFixture with_parts = three_parts();
  const BoardFixture no_parts({});
  const BoardFixture top_only({{{10 * PACK_MM, 10 * PACK_MM}, false}});
  const BoardFixture no_outline({{{10 * PACK_MM, 10 * PACK_MM}, false}}, false);
  const auto options = PdfOptions::make();
  const std::string lay_out =
      "Lay out the design's board first: the assembly and fabrication drawings are drawn from it.";
  const std::string none = "There's no schematic to print: lay the design's schematic out first.";
  const std::string empty = "The schematic has no sheets to print.";
  struct Row {
    const char* what;
    PdfBytes result;
    std::string want;
  } rows[] = {
      {"board-less assembly", make_pdf_without_board(DocumentKind::Assembly, {}, options), lay_out},
      {"board-less top", make_pdf_without_board(DocumentKind::AssemblyTop, {}, options), lay_out},
      {"board-less bottom", make_pdf_without_board(DocumentKind::AssemblyBottom, {}, options),
       lay_out},
      {"board-less fabrication", make_pdf_without_board(DocumentKind::Fabrication, {}, options),
       lay_out},
      {"board-less no schematic", make_pdf_without_board(DocumentKind::Schematic, {}, options),
       none},
      {"board-less no sheets",
       make_pdf_without_board(DocumentKind::Schematic, {.schematic = &no_sheets}, options), empty},
      {"board no schematic",
       make_pdf_with_board(DocumentKind::Schematic, with_parts.source(), options), none},
      {"board no sheets",
       make_pdf_with_board(DocumentKind::Schematic, with_parts.source(&no_sheets), options), empty},
      {"no placed parts", make_pdf_with_board(DocumentKind::Assembly, no_parts.source(), options),
       "There are no placed parts on the board to draw."},
      {"no top parts", make_pdf_with_board(DocumentKind::AssemblyTop, no_parts.source(), options),
       "There are no parts on the board's top side to draw."},
      {"no bottom parts",
       make_pdf_with_board(DocumentKind::AssemblyBottom, top_only.source(), options),
       "There are no parts on the board's bottom side to draw."},
      {"fabrication passes its own on",
       make_pdf_with_board(DocumentKind::Fabrication, no_outline.source(), options),
       "The board has no outline to draw."},
      {"the pack ends on the fabrication drawing",
       make_pdf_with_board(DocumentKind::Documentation, no_outline.source(&schematic()), options),
       "The board has no outline to draw."},
  };
  for (const auto& r : rows) EXPECT_EQ(message_of(r.result), r.want) << r.what;
  const auto itself = document_with_board(DocumentKind::Documentation, with_parts.source(), options);
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.error(), "The documentation pack isn't a part of itself.");
}

// What poppler reads of a saved file: pdfinfo's Title, Subject and page count,
// and each page's text.
struct ReadBack {
  std::string info;
  std::vector<std::string> pages;
};

ReadBack read_back(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::string pdf = save_pdf(bytes, name);
  ReadBack r;
  const auto check = run_command("qpdf --check " + pdf);
  EXPECT_EQ(check.status, 0) << name << check.output;
  r.info = run_command("pdfinfo " + pdf).output;
  const auto text = run_command("pdftotext -layout " + pdf + " -").output;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t ff = text.find('\f', at);
    if (ff == std::string::npos) break;
    r.pages.push_back(text.substr(at, ff - at));
    at = ff + 1;
  }
  std::remove(pdf.c_str());
  return r;
}

bool pack_has(const std::string& text, std::string_view want) {
  return text.find(want) != std::string::npos;
}

TEST(PdfEntry, SingleDocumentsOfEveryKindAreTitledAndNumbered) {
  const BoardFixture f = three_parts();
  auto options = PdfOptions::make();
  options.set_timestamp("2024-05-01T10:00:00Z");
  struct Row {
    DocumentKind kind;
    const char* title;
    const char* subject;
  } rows[] = {
      {DocumentKind::Schematic, "Probe: Schematic", "The circuit's schematic"},
      {DocumentKind::Assembly, "Probe: Assembly drawings",
       "Where each part goes, side by side, and the placement lists"},
      {DocumentKind::AssemblyTop, "Probe: Assembly drawing, top side",
       "Where each part goes on the top side, and the side's placement list"},
      {DocumentKind::AssemblyBottom, "Probe: Assembly drawing, bottom side",
       "Where each part goes on the bottom side, and the side's placement list"},
      {DocumentKind::Fabrication, "Probe: Fabrication drawing",
       "The board's outline, drills, stackup and fabrication notes"},
      {DocumentKind::Bom, "Probe: Bill of materials", "The parts to buy and place"},
  };
  for (const auto& r : rows) {
    const auto file = make_pdf_with_board(r.kind, f.source(&schematic()), options);
    ASSERT_TRUE(file) << r.title << ": " << file.error();
    const auto back = read_back(*file, "single");
    EXPECT_TRUE(pack_has(back.info, std::string("Title:           ") + r.title + "\n")) << back.info;
    EXPECT_TRUE(pack_has(back.info, std::string("Subject:         ") + r.subject + "\n")) << back.info;
    const std::size_t n = back.pages.size();
    ASSERT_GT(n, 0u) << r.title;
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_TRUE(pack_has(back.pages[k], std::to_string(k + 1) + " of " + std::to_string(n)))
          << r.title << " page " << k + 1;
  }
  // The board-less bill of materials says what to buy only.
  const kv_circuit::Circuit circuit;
  const auto bom =
      make_pdf_without_board(DocumentKind::Bom, {.design_name = "Probe", .circuit = &circuit},
                             options);
  ASSERT_TRUE(bom) << bom.error();
  EXPECT_TRUE(pack_has(read_back(*bom, "bom").info, "Subject:         The parts to buy\n"));
}

// pikepdf's outline lines ("item N 'title' count C page P"), indented by depth.
std::vector<std::string> outline_of(const std::vector<std::uint8_t>& bytes) {
  const std::string pdf = save_pdf(bytes, "pack-outline");
  const auto r = run_command("/usr/bin/python3 " + std::string(KV_TEST_DATA_DIR) +
                             "/../pikepdf_report.py " + pdf);
  std::remove(pdf.c_str());
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < r.output.size()) {
    std::size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    std::string line = r.output.substr(at, end - at);
    at = end + 1;
    const std::size_t item = line.find("item ");
    if (item == std::string::npos) continue;
    // Drop the object number: it follows the writer's layout, not the tree.
    const std::size_t quote = line.find('\'');
    out.push_back(line.substr(0, item) + line.substr(quote));
  }
  return out;
}

TEST(DocumentationPack, AllFourDocumentsBehindTheCover) {
  const BoardFixture f = three_parts();
  auto options = PdfOptions::make();
  options.revision = "4";
  options.set_timestamp("2024-05-01T10:00:00Z");
  const auto file = make_pdf_with_board(DocumentKind::Documentation, f.source(&schematic()), options);
  ASSERT_TRUE(file) << file.error();
  const auto back = read_back(*file, "pack");
  EXPECT_TRUE(pack_has(back.info, "Title:           Probe: Documentation pack\n")) << back.info;
  EXPECT_TRUE(pack_has(back.info,
                  "Subject:         Schematic, assembly drawings, fabrication drawing and bill of "
                  "materials\n"))
      << back.info;

  // The documents' own page counts, to place them.
  std::vector<std::pair<std::string, std::size_t>> docs;
  for (auto kind : {DocumentKind::Schematic, DocumentKind::Assembly, DocumentKind::Fabrication,
                    DocumentKind::Bom}) {
    const auto d = document_with_board(kind, f.source(&schematic()), options);
    ASSERT_TRUE(d);
    docs.emplace_back(std::string(document_title(kind)), d->pages.size());
  }
  const auto sheets = schematic().sheets.size();
  ASSERT_EQ(docs[0].second, sheets);
  ASSERT_GT(sheets, 1u);
  std::size_t pages = 1;
  for (const auto& d : docs) pages += d.second;
  ASSERT_EQ(back.pages.size(), pages);

  const std::string& cover = back.pages[0];
  EXPECT_TRUE(pack_has(cover, "Revision 4 \u00b7 2024-05-01")) << cover;
  EXPECT_TRUE(pack_has(cover, "60.00 \u00d7 30.00 mm, 2 copper layers, ")) << cover;
  EXPECT_FALSE(pack_has(cover, "Not included")) << cover;
  EXPECT_TRUE(pack_has(cover, "1 of 1")) << cover;
  // Each contents row: title, sheets, pages from 1 with the cover first.
  std::size_t first = 2;
  for (const auto& [title, count] : docs) {
    const std::string span = count == 1 ? std::to_string(first)
                                        : std::to_string(first) + "\u2013" +
                                              std::to_string(first + count - 1);
    const std::size_t row = cover.find(title);
    ASSERT_NE(row, std::string::npos) << title << cover;
    const std::string line = cover.substr(row, cover.find('\n', row) - row);
    EXPECT_TRUE(pack_has(line, " " + std::to_string(count) + " ")) << line;
    EXPECT_TRUE(line.ends_with(" " + span)) << line;
    // Every document's sheets count 1 to its own page count.
    for (std::size_t k = 0; k < count; ++k)
      EXPECT_TRUE(pack_has(back.pages[first - 1 + k], std::to_string(k + 1) + " of " + std::to_string(count)))
          << title << " page " << k + 1;
    first += count;
  }

  const auto outline = outline_of(*file);
  ASSERT_GE(outline.size(), 5u);
  EXPECT_EQ(outline[0], "  'Contents' count 0 page 0");
  EXPECT_TRUE(outline[1].starts_with("  'Schematic' count ")) << outline[1];
  EXPECT_TRUE(outline[1].ends_with(" page 1")) << outline[1];
  // The schematic's own sheet bookmarks follow as children, shifted past the cover.
  for (std::size_t i = 0; i < sheets; ++i) {
    EXPECT_TRUE(outline[2 + i].starts_with("    'Sheet ")) << outline[2 + i];
    EXPECT_TRUE(outline[2 + i].ends_with(" page " + std::to_string(1 + i))) << outline[2 + i];
  }
  std::vector<std::string> tops;
  for (const auto& l : outline)
    if (l.starts_with("  '")) tops.push_back(l.substr(2, l.find('\'', 3) - 1));
  EXPECT_EQ(tops, (std::vector<std::string>{"'Contents'", "'Schematic'", "'Assembly drawings'",
                                            "'Fabrication drawing'", "'Bill of materials'"}));
}

TEST(DocumentationPack, LeftOutDocumentsAreNamed) {
  const auto options = PdfOptions::make();
  struct Row {
    const char* what;
    PdfBytes file;
    std::string line;
    std::size_t documents;
  };
  const BoardFixture parts = three_parts();
  const BoardFixture no_parts({});
  kv_circuit::Circuit one;
  one.components.push_back({.path = "r1", .designator = "R1", .part = "resistor"});
  Row rows[] = {
      {"no schematic", make_pdf_with_board(DocumentKind::Documentation, parts.source(), options),
       "Not included, for want of a source: Schematic.", 3},
      {"no placed parts",
       make_pdf_with_board(DocumentKind::Documentation, no_parts.source(&schematic()), options),
       "Not included, for want of a source: Assembly drawings.", 3},
      {"no board",
       make_pdf_without_board(DocumentKind::Documentation,
                              {.design_name = "Probe", .circuit = &one, .schematic = &schematic()},
                              options),
       "Not included, until the design has a board (or, for the schematic, a schematic): Assembly "
       "drawings, Fabrication drawing.",
       2},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(r.file) << r.what << ": " << r.file.error();
    const auto back = read_back(*r.file, "left-out");
    // pdftotext keeps a long line whole in layout mode.
    EXPECT_TRUE(pack_has(back.pages[0], r.line)) << r.what << "\n" << back.pages[0];
    EXPECT_EQ(outline_of(*r.file).size() >= r.documents + 1, true) << r.what;
  }
  const auto back = read_back(*rows[2].file, "no-board");
  EXPECT_TRUE(pack_has(back.pages[0], "1 part in the circuit \u00b7 no board yet")) << back.pages[0];
}

TEST(DocumentationPack, SummaryOfTheBoard) {
  const BoardFixture f = three_parts();
  const auto& process = f.board.process.process;
  ASSERT_TRUE(process.profile && process.process);
  const std::string house = process.profile->name + " " + process.process->name;
  EXPECT_EQ(pack_board_summary(f.source()),
            "60.00 \u00d7 30.00 mm, 2 copper layers, " + house +
                " \u00b7 3 parts (2 top, 1 bottom), 1 not populated \u00b7 3 BOM lines");
  BoardFixture bare({{{10 * PACK_MM, 10 * PACK_MM}, false}}, false);
  bare.rows.clear();
  // The plan's process names the house when there is a plan.
  const auto* generic = kv_fabs::find_profile("generic");
  ASSERT_TRUE(generic && !generic->processes.empty());
  const FabPlanFigures plan{.process = {generic, &generic->processes.front()}};
  auto source = bare.source();
  source.fab_plan = &plan;
  EXPECT_EQ(pack_board_summary(source),
            "0.00 \u00d7 0.00 mm, 2 copper layers, " + generic->name + " " +
                generic->processes.front().name + " \u00b7 1 parts (1 top, 0 bottom)");
  kv_circuit::Circuit c;
  EXPECT_EQ(pack_circuit_summary({.circuit = &c}), "0 parts in the circuit \u00b7 no board yet");
  EXPECT_EQ(pack_circuit_summary({}), "0 parts in the circuit \u00b7 no board yet");
  c.components.resize(2);
  EXPECT_EQ(pack_circuit_summary({.circuit = &c}), "2 parts in the circuit \u00b7 no board yet");
}

const TextRun* run_with(const PdfPage& page, std::string_view start) {
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<TextRun>(&op); t && t->text.starts_with(start)) return t;
  return nullptr;
}

TEST(DocumentationPack, CoverPositions) {
  const PackCover cover{"summary", "Probe", "note"};
  const std::vector<PackContentsEntry> contents{{1, DocumentKind::Schematic, 1},
                                                {2, DocumentKind::Fabrication, 5}};
  PdfTable table{{{"Document"}, {"Sheets"}, {"Pages"}},
                 {{{"Schematic", "1", "2"}}, {{"Fabrication drawing", "5", "3\u20137"}}}};
  const auto layout = layout_table(table, 150);
  double rows = layout.header_height;
  for (double h : layout.row_heights) rows += h;

  auto options = PdfOptions::make();
  struct Row {
    std::optional<std::string> revision, date;
    const char* line;
    double y0;
  } cases[] = {{std::nullopt, std::nullopt, nullptr, 50},
               {"3", std::nullopt, "Revision 3", 56},
               {std::nullopt, "2024-05-01", "2024-05-01", 56},
               {"3", "2024-05-01", "Revision 3 \u00b7 2024-05-01", 56}};
  for (const auto& c : cases) {
    options.revision = c.revision;
    options.date = c.date;
    const PdfPage page = draw_pack_cover(contents, cover, options);
    EXPECT_EQ(page.width, 297);
    EXPECT_EQ(page.height, 210);
    EXPECT_EQ(page.title, "Documentation pack");
    const auto* summary = run_with(page, "summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->at.y, c.y0);
    if (c.line) {
      const auto* line = run_with(page, c.line);
      ASSERT_TRUE(line) << c.line;
      EXPECT_EQ(line->text, c.line);
      EXPECT_EQ(line->at.y, 46);
    }
    EXPECT_TRUE(run_with(page, "3\u20137"));
    const auto* missing = run_with(page, "Not included");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text, "Not included, note: Assembly drawings.");
    EXPECT_NEAR(missing->at.y, c.y0 + 12 + rows + 8, 1e-9);
    EXPECT_NEAR(run_with(page, "Made by Korvane")->at.y, c.y0 + 12 + rows + 14, 1e-9);
  }
  // Nothing missing: the closing note takes the line's place.
  const std::vector<PackContentsEntry> all{{1, DocumentKind::Schematic, 1},
                                           {2, DocumentKind::Assembly, 1},
                                           {3, DocumentKind::Fabrication, 1}};
  const PdfPage page = draw_pack_cover(all, cover, PdfOptions::make());
  EXPECT_FALSE(run_with(page, "Not included"));
  PdfTable three{{{"Document"}, {"Sheets"}, {"Pages"}},
                 {{{"Schematic", "1", "2"}}, {{"Assembly drawings", "1", "3"}},
                  {{"Fabrication drawing", "1", "4"}}}};
  const auto l3 = layout_table(three, 150);
  double h3 = l3.header_height;
  for (double h : l3.row_heights) h3 += h;
  EXPECT_NEAR(run_with(page, "Made by Korvane")->at.y, 50 + 12 + h3 + 8, 1e-9);
}

TEST(DocumentationPack, OnePageDocumentsWithOneBookmarkHaveNoChildren) {
  PdfDocument one{.pages = {PdfPage{.width = 297, .height = 210}},
                  .outline = {{.title = "Sheet 1", .page = 0}}};
  PdfDocument five;
  for (int i = 0; i < 5; ++i) five.pages.push_back(PdfPage{.width = 210, .height = 297});
  five.outline = {{.title = "Drawing", .page = 0}, {.title = "Notes", .page = 4}};
  PackDocuments docs;
  docs.emplace_back(DocumentKind::Schematic, std::move(one));
  docs.emplace_back(DocumentKind::Fabrication, std::move(five));
  const auto file = write_documentation_pack(std::move(docs), {"s", "Probe", "note"},
                                             PdfOptions::make(), {.design_name = "Probe"});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(outline_of(*file),
            (std::vector<std::string>{"  'Contents' count 0 page 0", "  'Schematic' count 0 page 1",
                                      "  'Fabrication drawing' count 2 page 2",
                                      "    'Drawing' count 0 page 2", "    'Notes' count 0 page 6"}));
  const auto back = read_back(*file, "five");
  ASSERT_EQ(back.pages.size(), 7u);
  EXPECT_TRUE(pack_has(back.pages[0], "3\u20137")) << back.pages[0];
  EXPECT_TRUE(pack_has(back.pages[1], "1 of 1"));
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(pack_has(back.pages[2 + k], std::to_string(k + 1) + " of 5")) << k;
}

// The board tests' fixture designs built for real: every pack reads back with its
// documents in the contents, the outline and the sheet cells.
TEST(DocumentationPack, FixtureBoards) {
  struct Row {
    const char* design;
    kv_board::CircuitBundle bundle;
  } rows[] = {{"usb_led_board", kv_board::testing::usb_bundle()},
              {"can_sensor", kv_board::testing::can_bundle()}};
  auto options = PdfOptions::make();
  options.set_timestamp("2024-05-01T10:00:00Z");
  for (const auto& r : rows) {
    const auto input = kv_board::prepare_board(kv_board::testing::fixture_design(r.design), r.bundle);
    ASSERT_TRUE(input) << r.design;
    const auto board = kv_board::build_board(*input, kv_board::EmptyDrawings{});
    ASSERT_TRUE(board) << r.design << ": " << board.error();
    const BoardSource source{.design_name = r.design, .board = *board};
    const auto file = make_pdf_with_board(DocumentKind::Documentation, source, options);
    ASSERT_TRUE(file) << r.design << ": " << file.error();
    const auto back = read_back(*file, "fixture-pack");
    const std::string& cover = back.pages.at(0);
    EXPECT_TRUE(pack_has(cover, "Not included, for want of a source: Schematic")) << r.design << cover;
    std::vector<std::string> tops;
    for (const auto& l : outline_of(*file))
      if (l.starts_with("  '")) tops.push_back(l.substr(3, l.find('\'', 3) - 3));
    ASSERT_GE(tops.size(), 3u) << r.design;
    EXPECT_EQ(tops.front(), "Contents");
    EXPECT_EQ(tops.back(), "Bill of materials");
    std::size_t page = 1;
    for (std::size_t i = 1; i < tops.size(); ++i) {
      const auto kind = tops[i] == "Assembly drawings"     ? DocumentKind::Assembly
                        : tops[i] == "Fabrication drawing" ? DocumentKind::Fabrication
                                                           : DocumentKind::Bom;
      const auto d = document_with_board(kind, source, options);
      ASSERT_TRUE(d) << r.design << " " << tops[i];
      EXPECT_TRUE(pack_has(cover, tops[i])) << r.design << cover;
      for (std::size_t k = 0; k < d->pages.size(); ++k)
        EXPECT_TRUE(pack_has(back.pages.at(page + k),
                        std::to_string(k + 1) + " of " + std::to_string(d->pages.size())))
            << r.design << " " << tops[i] << " page " << k + 1;
      page += d->pages.size();
    }
    EXPECT_EQ(page, back.pages.size()) << r.design;
  }
}

}  // namespace
}  // namespace kv_pdf

#include "render_golden.hpp"

namespace kv_pdf {
namespace {

// The first page of each kind of document, drawn by poppler, against its golden
// render (looked at when it was made).
TEST(PdfEntry, EachKindOfDocumentRendersAsItsGolden) {
  const BoardFixture f = three_parts();
  auto options = PdfOptions::make();
  options.set_timestamp("2024-05-01T10:00:00Z");
  const struct {
    DocumentKind kind;
    const char* golden;
  } rows[] = {
      {DocumentKind::Schematic, "document_schematic"},
      {DocumentKind::Assembly, "document_assembly"},
      {DocumentKind::AssemblyBottom, "document_assembly_bottom"},
      {DocumentKind::Fabrication, "document_fabrication"},
      {DocumentKind::Bom, "document_bom"},
      {DocumentKind::Documentation, "document_pack"},
  };
  for (const auto& r : rows) {
    const auto file = make_pdf_with_board(r.kind, f.source(&schematic()), options);
    ASSERT_TRUE(file) << r.golden << ": " << file.error();
    testing::expect_page_like_golden(*file, 1, r.golden);
  }
}


// poppler reads the paper the size rules pick: A4 landscape for a small board, A3
// landscape for one too large for A4, for the assembly and the fabrication drawing.
TEST(PdfEntry, PopplerReadsThePaperTheRulesPick) {
  BoardFixture large({{{20 * PACK_MM, 20 * PACK_MM}, false}, {{280 * PACK_MM, 150 * PACK_MM}, false}});
  const std::vector<Point> corners{{0, 0}, {300 * PACK_MM, 0}, {300 * PACK_MM, 170 * PACK_MM}, {0, 170 * PACK_MM}};
  auto path = kv_geom::Path::from_points(corners);
  path->close();
  large.board.outline.paths = {*path};
  large.board.outline.polygons = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
  const BoardFixture small = three_parts();
  const auto options = PdfOptions::make();
  const struct {
    const BoardFixture* board;
    DocumentKind kind;
    const char* size;
  } rows[] = {
      {&small, DocumentKind::AssemblyTop, "841.89 x 595.276 pts (A4)"},
      {&small, DocumentKind::Fabrication, "841.89 x 595.276 pts (A4)"},
      {&large, DocumentKind::AssemblyTop, "1190.55 x 841.89 pts (A3)"},
      {&large, DocumentKind::Fabrication, "1190.55 x 841.89 pts (A3)"},
  };
  for (const auto& r : rows) {
    const auto file = make_pdf_with_board(r.kind, r.board->source(), options);
    ASSERT_TRUE(file) << file.error();
    const std::string pdf = save_pdf(*file, "paper");
    const auto info = run_command("pdfinfo -f 1 -l 1 " + pdf);
    std::remove(pdf.c_str());
    const std::size_t line = info.output.find("Page    1 size:");
    ASSERT_NE(line, std::string::npos) << info.output;
    const std::string size = info.output.substr(line, info.output.find('\n', line) - line);
    EXPECT_NE(size.find(r.size), std::string::npos) << document_kind_name(r.kind) << ": " << size;
  }
}

}  // namespace
}  // namespace kv_pdf
