// The expansion's edge cases through the build: findings as id, message,
// places and fix JSON; components and block instances as the circuit shows
// them.
#include "kv-circuit/expand.hpp"

#include <gtest/gtest.h>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"

namespace {

using namespace kv_circuit;

// The id table answers as a map of ids would: ids in byte order (bytes as
// unsigned, a prefix first), the first entry of an id kept, in whatever order
// the ids come.
TEST(IdTable, KeepsIdsInByteOrderAndTheFirstEntryOfEach) {
  IdTable t;
  const std::pair<std::string, std::size_t> adds[] = {{"b", 1}, {"a", 2}, {"ab", 3}, {"\xff", 4},
                                                      {"b", 5}, {"", 6},  {"B", 7},  {"a", 8}};
  for (const auto& [id, index] : adds) t.emplace(id, {Expanded::Kind::component, index});
  std::vector<std::pair<std::string, std::size_t>> got;
  for (const auto& [id, what] : t) got.emplace_back(id, what.index);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::size_t>>{
                     {"", 6}, {"B", 7}, {"a", 2}, {"ab", 3}, {"b", 1}, {"\xff", 4}}));
  EXPECT_EQ(t.find("ab")->second.index, 3u);
  EXPECT_EQ(t.find(std::string_view("a\0", 2)), t.end());
  EXPECT_EQ(t.find("c"), t.end());
  EXPECT_EQ(t.at("\xff").index, 4u);
  EXPECT_THROW((void)t.at("zz"), std::out_of_range);
  t["c"].index = 9;
  EXPECT_EQ(t.size(), 7u);
  EXPECT_EQ(t.find("c")->second.index, 9u);
  EXPECT_EQ(t["b"].index, 1u);
}

// Small tables are walked, large ones searched: both find every id they hold,
// and no id that differs from one only inside, by length or by an end byte.
TEST(IdTable, FindsAlikeSmallAndLarge) {
  for (const std::size_t n : {3u, 32u, 33u, 200u}) {
    IdTable t;
    for (std::size_t i = 0; i < n; ++i) {
      t.emplace("r" + std::to_string(i) + "x", {Expanded::Kind::component, i});
    }
    ASSERT_EQ(t.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string id = "r" + std::to_string(i) + "x";
      const auto it = t.find(id);
      ASSERT_NE(it, t.end()) << id;
      EXPECT_EQ(it->second.index, i);
      for (const std::string& other : {id + "x", id.substr(0, id.size() - 1), "q" + id.substr(1),
                                       id.substr(0, id.size() - 1) + "y", std::string("r?x")}) {
        EXPECT_EQ(t.find(other), t.end()) << n << " " << other;
      }
    }
    EXPECT_EQ(t.find(""), t.end());
  }
}

const kv_library::Library& expand_lib() {
  return kv_circuit::testing::fixture_library();
}

kv_model::Design expand_test_design(const std::string& json) {
  return kv_circuit::testing::design_from_text(json);
}

