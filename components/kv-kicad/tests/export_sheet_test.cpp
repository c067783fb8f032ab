// The sheet writer's conventions, its builders and a small hand-drawn sheet
// written whole against a golden text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "export_sheet_fixture.hpp"
#include "kv-kicad/export/sheet.hpp"
#include "kv-kicad/uuid.hpp"

namespace {

namespace fs = std::filesystem;
namespace ks = kv_schematic;
using namespace kv_kicad;
using namespace kv_kicad::testing;

std::string golden_text(const std::string& name, const std::string& text) {
  const auto path = fs::path(KV_TEST_DATA_DIR) / "export" / name;
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return text;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(UuidNameTest, PartsAreEscapedSoJoinedNamesNeverCollide) {
  EXPECT_EQ(uuid_name({"symbol", "r1"}), "symbol/r1");
  EXPECT_EQ(uuid_name({"pin", "x/U1", "3"}), "pin/x%2FU1/3");
  EXPECT_EQ(uuid_name({"pin", "x", "U1/3"}), "pin/x/U1%2F3");
  EXPECT_EQ(uuid_name({"named", "a%2Fb"}), "named/a%252Fb");
  EXPECT_NE(uuid_name({"named", "a%2Fb"}), uuid_name({"named", "a/b"}));
  EXPECT_EQ(uuid_name({}), "");
  // Pins of a part "x/U1" and of a part "x" no longer share a uuid.
  EXPECT_NE(pin_uuids({"3"}, "x/U1", 7)[0].second, pin_uuids({"U1/3"}, "x", 7)[0].second);
  EXPECT_EQ(pin_uuids({"3"}, "U1", 7)[0].second, stable_uuid(7, "pin/U1/3"));
}

TEST(SheetNumbersTest, RoundedHalfAwayFromZeroThenPrinted) {
  struct Row {
    double value, origin;
    const char* printed;
  };
  const Row rows[] = {
      {1.00005, 0, "1.0001"},  // 10000.500000000002 after the multiplication
      {-1.00005, 0, "-1.0001"}, {1.23456, 0, "1.2346"}, {-1.23456, 0, "-1.2346"},
      {9.99996, 10, "0"},       {10.00004, 10, "0"},    {25.4, 0, "25.4"},
      {101.6, 50.8, "50.8"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(format_sexpr_number(sheet_coord(r.value, r.origin), 4), r.printed)
        << r.value << " - " << r.origin;
  }
  EXPECT_FALSE(std::signbit(sheet_coord(9.99996, 10)));
}

TEST(SheetNumbersTest, PaperNames) {
  EXPECT_EQ(kicad_paper_name(kv_model::Sheet::a4), "A4");
  EXPECT_EQ(kicad_paper_name(kv_model::Sheet::a3), "A3");
  EXPECT_EQ(kicad_paper_name(kv_model::Sheet::a2), "A2");
  EXPECT_EQ(kicad_paper_name(kv_model::Sheet::letter), "USLetter");
  EXPECT_EQ(kicad_paper_name(kv_model::Sheet::tabloid), "USLedger");
}

TEST(SheetTextTest, CentredTextsGetNoJustifyWordKicadRefuses) {
  EXPECT_EQ(justify_words("left", "bottom"), (std::vector<std::string>{"left", "bottom"}));
  EXPECT_EQ(justify_words("center", "bottom"), (std::vector<std::string>{"bottom"}));
  EXPECT_EQ(justify_words("right", "bottom"), (std::vector<std::string>{"right", "bottom"}));
  EXPECT_EQ(justify_words("center", "center"), (std::vector<std::string>{}));
}

TEST(SymbolFrameTest, SheetPointsTurnBackIntoTheSymbol) {
  struct Row {
    ks::MmPoint p, at;
    std::uint32_t q;
    bool mirror;
    KicadPoint want;
  };
  const Row rows[] = {
      {{12, 7}, {10, 10}, 1, false, {3, -2}},  {{11, 18}, {10, 20}, 0, false, {1, 2}},
      {{11, 18}, {10, 20}, 1, false, {2, -1}}, {{11, 18}, {10, 20}, 5, false, {2, -1}},
      {{11, 18}, {10, 20}, 0, true, {-1, 2}},  {{12, 7}, {10, 5}, 0, false, {2, -2}},
      {{12, 7}, {10, 5}, 1, false, {-2, -2}},  {{10, 20}, {10, 20}, 3, true, {0, 0}},
  };
  for (const Row& r : rows) {
    const KicadPoint got = to_symbol_frame(r.p, r.at, r.q, r.mirror);
    EXPECT_EQ(got, r.want) << r.p.x << "," << r.p.y << " q " << r.q << " m " << r.mirror;
    EXPECT_FALSE(std::signbit(got.x) && got.x == 0);
    EXPECT_FALSE(std::signbit(got.y) && got.y == 0);
  }
}

ks::SchematicText text_at(double x, double y, ks::TextAnchor anchor, std::uint32_t rotate = 0,
                          double size = 1.27) {
  ks::SchematicText t;
  t.text = "R1";
  t.at = {x, y};
  t.size = size;
  t.anchor = anchor;
  t.rotate = rotate;
  return t;
}

TEST(SymbolFrameTest, TextsTakeTheirMiddleAndJustification) {
  using A = ks::TextAnchor;
  const auto start = place_text_in_symbol(text_at(5, 5, A::start), {5, 5}, 0, false);
  EXPECT_EQ(start.at, (KicadPoint{0, 0.4572}));
  EXPECT_EQ(start.angle, 0);
  EXPECT_EQ(start.justify, "left");
  EXPECT_EQ(place_text_in_symbol(text_at(5, 5, A::start), {5, 5}, 0, true).justify, "right");
  EXPECT_EQ(place_text_in_symbol(text_at(5, 5, A::end), {5, 5}, 0, false).justify, "right");
  const auto up = place_text_in_symbol(text_at(5, 5, A::start, 90), {5, 5}, 0, false);
  EXPECT_EQ(up.angle, 90);
  EXPECT_EQ(up.justify, "left");
  EXPECT_EQ(place_text_in_symbol(text_at(5, 5, A::middle), {5, 5}, 0, false).justify, std::nullopt);
}

TEST(SymbolFieldTest, FieldsMoveToTheirMiddleAndReadAlongTheTurnedSymbol) {
  using A = ks::TextAnchor;
  const FieldPlacement plain = place_symbol_field(text_at(0, 0, A::start), 0, false);
  EXPECT_DOUBLE_EQ(plain.y, -0.4572);
  EXPECT_EQ(plain.x, 0);
  EXPECT_EQ(plain.angle, 0);
  EXPECT_EQ(plain.justify, "left");
  EXPECT_EQ(place_symbol_field(text_at(0, 0, A::start), 0, true).justify, "right");
  EXPECT_EQ(place_symbol_field(text_at(0, 0, A::end), 0, false).justify, "right");
  EXPECT_EQ(place_symbol_field(text_at(0, 0, A::middle), 0, false).justify, std::nullopt);
  const FieldPlacement turned = place_symbol_field(text_at(0, 0, A::start), 1, false);
  EXPECT_EQ(turned.angle, 90);
  EXPECT_EQ(turned.justify, "right");  // reads down the sheet
}

TEST(SheetElementTest, GlobalLabelAngleJustificationAndItsHiddenReferences) {
  const std::string left = global_label_node("SDA", "input", 1, 2, 0, "u").to_text();
  EXPECT_NE(left.find("(at 1 2 180)"), std::string::npos) << left;
  EXPECT_NE(left.find("(justify right)"), std::string::npos) << left;
  const std::string up = global_label_node("SDA", "passive", 1, 2, 2, "u").to_text();
  EXPECT_NE(up.find("(at 1 2 90)"), std::string::npos) << up;
  EXPECT_NE(up.find("(justify left)"), std::string::npos) << up;
  auto tree = parse_sexpr(up);
  ASSERT_TRUE(tree.has_value());
  const Sexpr* refs = nullptr;
  for (const Sexpr& c : tree->args()) {
    if (c.head() == "property") refs = &c;
  }
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->child("at")->to_text(), "(at 1 2 90)\n");
  EXPECT_TRUE(refs->flag("hide"));
}

TEST(SheetDocumentTest, HeaderTitleBlockAndLibrarySymbolsInNameOrder) {
  KicadExportContext context{"demo", "Demo", std::nullopt, 1, {}};
  std::map<std::string, KicadSymbol, std::less<>> symbols;
  symbols["a"].name = "a";
  symbols["b"].name = "b";
  const std::string plain =
      kicad_sch_document("u", "A4", context, symbols, {"b", "a", "zz"}, {}).to_text();
  auto tree = parse_sexpr(plain);
  ASSERT_TRUE(tree.has_value());
  std::vector<std::string> heads;
  for (const Sexpr& c : tree->args()) heads.emplace_back(c.head());
  EXPECT_EQ(heads,
            (std::vector<std::string>{"version", "generator", "generator_version", "uuid", "paper",
                                      "title_block", "lib_symbols", "embedded_fonts"}));
  EXPECT_EQ(tree->child("version")->to_text(), "(version 20260306)\n");
  EXPECT_EQ(tree->child("title_block")->args().size(), 2u);
  const Sexpr* lib = tree->child("lib_symbols");
  ASSERT_EQ(lib->args().size(), 2u);  // zz isn't held
  EXPECT_EQ(lib->args()[0].args()[0].text, "demo:a");
  EXPECT_EQ(lib->args()[1].args()[0].text, "demo:b");
  context.date = "2026-12-20";
  auto dated = parse_sexpr(kicad_sch_document("u", "A4", context, symbols, {}, {}).to_text());
  const auto block = dated->child("title_block")->args();
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(block[1].head(), "date");
  EXPECT_EQ(block[2].to_text(), "(comment 1 \"Exported from Korvane\")\n");
}

TEST(SmallSheetTest, GoldenAndItsRules) {
  std::vector<KicadNote> notes;
  const KicadSheetSet set =
      write_kicad_sheet(small_sheet(), small_symbols(), small_context(), notes);
  ASSERT_EQ(set.documents.size(), 1u);
  EXPECT_EQ(set.documents[0].file, "demo.kicad_sch");
  const std::string text = set.documents[0].document.to_text();
  EXPECT_EQ(text, golden_text("small.kicad_sch", text));
  EXPECT_EQ(schematic_keyword_fault(set.documents[0].document), "");

  // The turned resistor shares the library symbol; the flag symbol comes first.
  std::vector<std::string> names;
  for (const KicadSymbol& s : set.symbols) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"GND", "PWR_FLAG", "R_0603", "VCC"}));
  EXPECT_NE(text.find("(justify bottom)"), std::string::npos);  // the centred caption
  EXPECT_EQ(text.find("center"), std::string::npos);
  EXPECT_NE(text.find("\"#FLG001\""), std::string::npos);
  EXPECT_NE(text.find("\"#PWR002\""), std::string::npos);
  EXPECT_LT(text.find("(sheet_instances"), text.rfind("(embedded_fonts no)"));
  EXPECT_GT(text.find("(sheet_instances"), text.rfind("(symbol"));
  EXPECT_EQ(set.sheets, (std::vector<std::pair<std::string, std::string>>{
                            {stable_uuid(0x4ecd3bfcd70e300bULL, "sheet/root"), "Root"}}));
  EXPECT_EQ(set.sheets[0].first, "a2f87f97-b65e-4d84-93ac-b66b2842cc9d");
  ASSERT_TRUE(set.part_paths.contains("top/r1"));
  EXPECT_EQ(set.part_paths.at("top/r1").path,
            "/" + stable_uuid(0x4ecd3bfcd70e300bULL, "symbol/top%2Fr1"));
  EXPECT_EQ(set.part_paths.at("top/r1").net_prefix, "/");

  std::vector<std::string> texts;
  for (const KicadNote& n : notes) texts.push_back(n.text);
  EXPECT_EQ(
      texts,
      (std::vector<std::string>{
          "1 pin the circuit leaves unconnected has no-connect flags, as KiCad's ERC wants",
          "1 net the schematic draws with wires alone has a global label, so KiCad names it as "
          "Korvane does",
          "GND, VCC that no power output drives in the schematic have a PWR_FLAG, as KiCad's ERC "
          "wants",
          "the schematic's U1 aren't in the circuit, so they were left out"}));
}

