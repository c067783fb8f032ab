#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-kicad/import/names.hpp"
#include "kv-model/ids.hpp"

namespace kv_kicad {
namespace {

using ImportNamesTexts = std::vector<std::string>;

TEST(ImportNames, CleanNetName) {
  struct Row {
    std::string kicad, design;
  };
  const std::string seventy(70, 'a');
  const Row rows[] = {
      {"", "N84222325"},
      {"/CLK", "/CLK"},
      {"+3V3", "+3V3"},
      {"CLK{slash}A", "CLK/A"},
      {"A{space}B", "A_B"},
      {"X{lt}1", "X1"},
      {"~{RESET}", "~RESET"},
      {"V_{CC}", "V_CC"},
      {"{slash}", "/"},
      {"_{slash}", "_slash"},
      {"{foo}", "foo"},
      {"{a{slash}", "a/"},
      {"{}", "N" + name_hash("{}")},
      {"()", "N" + name_hash("()")},
      {"Net-(R1-Pad2)", "Net-R1-Pad2"},
      {"A#B$C%D&E*F,G:H;I=J?K@L\\M^N|O", "A_B_C_D_E_F_G_H_I_J_K_L_M_N_O"},
      {"\u00b5A\u00e9", "_A_"},
      {"{tab}{return}{dollar}", "___"},
      {seventy, std::string(55, 'a') + "_" + name_hash(seventy)},
      {std::string(64, 'b'), std::string(64, 'b')},
  };
  for (const Row& row : rows) {
    const std::string name = clean_net_name(row.kicad);
    EXPECT_EQ(name, row.design) << row.kicad;
    EXPECT_TRUE(kv_model::check_net_name(name)) << row.kicad << " -> " << name;
  }
  EXPECT_NE(clean_net_name(seventy + "x"), clean_net_name(seventy + "y"));
  EXPECT_EQ(clean_net_name(seventy + "x").size(), 64u);
}

TEST(ImportNames, NetNameMap) {
  NetNameMap map;
  EXPECT_EQ(map.design_name("A B"), "A_B");
  EXPECT_EQ(map.design_name("A_B"), "A_B_2");
  EXPECT_EQ(map.design_name("A{space}B"), "A_B_3");
  EXPECT_EQ(map.design_name("A B"), "A_B");
  EXPECT_EQ(map.design_name("GND"), "GND");
  const std::string long_name(64, 'c');
  EXPECT_EQ(map.design_name(long_name), long_name);
  EXPECT_EQ(map.design_name(long_name + "{}"), std::string(56, 'c') + "_2");
  EXPECT_EQ(map.changed_names(), (std::vector<std::pair<std::string, std::string>>{
                                     {"A B", "A_B"},
                                     {"A_B", "A_B_2"},
                                     {"A{space}B", "A_B_3"},
                                     {long_name + "{}", std::string(56, 'c') + "_2"}}));
}

TEST(ImportNames, IdsAndPaths) {
  struct Row {
    std::string name, prefix, id;
  };
  for (const Row& row :
       {Row{"R1", "p_", "r1"}, Row{"U$3", "p_", "u_3"}, Row{"3V3_REG", "p_", "p_3v3_reg"},
        Row{"USB 2.0", "class_", "usb_2_0"}, Row{"Default", "class_", "default"},
        Row{"2-layer", "class_", "class_2_layer"}, Row{"#", "p_", "p"}, Row{"", "class_", "class"},
        Row{"\u03a9x", "p_", "x"}, Row{std::string(35, 'a') + "_b", "p_", std::string(35, 'a')},
        Row{std::string(50, 'z'), "p_", std::string(36, 'z')}}) {
    EXPECT_EQ(id_from_kicad_name(row.name, row.prefix), row.id) << row.name;
  }
  std::set<std::string, std::less<>> taken;
  EXPECT_EQ(unique_name("p", taken), "p");
  EXPECT_EQ(unique_name("p", taken), "p_2");
  EXPECT_EQ(unique_name("p", taken), "p_3");
  const std::string long_id(40, 'q');
  EXPECT_EQ(unique_name(long_id, taken), long_id);
  EXPECT_EQ(unique_name(long_id, taken), long_id + "_2");  // no upper bound

  // Written library symbols: an equal symbol reuses its name, a different one
  // of the same base takes the next free suffix, and the walk is by name.
  LibrarySymbolNames symbols;
  EXPECT_EQ(symbols.name_for("R_2", "other"), "R_2");
  EXPECT_EQ(symbols.name_for("R", "first"), "R");
  EXPECT_EQ(symbols.name_for("R", "second"), "R_3");
  EXPECT_EQ(symbols.name_for("R", "first"), "R");
  EXPECT_EQ(symbols.name_for("C", "first"), "C");  // same text, other base
  EXPECT_EQ(symbols.name_for("R", "second"), "R_3");
  std::vector<std::string> walked;
  for (const auto& [name, definition] : symbols.symbols()) walked.push_back(name + "=" + definition);
  EXPECT_EQ(walked, (std::vector<std::string>{"C=first", "R=first", "R_2=other", "R_3=second"}));

  EXPECT_EQ(library_part_path("kicad:Device R"), "parts/kicad-Device-R.json");
  EXPECT_EQ(library_part_path("a+b.c_d-e"), "parts/a+b.c_d-e.json");
  for (auto [text, max, piece] :
       {std::tuple{"Device", 24, "device"}, std::tuple{"C_0603+", 39, "c_0603plus"},
        std::tuple{"--x  y..", 39, "x_y"}, std::tuple{"***", 10, "part"},
        std::tuple{"abcdef_", 6, "abcdef"}, std::tuple{"abcde_f", 6, "abcde"},
        std::tuple{"R\u00e9s", 39, "r_s"}}) {
    EXPECT_EQ(id_piece(text, static_cast<std::size_t>(max)), piece) << text;
  }
}

// The stacked pin numbers of the symbol import, the netlist reader and the
// net naming are one expansion; these rows hold for all of them.
TEST(ImportNames, StackedPinNumbers) {
  struct Row {
    std::string text;
    ImportNamesTexts numbers;
  };
  ImportNamesTexts thousand;
  for (int i = 1; i <= 1000; ++i) thousand.push_back(std::to_string(i));
  const Row rows[] = {
      {"[1,3,5-7]", {"1", "3", "5", "6", "7"}},
      {"[1,2,5-7]", {"1", "2", "5", "6", "7"}},
      {"[A1, A2]", {"A1", "A2"}},
      {"[02-04]", {"2", "3", "4"}},
      {"[7-5]", {"7-5"}},
      {"12", {"12"}},
      {"[ 3 , , 4 ]", {"3", "4"}},
      {"[A1-A3]", {"A1-A3"}},
      {"[1-1000]", thousand},
      {"[1-1001]", {"1-1001"}},
      {"[+2-3]", {"2", "3"}},
      {"[-5]", {"-5"}},
      {"[4294967295-4294967295]", {"4294967295"}},
      {"[4294967296-4294967297]", {"4294967296-4294967297"}},
      {"[]", {}},
      {"[", {"["}},
      {"]", {"]"}},
      {"[5 - 6]", {"5", "6"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(split_stacked_pin_numbers(row.text), row.numbers) << row.text;

  // The whole text is bounded: 1,000 numbers at most, else it is one number.
  EXPECT_EQ(split_stacked_pin_numbers("[1-500,501-1000]").size(), 1000u);
  EXPECT_EQ(split_stacked_pin_numbers("[1-500,501-1000,1001]"), ImportNamesTexts{"[1-500,501-1000,1001]"});
  std::string huge = "[";
  for (int i = 0; i < 200000; ++i) huge += "1-999,";
  huge += "]";
  EXPECT_EQ(split_stacked_pin_numbers(huge), ImportNamesTexts{huge});
  EXPECT_EQ(number_texts(8, 11), (ImportNamesTexts{"8", "9", "10", "11"}));
  EXPECT_EQ(number_texts(5, 5), ImportNamesTexts{"5"});
  EXPECT_TRUE(number_texts(6, 5).empty());
}

TEST(ImportNames, CharacterRules) {
  auto safe = [](std::string_view t) {
    std::string out = ">";
    push_safe_name(out, t);
    return out;
  };
  EXPECT_EQ(safe("My Lib:R/C 0603"), ">My_Lib_R_C_0603");
  EXPECT_EQ(safe("a|b?c"), ">a_b_c");
  EXPECT_EQ(safe("a\"b*c<d>e\\f"), ">a_b_c_d_e_f");
  EXPECT_EQ(safe("x\u00a0y\u3000z\u0085w\u2028v\u205fu\u1680t\u200a"), ">x_y_z_w_v_u_t_");
  EXPECT_EQ(safe("\u00e9\u00b5\u200b"),
            ">\u00e9\u00b5\u200b");  // a zero-width space is no white space
  auto dashed = [](std::string_view t) {
    std::string out;
    push_dashed_name(out, t);
    return out;
  };
  EXPECT_EQ(dashed("kicad:Device:R_US"), "kicad-Device-R_US");
  EXPECT_EQ(dashed("R\u00e9sistance 1k+"), "R-sistance-1k+");
  auto id = [](std::string_view t) {
    std::string out;
    push_id_chars(out, t);
    return out;
  };
  EXPECT_EQ(id("Power 3V3"), "power_3v3");
  EXPECT_EQ(id("\u03a9"), "_");
  auto digits = [](std::string_view t) {
    std::string out;
    push_digit_pattern(out, t);
    return out;
  };
  EXPECT_EQ(digits("R_0603_1608Metric"), "R_####_####Metric");
  EXPECT_EQ(digits("SOT-23-5"), "SOT-##-#");
}

TEST(ImportNames, ChoicesAndLookups) {
  EXPECT_EQ(preferred_net_name(ImportNamesTexts{"Net-(R1-Pad2)", "VCC", "AVCC"}), "AVCC");
  EXPECT_EQ(preferred_net_name(ImportNamesTexts{"Net-(R1-Pad2)", "Net-(C3-Pad1)"}), "Net-(C3-Pad1)");
  EXPECT_EQ(preferred_net_name(ImportNamesTexts{"VCC", "Net-(R1-Pad2)"}), "VCC");
  EXPECT_EQ(preferred_net_name(ImportNamesTexts{"X"}), "X");

  std::map<std::uint64_t, std::vector<int>> groups{
      {3, {1, 2}}, {7, {1, 2, 3, 4, 5}}, {9, {1, 2, 3, 4, 5}}};
  EXPECT_EQ(largest_net_group(groups)->first, 7u);

  const PinNetSet a{{"U1", "4"}, {"R1", "1"}}, b{{"R2", "1"}}, c{{"U1", "4"}};
  std::vector<PinNetSet> nets{a, b, c};
  std::map<PinNetKey, std::size_t> index;
  index_pins_by_net(nets, index);
  EXPECT_EQ(index.at({"U1", "4"}), 2u);
  EXPECT_EQ(index.at({"R1", "1"}), 0u);
}

TEST(ImportNames, PadSignature) {
  using kv_library::Layer;
  auto pad = [](double x, std::vector<Layer> layers) {
    kv_library::Pad p;
    p.number = "1";
    p.type = kv_library::PadType::smd;
    p.shape = kv_library::PadShape::oval;
    p.at = {x, 0};
    p.size = {0.6, 1.2};
    p.layers = std::move(layers);
    return p;
  };
  const std::vector<kv_library::Pad> a{pad(-0.95, {Layer::f_cu, Layer::f_mask, Layer::f_paste})};
  const std::vector<kv_library::Pad> b{pad(-0.95, {Layer::f_paste, Layer::f_cu, Layer::f_mask})};
  const std::vector<kv_library::Pad> near{
      pad(-0.9504, {Layer::f_cu, Layer::f_mask, Layer::f_paste})};
  const std::vector<kv_library::Pad> moved{
      pad(-0.951, {Layer::f_cu, Layer::f_mask, Layer::f_paste})};
  EXPECT_EQ(pad_signature(a), pad_signature(b));
  EXPECT_EQ(pad_signature(a), pad_signature(near));
  EXPECT_NE(pad_signature(a), pad_signature(moved));
  auto drilled = a;
  drilled[0].drill = kv_library::Drill{0.8, std::nullopt, std::nullopt};
  EXPECT_NE(pad_signature(a), pad_signature(drilled));
  auto turned = a;
  turned[0].rotation = 90;
  EXPECT_NE(pad_signature(a), pad_signature(turned));
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(ImportNames, SmallTextsAndTables) {
  const PinNetSet members{{"R1", "2"}, {"C1", "1"}};
  EXPECT_EQ(pin_dot_texts(members), (ImportNamesTexts{"C1.1", "R1.2"}));
  EXPECT_EQ(join_slash_path("", ImportNamesTexts{"a", "b"}), "/a/b");
  EXPECT_EQ(join_slash_path("x", ImportNamesTexts{}), "x");
  std::map<PinNetKey, std::string> by_name;
  index_pins_by_net_name({{"A", {{"U1", "4"}}}, {"B", {{"U1", "4"}, {"R1", "1"}}}}, by_name);
  EXPECT_EQ(by_name.at({"U1", "4"}), "B");
  add_net_pins({{"U1", "4"}}, "C", by_name);
  EXPECT_EQ(by_name.at({"U1", "4"}), "C");
  const std::map<PinNetKey, std::size_t> index{{{"U1", "4"}, 2}};
  const std::vector<PinNetKey> rows{{"U1", "4"}, {"U1", "5"}};
  EXPECT_EQ(net_of_pin(rows, index), (std::vector<std::optional<std::size_t>>{2, std::nullopt}));
  EXPECT_EQ(net_of_pin(rows, {}),
            (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt}));
  const std::vector<std::vector<std::string>> entries{{"a", "b"}, {"b"}};
  const auto names = index_by_names(entries);
  EXPECT_EQ(names.at("a"), 0u);
  EXPECT_EQ(names.at("b"), 1u);
  EXPECT_EQ(net_tie_group_text({"2", "1", "10"}), "1, 10, 2");
  EXPECT_EQ(source_count_texts({{PartOrigin::project, 1}, {PartOrigin::curated, 3}}),
            (ImportNamesTexts{"3 curated", "1 from the project's own symbols and footprints"}));
  kv_library::Pin pin;
  pin.number = "1";
  pin.name = "A";
  pin.type = kv_library::ElectricalType::passive;
  const std::vector<kv_library::Pin> pins{pin};
  EXPECT_EQ(pin_type_rows(pins), (std::vector<PinTypeRow>{{"1", "A", "Passive"}}));
  KicadPad empty_net, typed;
  empty_net.number = "1";
  empty_net.net = KicadNet{1, ""};
  typed.number = "2";
  typed.net = KicadNet{2, "GND"};
  typed.pintype = "passive";
  const std::vector<KicadPad> pads{empty_net, typed};
  EXPECT_EQ(pad_connections(pads), (std::vector<PadConnection>{{"1", std::nullopt, std::nullopt},
                                                               {"2", "GND", "passive"}}));
}

}  // namespace
}  // namespace kv_kicad