const Finding* find(const Circuit& c, std::string_view id) {
  for (const Finding& f : c.findings) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

std::string fix_json(const Finding& f) {
  return f.fix ? kv_json::to_compact(fix_to_value(*f.fix)) : std::string("none");
}

struct FindingCase {
  std::string design;
  std::string id;
  std::string message;  // empty: the finding must be absent
  std::string places;
  std::string fix;
};

TEST(ExpandFindings, Table) {
  const FindingCase cases[] = {
      {R"({"version":1,"title":"t","parts":[{"id":"r1","part":"resistr","value":"10k"}]})",
       "erc.part.unknown.r1",
       "`r1` uses part `resistr`, which the library doesn't have: did you mean `resistor`?",
       R"([{"part":"r1"}])",
       R"({"kind":"changes","label":"Use `resistor`","changes":{"parts":[{"id":"r1","part":"resistor","value":"10k"}]}})"},
      // A block part has no design entry to rewrite: the prompt instead.
      {R"({"version":1,"title":"t","blocks":[{"id":"p","block":"plain-pair","overrides":{"tvs1":{"part":"resistr"}}}]})",
       "erc.part.unknown.p/tvs1",
       "`p/tvs1` uses part `resistr`, which the library doesn't have: did you mean `resistor`?",
       R"([{"part":"p/tvs1"}])",
       R"({"kind":"prompt","prompt":"Find the part `p/tvs1` should be with search_library, check its pins with get_part, and use its id."})"},
      {R"({"version":1,"title":"t","parts":[{"id":"x1","part":"ldo-3v3"}]})", "erc.part.unknown.x1",
       "`x1` uses `ldo-3v3`, which is a block, not a part: add it under `blocks` as {\"id\": "
       "\"x1\", "
       "\"block\": \"ldo-3v3\"}.",
       R"([{"part":"x1"}])", "none"},
      {R"({"version":1,"title":"t","parts":[{"id":"r1","part":"resistor"}]})", "erc.part.value.r1",
       "`r1` (Resistor) needs a `value`: its resistance, such as `10k`.", R"([{"part":"r1"}])",
       "none"},
      {R"({"version":1,"title":"t","parts":[{"id":"r1","part":"resistor","value":"1k","package":"1206"}]})",
       "erc.part.package.r1",
       "`r1`: `1206` is not a package of Resistor: it has `0402`, `0603`, `0805`.",
       R"([{"part":"r1"}])",
       R"({"kind":"prompt","prompt":"Set `package` of `r1` to one of `0402`, `0603` and `0805` (Resistor)."})"},
      {R"({"version":1,"title":"t","parts":[{"id":"d1","part":"led","value":"purple"}]})",
       "erc.part.value.d1",
       "`d1` (LED): `purple` is not a color; use one of `red`, `orange`, `amber`, `yellow`, "
       "`green`, `blue`, `white`, `warm-white`, `ir` and `uv`.",
       R"([{"part":"d1"}])", "none"},
      {R"({"version":1,"title":"t","parts":[{"id":"d1","part":"diode"}]})", "erc.part.value.d1", "",
       "", ""},
      {R"({"version":1,"title":"t","blocks":[{"id":"b1","block":"level-shifter","params":{"fast":"yes"}}]})",
       "erc.block.param.b1.fast",
       "Block `b1` (Level shifter): Parameter `fast` takes true or false. It uses the default, "
       "false, until this is fixed.",
       R"([{"part":"b1"}])",
       R"({"kind":"prompt","prompt":"Set `params.fast` of block `b1` to a value it takes, or remove it to keep the default (false)."})"},
      {R"({"version":1,"title":"t","blocks":[{"id":"b1","block":"level-shifter","params":{"mode":"q"}}]})",
       "erc.block.param.b1.mode",
       "Block `b1` (Level shifter): Parameter `mode` takes one of a, x. It uses the default, "
       "\"a\", until this is fixed.",
       R"([{"part":"b1"}])",
       R"({"kind":"prompt","prompt":"Set `params.mode` of block `b1` to a value it takes, or remove it to keep the default (\"a\")."})"},
      {R"({"version":1,"title":"t","blocks":[{"id":"b1","block":"level-shifter","params":{"fsat":true}}]})",
       "erc.block.param.b1.fsat",
       "`fsat` is not a parameter of block `b1` (Level shifter): did you mean `fast`?",
       R"([{"part":"b1"}])", "none"},
      {R"({"version":1,"title":"t","blocks":[{"id":"b1","block":"plain-pair","params":{"x":1}}]})",
       "erc.block.param.b1.x",
       "`x` is not a parameter of block `b1` (Plain pair): it takes no parameters.",
       R"([{"part":"b1"}])", "none"},
      {R"({"version":1,"title":"t","blocks":[{"id":"u1","block":"rp2040"}]})",
       "erc.block.unknown.u1",
       "Block `u1` uses `rp2040`, which is a part, not a block: add it under `parts` as {\"id\": "
       "\"u1\", \"part\": \"rp2040\"}.",
       R"([{"part":"u1"}])", "none"},
      {R"({"version":1,"title":"t","blocks":[{"id":"g","block":"ldo-3v4","params":{"enable":true}}]})",
       "erc.block.unknown.g",
       "Block `g` uses `ldo-3v4`, which isn't a block in the library: did you mean `ldo-3v3` (3.3 "
       "V LDO)?",
       R"([{"part":"g"}])",
       R"({"kind":"changes","label":"Use `ldo-3v3`","changes":{"blocks":[{"id":"g","block":"ldo-3v3","params":{"enable":true}}]}})"},
      // The hint is the library's names_hint over the components' ids, which
      // lists numbered names rather than guessing one of them.
      {R"({"version":1,"title":"t","blocks":[{"id":"p","block":"plain-pair","overrides":{"tvs9":{"value":"1k"}}}]})",
       "erc.block.override.p/tvs9",
       "The override for `p/tvs9` applies to nothing: block `p` (Plain pair) has no part `tvs9`: "
       "it has tvs1, tvs2.",
       R"([{"part":"p"}])",
       R"({"kind":"changes","label":"Remove the override","changes":{"removeOverrides":["p/tvs9"]}})"},
      {R"({"version":1,"title":"t","blocks":[{"id":"c","block":"can-transceiver","overrides":{"esd":{"value":"1"}}}]})",
       "erc.block.override.c/esd",
       "The override for `c/esd` applies to nothing: block `c` (CAN transceiver) leaves `esd` out "
       "with its current parameters, so the override changes nothing.",
       R"([{"part":"c"}])",
       R"({"kind":"changes","label":"Remove the override","changes":{"removeOverrides":["c/esd"]}})"},
      {R"({"version":1,"title":"t","blocks":[{"id":"s","block":"level-shifter","overrides":{"r2":{"value":"1k"}}}]})",
       "erc.block.override.s/r2",
       "The override for `s/r2` applies to nothing: block `s` (Level shifter) leaves `r2` out with "
       "its current parameters, so the override changes nothing.",
       R"([{"part":"s"}])",
       R"({"kind":"changes","label":"Remove the override","changes":{"removeOverrides":["s/r2"]}})"},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.id);
    const Circuit circuit = build_circuit(expand_test_design(c.design), expand_lib());
    const Finding* f = find(circuit, c.id);
    if (c.message.empty()) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message, c.message);
    kv_json::Array places;
    for (const Place& p : f->places) places.push_back(place_to_value(p));
    EXPECT_EQ(kv_json::to_compact(kv_json::Value(std::move(places))), c.places);
    EXPECT_EQ(fix_json(*f), c.fix);
  }
}