TEST(SmallSheetTest, AnOutputOnASupplyNetMakesItsPortAPassiveLabel) {
  ks::GeneratedSchematic g = small_sheet();
  g.symbols[0].pins[0].type = kv_library::ElectricalType::output;
  std::vector<KicadNote> notes;
  const KicadSheetSet set = write_kicad_sheet(g, small_symbols(), small_context(), notes);
  const std::string text = set.documents[0].document.to_text();
  EXPECT_NE(text.find("(global_label \"VCC\"\n\t\t(shape passive)"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"flag/VCC\""), std::string::npos);
  std::vector<std::string> names;
  for (const KicadSymbol& s : set.symbols) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"GND", "PWR_FLAG", "R_0603", "R_0603_2"}))
      << "an output pin draws another library symbol";
}

TEST(RootSheetTest, BlocksFourToARowWithPagesFromTwo) {
  ks::GeneratedSchematic g;
  g.paper = kv_model::Sheet::tabloid;
  for (std::uint32_t n = 1; n <= 5; ++n) {
    ks::SchematicSheet s;
    s.number = n;
    g.sheets.push_back(s);
  }
  std::vector<KicadNote> notes;
  KicadExportContext context = small_context();
  const KicadSheetSet set = write_kicad_sheet(g, {}, context, notes);
  ASSERT_EQ(set.documents.size(), 6u);
  EXPECT_EQ(set.documents[0].file, "demo.kicad_sch");
  EXPECT_EQ(set.documents[5].file, "demo-5.kicad_sch");
  for (const SheetDocument& d : set.documents) {
    EXPECT_EQ(d.document.child("paper")->to_text(), "(paper \"USLedger\")\n") << d.file;
    EXPECT_EQ(d.document.child("sheet_instances") != nullptr, d.file == "demo.kicad_sch") << d.file;
  }
  std::vector<std::string> at, pages;
  for (const Sexpr& block : set.documents[0].document.args()) {
    if (block.head() != "sheet") continue;
    at.push_back(block.child("at")->to_text());
    pages.push_back(
        block.child("instances")->args()[0].child("path")->child("page")->args()[0].text);
  }
  EXPECT_EQ(at,
            (std::vector<std::string>{"(at 25.4 38.1)\n", "(at 88.9 38.1)\n", "(at 152.4 38.1)\n",
                                      "(at 215.9 38.1)\n", "(at 25.4 76.2)\n"}));
  EXPECT_EQ(pages, (std::vector<std::string>{"2", "3", "4", "5", "6"}));
  EXPECT_EQ(set.sheets.size(), 6u);
  EXPECT_EQ(set.sheets[3].second, "Sheet3");
  EXPECT_TRUE(notes.empty());

  g.sheets.resize(3);
  const KicadSheetSet three = write_kicad_sheet(g, {}, context, notes);
  const std::string root = three.documents[0].document.to_text();
  EXPECT_EQ(root, golden_text("root_three.kicad_sch", root));
  EXPECT_EQ(schematic_keyword_fault(three.documents[0].document), "");
}

