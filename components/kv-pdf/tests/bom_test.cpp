#include "kv-pdf/bom.hpp"

#include <gtest/gtest.h>

#include "kv-pdf/frame.hpp"
#include "kv-pdf/pdf.hpp"
#include "page_walk.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

kv_circuit::Component component(std::string path, std::string designator, std::string value,
                                std::optional<std::string> lcsc = "C25804") {
  kv_circuit::Component c;
  c.path = std::move(path);
  c.designator = std::move(designator);
  c.part = "resistor-0603";
  c.value = std::move(value);
  c.footprint = "R_0603";
  c.sourcing.lcsc = std::move(lcsc);
  c.sourcing.mpn = "RC0603FR-0710KL";
  c.sourcing.manufacturer = "Yageo";
  c.sourcing.jlc = kv_library::JlcClass::basic;
  return c;
}

std::vector<std::string> bom_texts(const PdfDocument& doc) {
  std::vector<std::string> out;
  for (const auto& p : doc.pages)
    for (const auto& op : p.ops)
      if (const auto* t = std::get_if<TextRun>(&op)) out.push_back(t->text);
  return out;
}

bool has(const std::vector<std::string>& t, std::string_view want) {
  return std::find(t.begin(), t.end(), want) != t.end();
}

TEST(BomPages, MoneyFormats) {
  struct Row {
    double amount;
    const char* currency;
    unsigned decimals;
    const char* text;
  } rows[] = {{0.1, "USD", 4, "$0.1000"}, {0.3, "", 4, "$0.3000"},   {12.5, "EUR", 2, "\u20ac12.50"},
              {1, "GBP", 2, "\u00a31.00"}, {2, "usd", 2, "usd 2.00"}, {3.25, "CNY", 2, "CNY 3.25"}};
  for (const auto& r : rows) EXPECT_EQ(format_money(r.amount, r.currency, r.decimals), r.text);
}

TEST(BomPages, CircuitLinesGroupBySixTextsAndLeaveOutMechanicalAndDnp) {
  kv_circuit::Circuit circuit;
  circuit.components = {component("r10", "R10", "10k"), component("r2", "R2", "10k"),
                        component("r3", "R3", "4k7"), component("c1", "C1", "100n", std::nullopt)};
  auto dnp = component("r4", "R4", "10k");
  dnp.dnp = true;
  circuit.components.push_back(dnp);
  auto hole = component("h1", "H1", "M3");
  hole.category = kv_library::Category::mechanical;
  circuit.components.push_back(hole);
  circuit.components.push_back(component("r5", "R5", "10k"));
  kv_model::Design design;
  design.assembly.exclude = {*kv_model::parse_part_path("r5"), *kv_model::parse_part_path("r4")};
  const auto in = bom_input_from_circuit({.design = &design, .circuit = &circuit});
  ASSERT_EQ(in.lines.size(), 3u);
  EXPECT_EQ(in.lines[0].designators, (std::vector<std::string>{"R2", "R10"}));
  EXPECT_EQ(in.lines[1].value, "4k7");
  EXPECT_EQ(in.not_populated, (std::vector<std::string>{"R4"}));  // dnp wins over the exclude list
  EXPECT_EQ(in.fitted_by_hand, (std::vector<std::string>{"R5"}));
  EXPECT_TRUE(in.no_board);

  const auto doc = draw_bom_pages(in);
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(doc.pages[0].title, "Bill of materials");
  ASSERT_EQ(doc.outline.size(), 1u);
  const auto t = bom_texts(doc);
  EXPECT_TRUE(has(t, "3 lines, 4 parts to buy. Lines by JLCPCB class: 3 Basic, 0 Preferred, 0 Extended."));
  EXPECT_TRUE(has(t, "No board yet: these are the circuit's parts, none placed on a board; the placement "
                     "files come with the board."));
  EXPECT_TRUE(has(t, "No catalog prices: price and stock columns are empty until the catalog is checked."));
  EXPECT_TRUE(has(t, "Not populated (left off the BOM): R4."));
  EXPECT_TRUE(has(t, "Fitted by hand (left off the BOM): R5."));
  EXPECT_TRUE(has(t, "R2, R10"));
  // C1 sorts first by its designator.
  EXPECT_TRUE(has(t, "C1"));
}