// A design read without its checks may call a block "!", which no change can
// name: its findings stay, but offer no change that could never be applied.
TEST(ExpandFindings, NamesNoChangeCanHoldGetNoChanges) {
  const Circuit circuit =
      build_circuit(expand_test_design(R"({"version":1,"title":"t","blocks":[{"id":"!","block":"ldo-3v3",
                 "params":{"enable":true},"overrides":{"r_en":{"part":"led"},"zz":{"value":"1"}}}]})"),
                    expand_lib());
  ASSERT_NE(find(circuit, "erc.block.override.!/zz"), nullptr);
  EXPECT_EQ(fix_json(*find(circuit, "erc.block.override.!/zz")), "none");
  for (const Finding& f : circuit.findings) {
    SCOPED_TRACE(f.id);
    std::vector<const kv_json::Object*> offered;
    if (f.fix) {
      if (const auto* c = std::get_if<ChangesFix>(&*f.fix)) offered.push_back(&c->changes);
    }
    for (const ChangesFix& alt : f.alternatives) offered.push_back(&alt.changes);
    for (const kv_json::Object* changes : offered) {
      EXPECT_TRUE(kv_model::parse_changes(kv_json::Value(*changes)).has_value())
          << kv_json::to_compact(kv_json::Value(*changes));
    }
  }
}

TEST(ExpandParts, UnknownPartStillExpandsWithoutPins) {
  const Circuit c = build_circuit(
      expand_test_design(R"({"version":1,"title":"t","parts":[{"id":"r1","part":"resistr"}]})"), expand_lib());
  ASSERT_EQ(c.components.size(), 1u);
  EXPECT_TRUE(c.components[0].pins.empty());
  EXPECT_FALSE(c.components[0].title);
  EXPECT_EQ(c.components[0].designator, "U1");
  EXPECT_EQ(c.counts.populated, 0u);
}

TEST(ExpandParts, ValuesAndPackages) {
  const Circuit c = build_circuit(
      expand_test_design(
          R"({"version":1,"title":"t","parts":[{"id":"c1","part":"capacitor","value":"100nF 16V X7R"},
                {"id":"r1","part":"resistor","value":"1k","package":"1206"},
                {"id":"d1","part":"led","value":"green"}]})"),
      expand_lib());
  EXPECT_EQ(c.components[0].value, "100 nF 16 V X7R");
  EXPECT_EQ(c.components[1].package, "0603");  // the default after a refused package
  EXPECT_EQ(c.components[2].value, "green");
}