TEST(RootSheetTest, NoSheetStillGivesARootDocument) {
  std::vector<KicadNote> notes;
  const KicadSheetSet set = write_kicad_sheet({}, {}, small_context(), notes);
  ASSERT_EQ(set.documents.size(), 1u);
  const auto args = set.documents[0].document.args();
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[args.size() - 3].to_text(), "(lib_symbols)\n");
  EXPECT_EQ(args[args.size() - 2].head(), "sheet_instances");
  EXPECT_EQ(args.back().to_text(), "(embedded_fonts no)\n");
}

// The top-level (symbol ...) instances of a document.
std::vector<const Sexpr*> instances_of(const Sexpr& document) {
  std::vector<const Sexpr*> out;
  for (const Sexpr& c : document.args()) {
    if (c.head() == "symbol") out.push_back(&c);
  }
  return out;
}

TEST(PartSymbolTest, PinRunsMirrorAndWhereEachFieldGoes) {
  ks::GeneratedSchematic g = small_sheet();
  g.labels.clear();
  g.symbols[0].pins = {
      pin("a", "1", {30, 36.19}, {30, 37.46}, ks::SheetDirection::up, std::nullopt),
      pin("b", "1", {30, 36.19}, {30, 37.46}, ks::SheetDirection::up, std::nullopt),
      pin("c", "2", {30, 43.81}, {30, 42.54}, ks::SheetDirection::down, std::nullopt)};
  g.symbols[1].pins = {
      pin("d", "1", {46.19, 40}, {47.46, 40}, ks::SheetDirection::left, std::nullopt),
      pin("e", "2", {53.81, 40}, {52.54, 40}, ks::SheetDirection::right, std::nullopt),
      pin("f", "1", {46.19, 40}, {47.46, 40}, ks::SheetDirection::left, std::nullopt)};
  g.symbols[1].mirror = true;
  std::vector<KicadNote> notes;
  const KicadSheetSet set = write_kicad_sheet(g, small_symbols(), small_context(), notes);
  const auto symbols = instances_of(set.documents[0].document);
  ASSERT_EQ(symbols.size(), 2u);
  auto pins = [](const Sexpr& s) {
    std::vector<std::string> out;
    for (const Sexpr& c : s.args()) {
      if (c.head() == "pin") out.push_back(c.args()[0].text);
    }
    return out;
  };
  EXPECT_EQ(pins(*symbols[0]), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(pins(*symbols[1]), (std::vector<std::string>{"1", "2", "1"}));
  EXPECT_EQ(symbols[0]->child("mirror"), nullptr);
  ASSERT_GE(symbols[1]->args().size(), 3u);
  EXPECT_EQ(symbols[1]->args()[1].head(), "at");
  EXPECT_EQ(symbols[1]->args()[2].to_text(), "(mirror y)\n");

  std::vector<std::string> instance_fields;
  for (const Sexpr& c : symbols[0]->args()) {
    if (c.head() == "property") instance_fields.push_back(c.args()[0].text);
  }
  EXPECT_EQ(instance_fields, (std::vector<std::string>{"Reference", "Value", "Footprint",
                                                       "Datasheet", "Description", "MPN"}));
  for (const KicadSymbol& lib : set.symbols) {
    if (!lib.name.starts_with("R_0603")) continue;
    std::vector<std::string> names;
    for (const KicadProperty& p : lib.properties) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Reference", "Value", "Footprint", "Datasheet",
                                               "Description"}));
  }
}

TEST(PowerSymbolTest, ReferencesCountPastThreeDigits) {
  ks::GeneratedSchematic g;
  ks::SchematicSheet sheet;
  sheet.number = 1;
  g.sheets.push_back(sheet);
  for (int i = 0; i < 1000; ++i) {
    ks::SchematicLabel port;
    port.kind = ks::LabelKind::power;
    port.net = port.text = "VCC";
    port.at = {double(i) * 2.54, 0};
    port.sheet = 1;
    g.labels.push_back(port);
  }
  std::vector<KicadNote> notes;
  const KicadSheetSet set = write_kicad_sheet(g, {}, small_context(), notes);
  const std::string text = set.documents[0].document.to_text();
  EXPECT_NE(text.find("(reference \"#PWR001\")"), std::string::npos);
  EXPECT_NE(text.find("(reference \"#PWR1000\")"), std::string::npos);
  EXPECT_NE(text.find("(reference \"#FLG001\")"), std::string::npos);
  EXPECT_EQ(text.find("(reference \"#FLG002\")"), std::string::npos);
  EXPECT_EQ(set.symbols.size(), 2u);  // PWR_FLAG and the one VCC drawing
}

}  // namespace