TEST(BomPages, PricesMatchIgnoringCaseAndMixedCurrenciesGiveNoTotal) {
  BomInput in;
  in.lines = {{.designators = {"R1", "R2", "R3"}, .value = "10k", .lcsc = "c25804", .jlc_class = JlcClass::Basic},
              {.designators = {"C1"}, .value = "100n", .lcsc = "C1525", .jlc_class = JlcClass::Preferred},
              {.designators = {"U1"}, .value = "MCU", .lcsc = "C8734", .jlc_class = JlcClass::Extended},
              {.designators = {"J1"}, .value = "USB"}};
  in.prices = {{.price = 0.1, .stock = 1234567, .lcsc = "C25804", .currency = "USD",
                .checked = "2024-05-01T10:00:00Z"},
               {.price = 0.02, .stock = 999, .lcsc = "C1525", .currency = "USD", .checked = "2024-04-02"}};
  auto doc = draw_bom_pages(in);
  auto t = bom_texts(doc);
  for (const char* want : {"$0.1000", "$0.3000", "1,234,567", "999", "2024-05-01", "$0.32",
                           "Total per board"})
    EXPECT_TRUE(has(t, want)) << want;
  EXPECT_TRUE(has(t, "4 lines, 6 parts to place. Lines by JLCPCB class: 1 Basic, 1 Preferred, 1 "
                     "Extended, 1 without one."));
  EXPECT_TRUE(has(t, "Prices and stock from the catalog, checked 2024-04-02 to 2024-05-01; 2 of 4 lines "
                     "priced. Prices are estimates at the quantity ordered."));

  in.prices[1].currency = "EUR";
  in.prices[1].checked = "2024-05-01";
  doc = draw_bom_pages(in);
  t = bom_texts(doc);
  EXPECT_TRUE(has(t, "\u20ac0.0200"));
  EXPECT_FALSE(has(t, "Total per board"));
  EXPECT_TRUE(has(t, "Prices and stock from the catalog, checked 2024-05-01; 2 of 4 lines priced, in "
                     "more than one currency (no total). Prices are estimates at the quantity ordered."));
  // A check date is not cut inside a character.
  in.prices[0].checked = "2024-05-0\u00e9x";
  t = bom_texts(draw_bom_pages(in));
  EXPECT_TRUE(has(t, "2024-05-0\u00e9x"));
}

TEST(BomPages, TableTopFollowsTheNotesAndEmptyListsSaySo) {
  BomInput empty;
  empty.no_board = true;
  auto doc = draw_bom_pages(empty);
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_TRUE(has(bom_texts(doc), "No parts to buy."));
  BomInput board;
  EXPECT_TRUE(has(bom_texts(draw_bom_pages(board)), "No parts to place."));

  // Four notes: the table starts at 43.2 mm; a long list runs onto continued pages.
  BomInput many;
  many.not_populated = {"R9"};
  many.fitted_by_hand = {"J9"};
  for (int i = 0; i < 120; ++i)
    many.lines.push_back({.designators = {"R" + std::to_string(i + 10)}, .value = "1k"});
  doc = draw_bom_pages(many);
  ASSERT_GE(doc.pages.size(), 3u);
  double header_y = 0;
  for (const auto& op : doc.pages[0].ops)
    if (const auto* t = std::get_if<TextRun>(&op); t && t->text == "Designators") header_y = t->at.y;
  EXPECT_GT(header_y, 43.2);
  EXPECT_LT(header_y, 43.2 + 4);
  for (std::size_t i = 1; i < doc.pages.size(); ++i)
    EXPECT_TRUE(has(bom_texts(PdfDocument{{doc.pages[i]}, {}, ""}), "Bill of materials (continued)"));
  for (const auto& p : doc.pages) EXPECT_TRUE(::kv_pdf::testing::frame_faults(p).empty());

  auto pages = frame_pages(doc.pages, {.design_name = "BOM"}, doc.pages.size());
  const auto file = write_pdf_document(pages, doc.outline, {.title = "Bill of materials"});
  ASSERT_TRUE(file);
  const auto path = ::kv_pdf::testing::save_pdf(*file, "bom");
  const auto check = ::kv_pdf::testing::run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  const auto text = ::kv_pdf::testing::run_command("pdftotext -layout " + path + " -");
  for (const char* want : {"Bill of materials (continued)", "R129", "1 of"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want;
}

TEST(BomPages, BoardLinesKeepThePackageLinesAndTakeTheListedValue) {
  kv_board::BuiltBoard board;
  auto part = [&](std::string id, std::string d, bool placed) {
    kv_board::BoardPart p;
    p.id = std::move(id);
    p.designator = std::move(d);
    p.value = "47k";
    p.placed = placed;
    board.parts.push_back(p);
  };
  part("r1", "R1", true);
  part("r2", "R2", true);
  board.parts.back().do_not_place = true;
  part("r7", "R7", false);
  part("r3", "", false);
  const std::vector<kv_fab::BomLine> rows = {
      {.designators = {"R1"}, .value = "10k", .footprint = "R_0603", .lcsc = "C1"},
      {.designators = {}, .value = "loose", .footprint = "X"}};
  const BoardSource source{.board = board, .bom_rows = rows};
  const auto in = bom_input_from_board(source);
  ASSERT_EQ(in.lines.size(), 2u);
  EXPECT_EQ(in.lines[0].value, "47k");
  EXPECT_EQ(in.lines[0].package, "R_0603");
  EXPECT_EQ(in.lines[1].value, "loose");
  EXPECT_EQ(in.not_populated, (std::vector<std::string>{"R2"}));
  EXPECT_EQ(in.not_placed, (std::vector<std::string>{"R7", "r3"}));
  EXPECT_FALSE(in.no_board);
  const auto t = bom_texts(bom_from_board(source));
  EXPECT_TRUE(has(t, "Not placed on the board yet (not in the BOM): R7, r3."));
}

}  // namespace
}  // namespace kv_pdf