TEST(ExpandParts, PinReferencesAndLegend) {
  kv_library::Resolved pkg;
  pkg.pins = {kv_library::Pin::make("3", "GND", kv_library::ElectricalType::power_in),
              kv_library::Pin::make("7", "GND", kv_library::ElectricalType::power_in),
              kv_library::Pin::make("1", "VCC", kv_library::ElectricalType::power_in)};
  ExpandedPart u1;
  u1.path = "u1";
  u1.package = &pkg;
  EXPECT_EQ(u1.pin_ref(0), "u1#3");
  EXPECT_EQ(u1.pin_ref(1), "u1#7");
  EXPECT_EQ(u1.pin_ref(2), "u1.VCC");
  EXPECT_EQ(u1.pin_label(0), "u1#3 (GND)");
  EXPECT_EQ(u1.pin_label(2), "u1.VCC");
  EXPECT_EQ(u1.pins_named("GND"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(u1.pins_named("#1"), (std::vector<std::size_t>{2}));

  Expansion ex(expand_lib());
  Findings findings;
  PartSpec spec;
  spec.path = "c1";
  spec.part = "capacitor";
  spec.value = "1uF";
  spec.legend = {{"1", "+"}, {"3", "-"}};
  const std::size_t dropped = expand_part(ex, spec, nullptr, findings);
  spec.path = "c2";
  spec.legend = {{"1", "+"}};
  const std::size_t kept = expand_part(ex, spec, nullptr, findings);
  EXPECT_TRUE(ex.components[dropped].legend.empty());
  EXPECT_EQ(ex.components[kept].legend.size(), 1u);
  EXPECT_EQ(ex.components[kept].first_terminal, 2u);
}

TEST(ExpandBlocks, ConditionsParametersAndOverrides) {
  const Circuit c = build_circuit(expand_test_design(R"({"version":1,"title":"t","blocks":[
        {"id":"s","block":"level-shifter","params":{"mode":"x","r":"22k"}},
        {"id":"c","block":"can-transceiver","params":{"term":false}},
        {"id":"l","block":"ldo-3v3","params":{"enable":true},
         "overrides":{"r_en":{"part":"resistor"},"c_in":{"value":"2.2uF"}}}]})"),
                                  expand_lib());
  ASSERT_NE(c.component("s/r2"), nullptr);  // when {"mode": "x"} holds
  EXPECT_EQ(c.component("s/r1")->value, "22 kΩ");
  // The nested block takes the enclosing "term" through {"param": "term"}.
  ASSERT_EQ(c.blocks.size(), 4u);
  EXPECT_EQ(c.blocks[1].path, "c");
  EXPECT_EQ(c.blocks[2].path, "c/esd");
  EXPECT_EQ(c.blocks[2].parent, "c");
  EXPECT_EQ(kv_json::to_compact(c.blocks[2].settings.at("second")), "false");
  EXPECT_EQ(c.component("c/esd/tvs2"), nullptr);
  EXPECT_EQ(c.component("c/r_term"), nullptr);
  EXPECT_EQ(c.blocks[1].blocks, (std::vector<std::string>{"c/esd"}));
  EXPECT_EQ(c.component("l/c_in")->value, "2.2 µF");
  EXPECT_EQ(c.blocks[3].ports.size(), 4u);  // EN is there with enable
}

TEST(ExpandBlocks, OverridePartDropsExtendedReason) {
  for (bool with_part : {false, true}) {
    const std::string ov = with_part ? R"({"part":"resistor"})" : R"({"value":"47k"})";
    Findings findings;
    Expansion ex(expand_lib());
    const auto& block = expand_lib().block("ldo-3v3")->block;
    auto params = block.resolve_parameters({{"enable", kv_json::Value(true)}});
    ASSERT_TRUE(params);
    const kv_model::Design d = expand_test_design(
        R"({"version":1,"title":"t","blocks":[{"id":"l","block":"ldo-3v3","overrides":{"r_en":)" +
        ov + "}}]}");
    OverrideScope scope{d.blocks[0].overrides, findings, {}};
    expand_block(ex, "l", block, *params, std::nullopt, "", std::nullopt, scope);
    const auto it = std::find_if(ex.components.begin(), ex.components.end(),
                                 [](const ExpandedPart& p) { return p.path == "l/r_en"; });
    ASSERT_NE(it, ex.components.end());
    EXPECT_EQ(it->extended.has_value(), !with_part);
    EXPECT_TRUE(scope.applied.contains("r_en"));
  }
}

// A block's part ids go into the instance's table in id order; of two
// parts with one id the later one made stands, a part not made stands for
// nothing. Two instances of the block read one table of its id order.
TEST(ExpandBlocks, RepeatedPartIdsLaterMadeStands) {
  // Without and with more parts than are noted on the stack.
  for (const std::size_t padding : {0u, 30u}) {
    kv_library::Block block = expand_lib().block("plain-pair")->block;
    block.parts.clear();
    auto part = [&](std::string id, std::optional<std::string> p, std::optional<std::string> b) {
      kv_library::BlockPart bp;
      bp.id = std::move(id);
      bp.part = std::move(p);
      bp.block = std::move(b);
      block.parts.push_back(std::move(bp));
    };
    std::vector<std::string> padded;
    for (std::size_t i = 0; i < padding; ++i) {
      padded.push_back("z" + std::to_string(10 + i));
      part(padded.back(), "resistor", std::nullopt);
    }
    part("p", "resistor", std::nullopt);
    part("a", "resistor", std::nullopt);
    part("p", "capacitor", std::nullopt);
    part("p", std::nullopt, "nosuchblock");
    part("m", "resistor", std::nullopt);
    part("a", "led", std::nullopt);
    Findings findings;
    Expansion ex(expand_lib());
    const std::map<kv_model::PartPath, kv_model::PartOverride> none;
    for (const std::string path : {"x", "y"}) {
      OverrideScope scope{none, findings, {}};
      const std::size_t inst =
          expand_block(ex, path, block, {}, std::nullopt, "", std::nullopt, scope);
      std::vector<std::pair<std::string, std::string>> table;
      for (const auto& [id, what] : ex.instances[inst].parts) {
        ASSERT_EQ(what.kind, Expanded::Kind::component);
        table.emplace_back(id,
                           ex.components[what.index].path + " " + ex.components[what.index].part);
      }
      std::vector<std::pair<std::string, std::string>> want = {
          {"a", path + "/a led"}, {"m", path + "/m resistor"}, {"p", path + "/p capacitor"}};
      for (const std::string& id : padded) want.emplace_back(id, path + "/" + id + " resistor");
      EXPECT_EQ(table, want) << padding;
    }
    EXPECT_EQ(ex.components.size(), 2 * (5 + padding));
  }
}

// The lookups a block's parts keep for its next instances, and those of a
// run of described parts of one id, answer as each part expanded alone
// would: the same library part, package, value reading, pin index and
// findings, whatever the settings, overrides and requested packages.
TEST(ExpandBlocks, KeptLookupsAnswerAsEachPartAlone) {
  kv_library::Block block = expand_lib().block("plain-pair")->block;
  block.parts.clear();
  auto part = [&](std::string id, std::string p, kv_library::Setting value,
                  kv_library::Setting package) {
    kv_library::BlockPart bp;
    bp.id = std::move(id);
    bp.part = std::move(p);
    bp.value = std::move(value);
    bp.package = std::move(package);
    block.parts.push_back(std::move(bp));
  };
  part("a", "resistor", kv_library::SettingParam{"r"}, kv_library::SettingParam{"pkg"});
  part("b", "capacitor", std::string("100nF 16V X7R"), kv_library::SettingParam{"pkg"});
  struct Instance {
    const char* r;    // null: no such setting
    const char* pkg;  // null: no such setting
    const char* override_part;
    const char* override_value;
  };
  const Instance instances[] = {
      {"1k", "0402", nullptr, nullptr},     {"1k", "0603", nullptr, nullptr},
      {"4k7x", "nosuch", nullptr, nullptr}, {"1k", "0402", nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr}, {"1k", "0402", "capacitor", "1uF"},
      {"1k", "0402", nullptr, "2k2"},       {"1k", "0402", nullptr, nullptr},
  };
  Findings together;
  Expansion ex(expand_lib());
  Findings alone_findings;
  std::vector<std::unique_ptr<Expansion>> alone;
  for (std::size_t i = 0; i < std::size(instances); ++i) {
    const Instance& in = instances[i];
    kv_library::Configuration settings;
    if (in.r) settings.emplace("r", kv_json::Value(in.r));
    if (in.pkg) settings.emplace("pkg", kv_json::Value(in.pkg));
    std::map<kv_model::PartPath, kv_model::PartOverride> overrides;
    if (in.override_part || in.override_value) {
      kv_model::PartOverride ov;
      if (in.override_part) ov.part = in.override_part;
      if (in.override_value) ov.value = in.override_value;
      overrides.emplace(*kv_model::parse_part_path("a"), ov);
    }
    OverrideScope scope{overrides, together, {}};
    const std::size_t first = ex.components.size();
    expand_block(ex, "x" + std::to_string(i), block, settings, std::nullopt, "", std::nullopt,
                 scope);
    for (std::size_t k = first; k < ex.components.size(); ++k) {
      const ExpandedPart& c = ex.components[k];
      const bool is_a = c.path.ends_with("/a");
      PartSpec spec;
      spec.path = c.path;
      spec.part = c.part;
      spec.value = c.value;
      if (in.pkg) spec.package = in.pkg;
      auto& own = alone.emplace_back(std::make_unique<Expansion>(expand_lib()));
      expand_part(*own, spec, nullptr, alone_findings);
      const ExpandedPart& want = own->components.front();
      if (is_a && in.override_part) {
        EXPECT_EQ(c.part, in.override_part);
      }
      EXPECT_EQ(c.library_part, want.library_part) << c.path;
      EXPECT_EQ(c.package, want.package) << c.path;
      EXPECT_EQ(c.parsed, want.parsed) << c.path;
      EXPECT_EQ(value_text(c), value_text(want)) << c.path;
      EXPECT_EQ(c.index() != nullptr, c.package != nullptr) << c.path;
      EXPECT_EQ(c.pins().size(), want.pins().size()) << c.path;
    }
  }
  // Parts described one by one keep the lookups of a run of one part id.
  const std::pair<const char*, const char*> described[] = {
      {"resistor", "0402"}, {"resistor", "0603"},  {"resistor", "nosuch"}, {"resistor", "nosuch"},
      {"resistor", "0402"}, {"resistor", nullptr}, {"capacitor", "0402"},  {"resistor", "0402"}};
  for (std::size_t i = 0; i < std::size(described); ++i) {
    PartSpec spec;
    spec.path = "p" + std::to_string(i);
    spec.part = described[i].first;
    spec.value = i % 2 ? "1k" : "4k7x";
    if (described[i].second) spec.package = described[i].second;
    PartSpec copy = spec;
    const ExpandedPart& c = ex.components[expand_part(ex, spec, nullptr, together)];
    auto& own = alone.emplace_back(std::make_unique<Expansion>(expand_lib()));
    const ExpandedPart& want = own->components[expand_part(*own, copy, nullptr, alone_findings)];
    EXPECT_EQ(c.library_part, want.library_part) << c.path;
    EXPECT_EQ(c.package, want.package) << c.path;
    EXPECT_EQ(c.parsed, want.parsed) << c.path;
    EXPECT_EQ(c.index() != nullptr, c.package != nullptr) << c.path;
  }
  const std::vector<Finding>& got = together.list();
  const std::vector<Finding>& want = alone_findings.list();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].message, want[i].message);
  }
  EXPECT_GT(got.size(), 2u);
}

TEST(ExpandBlocks, ParamReferences) {
  kv_library::Configuration p{{"r", kv_json::Value("4k7")}, {"n", kv_json::Value(3u)}};
  EXPECT_EQ(resolve_block_text(kv_library::SettingParam{"r"}, p), "4k7");
  EXPECT_EQ(resolve_block_text(kv_library::SettingParam{"n"}, p), std::nullopt);
  EXPECT_EQ(resolve_block_text(kv_library::SettingParam{"zz"}, p), std::nullopt);
  EXPECT_EQ(resolve_block_text(std::string("1k"), p), "1k");
}

TEST(ExpandBlocks, InstancesInPreOrderAndEmptyBlocks) {
  const Circuit c = build_circuit(
      expand_test_design(R"({"version":1,"title":"t","blocks":[{"id":"a","block":"can-transceiver"},
                                       {"id":"b","block":"plain-pair"}]})"),
      expand_lib());
  std::vector<std::string> paths;
  for (const BlockInstance& b : c.blocks) paths.push_back(b.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "a/esd", "b"}));
}

// A snapshot can hold a block that nests itself; the expansion stops where
// the loader would have refused it instead of recursing without end.
TEST(ExpandBlocks, SelfNestingBlockStops) {
  kv_library::Library copy = expand_lib().clone();
  kv_library::LibraryBlock loop = copy.blocks.at("plain-pair");
  loop.block.id = "loop";
  kv_library::BlockPart inner;
  inner.id = "again";
  inner.block = "loop";
  loop.block.parts.push_back(inner);
  copy.blocks.emplace("loop", loop);
  const Circuit c = build_circuit(
      expand_test_design(R"({"version":1,"title":"t","blocks":[{"id":"x","block":"loop"}]})"), copy);
  std::vector<std::string> paths;
  for (const BlockInstance& b : c.blocks) paths.push_back(b.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"x", "x/again", "x/again/again"}));
  EXPECT_EQ(c.components.size(), 6u);
}

TEST(DesignEntries, WrittenForms) {
  kv_model::Part p;
  p.id = "r1";
  p.part = "resistor";
  p.value = "1k";
  EXPECT_EQ(kv_json::to_compact(part_entry(p)), R"({"id":"r1","part":"resistor","value":"1k"})");
  p.dnp = true;
  p.sourcing.mpn = "X";
  p.attributes["Tol"] = "1%";
  EXPECT_EQ(
      kv_json::to_compact(part_entry(p)),
      R"({"id":"r1","part":"resistor","value":"1k","dnp":true,"sourcing":{"mpn":"X"},"attributes":{"Tol":"1%"}})");
  kv_model::PartOverride o;
  o.dnp = false;
  EXPECT_EQ(kv_json::to_compact(override_entry(o)), R"({"dnp":false})");
  kv_model::Block b;
  b.id = "b1";
  b.block = "level-shifter";
  b.params["fast"] = true;
  EXPECT_EQ(kv_json::to_compact(block_entry(b)),
            R"({"id":"b1","block":"level-shifter","params":{"fast":true}})");
  b.params["r"] = 12.0;
  b.name = "N";
  EXPECT_EQ(kv_json::to_compact(block_entry(b)),
            R"({"id":"b1","block":"level-shifter","params":{"fast":true,"r":12.0},"name":"N"})");
}

TEST(BuildCircuit, DriverEdgeCases) {
  const Circuit empty = build_circuit(expand_test_design(R"({"version":1,"title":"t"})"), expand_lib());
  EXPECT_TRUE(empty.components.empty());
  EXPECT_TRUE(empty.blocks.empty());
  EXPECT_FALSE(empty.designators_changed);
  EXPECT_EQ(
      kv_json::to_compact(circuit_to_value(empty)),
      R"({"components":[],"nets":[],"blocks":[],"interfaces":[],"pinAssignments":[],"rails":[],)"
      R"("regulators":[],"decoupling":[],"findings":[],"brief":[],"designators":{},)"
      R"("designatorsChanged":false,"counts":{"components":0,"populated":0,"nets":0,"pins":0,)"
      R"("connectedPins":0,"errors":0,"warnings":0,"infos":0,"waived":0}})");

  // An unknown block's id stays free for a design part.
  const Circuit c =
      build_circuit(expand_test_design(R"({"version":1,"title":"t","blocks":[{"id":"x","block":"nope-block"}],
                "parts":[{"id":"x","part":"resistor","value":"1k","dnp":true}]})"),
                    expand_lib());
  ASSERT_EQ(c.components.size(), 1u);
  EXPECT_TRUE(c.components[0].dnp);
  EXPECT_NE(find(c, "erc.block.unknown.x"), nullptr);
  EXPECT_TRUE(c.designators_changed);

  const std::string same =
      R"({"version":1,"title":"t","parts":[{"id":"r1","part":"resistor","value":"1k"}],"designators":{"r1":"R1"}})";
  EXPECT_FALSE(build_circuit(expand_test_design(same), expand_lib()).designators_changed);
  const std::string more =
      R"({"version":1,"title":"t","parts":[{"id":"r1","part":"resistor","value":"1k"}],"designators":{"r1":"R1","r2":"R2"}})";
  EXPECT_TRUE(build_circuit(expand_test_design(more), expand_lib()).designators_changed);
}

TEST(Circuit, Lookups) {
  const Circuit c =
      build_circuit(expand_test_design(R"({"version":1,"title":"t","blocks":[{"id":"l","block":"ldo-3v3"}],
                "parts":[{"id":"r1","part":"resistor","value":"1k"},{"id":"q","part":"nope"}]})"),
                    expand_lib());
  EXPECT_NE(c.component("r1"), nullptr);
  EXPECT_EQ(c.component("R1"), nullptr);
  EXPECT_EQ(c.net("GND"), nullptr);
  const LibraryUses uses = c.library_uses();
  EXPECT_EQ(uses.parts.at("capacitor"), (std::set<std::string>{"0402", "0603"}));
  EXPECT_TRUE(uses.parts.at("nope").empty());
  EXPECT_EQ(uses.blocks, (std::set<std::string>{"ldo-3v3"}));
}

}  // namespace

namespace {

TEST(ExpandParts, SeriesResistorTest) {
  Expansion ex(kv_circuit::testing::fixture_library());
  Findings findings;
  PartSpec r;
  r.path = "r1";
  r.part = "resistor";
  EXPECT_TRUE(ex.components[expand_part(ex, r, nullptr, findings)].is_series_resistor());
  PartSpec cap;
  cap.path = "c1";
  cap.part = "capacitor";
  cap.value = "1uF";
  EXPECT_FALSE(ex.components[expand_part(ex, cap, nullptr, findings)].is_series_resistor());
}

// A part without a library record is a series resistor by its id alone, and
// only by the id the generic resistor has, matched whole and by case.
TEST(ExpandParts, SeriesResistorById) {
  for (const std::string id :
       {"resistor", "Resistor", "resistor ", "resisto", "resistors", "capacitor", ""}) {
    ExpandedPart p;
    p.part = id;
    EXPECT_EQ(p.is_series_resistor(),
              kv_model::ValueKind::from_name(id) == kv_model::ValueKind::Resistor)
        << '"' << id << '"';
  }
}

}  // namespace

namespace {

// Values are read once per text and quantity in a build: the same text on a
// resistor and a capacitor reads as each one's quantity, a refused text is
// reported on every part that has it, and every part shows what reading its
// own text alone gives.
TEST(ExpandParts, SharedValuesReadAsEachPartAlone) {
  const Circuit c = build_circuit(expand_test_design(R"({"version":1,"title":"t","parts":[
                {"id":"r1","part":"resistor","value":"1"},
                {"id":"c1","part":"capacitor","value":"1"},
                {"id":"r2","part":"resistor","value":"1"},
                {"id":"r3","part":"resistor","value":"4k7x"},
                {"id":"r4","part":"resistor","value":"4k7x"},
                {"id":"c2","part":"capacitor","value":"100nF 16V X7R"},
                {"id":"c3","part":"capacitor","value":"100nF 16V X7R"}]})"),
                                  expand_lib());
  const std::pair<std::string, kv_model::Quantity> plain[] = {
      {"1", kv_model::Quantity::Resistance},
      {"1", kv_model::Quantity::Capacitance},
      {"1", kv_model::Quantity::Resistance},
      {"4k7x", kv_model::Quantity::Resistance},
      {"4k7x", kv_model::Quantity::Resistance},
      {"100nF 16V X7R", kv_model::Quantity::Capacitance},
      {"100nF 16V X7R", kv_model::Quantity::Capacitance}};
  ASSERT_EQ(c.components.size(), std::size(plain));
  for (std::size_t i = 0; i < std::size(plain); ++i) {
    const auto alone = kv_model::parse_value(plain[i].first, plain[i].second);
    EXPECT_EQ(c.components[i].value, alone ? alone->fmt() : plain[i].first) << i;
  }
  EXPECT_NE(c.components[0].value, c.components[1].value);
  EXPECT_NE(find(c, "erc.part.value.r3"), nullptr);
  EXPECT_NE(find(c, "erc.part.value.r4"), nullptr);
}

}  // namespace
