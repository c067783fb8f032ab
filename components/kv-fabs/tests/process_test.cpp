// Profile loading and the process lookups: the built-in generic profile and
// its values, finding processes, the generic fallback, rules for a board's
// options, stack-ups, default options, and the checks of options and size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kv-fabs/process.hpp"
#include "kv-fabs/read.hpp"
#include "kv-fabs/tests/profile_doc.hpp"

namespace kv_fabs {
namespace {

using namespace testing;

Profile process_read_fixture(const std::string& name) {
  auto p = parse_profile(read_file("profiles/" + name + ".json"));
  EXPECT_TRUE(p.has_value()) << name << ": " << (p ? "" : to_string(p.error()));
  return p ? std::move(*p) : Profile{};
}

// The two test houses and the built-in generic profile, in that order.
const std::vector<Profile>& houses() {
  static const std::vector<Profile> all = [] {
    std::vector<Profile> out{process_read_fixture("house-a"), process_read_fixture("house-b")};
    out.push_back(*find_profile("generic"));
    return out;
  }();
  return all;
}

ProcessRef process_process(const std::string& key) {
  auto ref = find_process(houses(), key);
  EXPECT_TRUE(ref.has_value()) << key;
  return *ref;
}

Options process_options(double thickness = 1.6, double outer = 1, std::string finish = "hasl-lead-free",
                std::string mask = "green") {
  return Options{thickness, outer, 0.5, std::move(mask), "white", std::move(finish), false};
}

const double ProcessNaN = std::numeric_limits<double>::quiet_NaN();

// ---- loading ----

TEST(ProfileLoading, BuiltInListInTableOrder) {
  // Every file that ships is loaded, in table order; an absent one would be
  // left out with the order kept.
  std::vector<std::string> ids;
  for (const Profile& p : loaded_profiles()) ids.push_back(p.id);
  std::vector<std::string> expected;
  for (const ProfileFile& f : builtin_profile_files()) {
    expected.push_back(std::string(f.name.substr(0, f.name.size() - 5)));
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ids.back(), "generic");
  // The reader's tests use a copy of the shipped generic profile; it must not drift.
  EXPECT_EQ(builtin_profile_files().back().text, read_file("profiles/generic.json"));
}

TEST(ProfileLoading, TwoThreadsLoadOnce) {
  const Profile* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = loaded_profiles().data(); });
  std::thread b([&] { seen[1] = loaded_profiles().data(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], loaded_profiles().data());
}

TEST(ProfileLoading, FirstFailureIsTheStopSentence) {
  const std::string good = read_file("profiles/minimal.json");
  const struct {
    std::vector<ProfileFile> files;
    const char* sentence;
  } cases[] = {
      {{{"minimal.json", good}}, nullptr},
      {{{"minimal.json", good}, {"pcbway.json", "{"}},
       "library/fabs/pcbway.json is invalid: This isn't valid JSON: EOF while parsing an object at "
       "line 1 column 1."},
      {{{"jlcpcb.json", "{\"format\": 2}"}, {"pcbway.json", "{"}},
       "library/fabs/jlcpcb.json is invalid: missing field `id`"},
  };
  for (const auto& c : cases) {
    auto loaded = load_profiles(c.files);
    if (c.sentence == nullptr) {
      EXPECT_TRUE(loaded.has_value());
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error(), c.sentence);
    }
  }
}

TEST(ProfileLoadingDeathTest, BrokenBuiltInStopsTheProgram) {
  const ProfileFile broken[] = {{"oshpark.json", "[]"}};
  EXPECT_DEATH(load_profiles_or_stop(broken),
               "library/fabs/oshpark.json is invalid: invalid length 0, expected struct Profile");
}

// ---- the generic profile ----

TEST(GenericProfile, RulesOfEveryProcess) {
  // key, then 1-layer, 2-layer, 4-layer; a negative figure is an absent rule.
  const struct {
    const char* key;
    double values[3];
  } rows[] = {
      {"clearance", {0.1524, 0.1524, 0.1524}},
      {"trackWidth", {0.1524, 0.1524, 0.1524}},
      {"viaDrill", {0.3, 0.3, 0.3}},
      {"viaDiameter", {0.6, 0.6, 0.6}},
      {"viaAnnularRing", {0.15, 0.15, 0.15}},
      {"annularRing", {0.25, 0.2, 0.2}},
      {"drill", {0.3, 0.3, 0.3}},
      {"maxDrill", {6, 6, 6}},
      {"npthDrill", {0.5, 0.5, 0.5}},
      {"slotWidth", {1, 0.6, 0.6}},
      {"npthSlotWidth", {1, 1, 1}},
      {"holeToHole", {0.5, 0.5, 0.5}},
      {"viaToVia", {0.3, 0.3, 0.3}},
      {"holeClearance", {0.3, 0.3, 0.3}},
      {"pthHoleClearance", {0.3, 0.3, 0.3}},
      {"padToPad", {0.2, 0.2, 0.2}},
      {"edgeClearance", {0.5, 0.5, 0.5}},
      {"vscoreClearance", {0.5, 0.5, 0.5}},
      {"silkWidth", {0.15, 0.15, 0.15}},
      {"silkClearance", {0.15, 0.15, 0.15}},
      {"silkTextHeight", {1, 1, 1}},
      {"maskWeb", {0.1016, 0.1016, 0.1016}},
      {"maskExpansion", {0.05, 0.05, 0.05}},
      {"maskToTrace", {0.1, 0.1, 0.1}},
      {"innerHoleClearance", {-1, -1, 0.3}},
      {"innerPthClearance", {-1, -1, 0.3}},
      {"castellatedDrill", {-1, 0.5, 0.5}},
      {"castellatedSpacing", {-1, 0.5, 0.5}},
      {"smdPad", {-1, -1, -1}},
      {"bgaPad", {-1, -1, -1}},
  };
  const char* keys[] = {"generic/1-layer", "generic/2-layer", "generic/4-layer"};
  for (int i = 0; i < 3; ++i) {
    const ProcessRef ref = *find_process(keys[i]);
    const ProcessRules rules = rules_for(ref, default_options(ref));
    EXPECT_EQ(rules, recommended_rules(ref, default_options(ref))) << keys[i];
    EXPECT_TRUE(ref.process->adjust.empty() && ref.process->constraints.empty());
    for (const auto& r : rows) {
      const std::optional<double> got = rules.get(r.key);
      if (r.values[i] < 0) {
        EXPECT_FALSE(got.has_value()) << keys[i] << " " << r.key;
      } else {
        EXPECT_EQ(got, r.values[i]) << keys[i] << " " << r.key;
      }
    }
  }
}

TEST(GenericProfile, OptionsLimitsStackupOutputsAssembly) {
  const Profile& g = *find_profile("generic");
  EXPECT_EQ(g.name, "Generic");
  EXPECT_FALSE(g.pricing || g.marking || g.upload_form);
  const std::vector<std::string> masks{"green", "red",    "yellow",      "blue",       "white",
                                       "black", "purple", "matte-black", "matte-green"};
  for (const Process& p : g.processes) {
    SCOPED_TRACE(p.id);
    const OptionSpecs& o = p.options;
    EXPECT_EQ(o.thickness.values, (std::vector<double>{0.8, 1.0, 1.2, 1.6, 2.0}));
    EXPECT_EQ(o.outer_copper.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(o.mask.values, masks);
    EXPECT_EQ(o.silk.values, (std::vector<std::string>{"white", "black", "yellow"}));
    EXPECT_EQ(o.finish.values, (std::vector<std::string>{"hasl", "hasl-lead-free", "enig", "osp"}));
    const ProcessRef ref{&g, &p};
    EXPECT_EQ(default_options(ref),
              (Options{1.6, 1, 0.5, "green", "white", "hasl-lead-free", false}));
    EXPECT_FALSE(o.thickness.fixed || o.outer_copper.fixed || o.mask.fixed || o.silk.fixed ||
                 o.finish.fixed);
    EXPECT_EQ(o.castellated.available, p.layers > 1);
    EXPECT_EQ(o.inner_copper.has_value(), p.layers == 4);
    ASSERT_EQ(p.board.size(), 1u);
    EXPECT_EQ(p.board[0].when, When{});
    EXPECT_EQ(p.board[0].min, (SizePair{10, 10}));
    EXPECT_EQ(p.board[0].max, (SizePair{400, 400}));
    EXPECT_EQ(p.dielectric.has_value(), p.layers < 4);
    if (p.dielectric) {
      EXPECT_EQ(p.dielectric->value, 4.5);
      EXPECT_FALSE(p.dielectric->verified);
    }
  }
  const Process& four = g.processes[2];
  EXPECT_EQ(four.options.inner_copper->values, (std::vector<double>{0.5, 1}));
  EXPECT_EQ(four.options.inner_copper->default_value, 0.5);
  EXPECT_EQ(four.stackups, (std::vector<std::string>{"typical-4l-1.6"}));
  const Stackup& s = g.stackups.at(0);
  EXPECT_FALSE(s.verified);
  EXPECT_EQ(std::make_tuple(s.thickness, s.outer_copper, s.inner_copper),
            std::make_tuple(1.6, 1.0, std::optional<double>(0.5)));
  const std::vector<
      std::tuple<LayerKind, std::optional<std::string>, double, std::optional<double>>>
      layers{{LayerKind::Copper, "F.Cu", 0.035, {}},    {LayerKind::Prepreg, {}, 0.2104, 4.4},
             {LayerKind::Copper, "In1.Cu", 0.0152, {}}, {LayerKind::Core, {}, 1.065, 4.6},
             {LayerKind::Copper, "In2.Cu", 0.0152, {}}, {LayerKind::Prepreg, {}, 0.2104, 4.4},
             {LayerKind::Copper, "B.Cu", 0.035, {}}};
  ASSERT_EQ(s.layers.size(), layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const StackLayer& l = s.layers[i];
    EXPECT_EQ(std::make_tuple(l.kind, l.layer, l.thickness, l.er), layers[i]) << i;
  }
  EXPECT_FALSE(s.mask || s.trace);

  const Outputs& out = g.outputs;
  EXPECT_TRUE(out.x2);
  const std::vector<std::string> files{
      "{board}.GTL", "{board}.G2L",     "{board}.G3L",      "{board}.GBL",           "{board}.GTS",
      "{board}.GBS", "{board}.GTO",     "{board}.GBO",      "{board}.GTP",           "{board}.GBP",
      "{board}.GKO", "{board}-PTH.drl", "{board}-NPTH.drl", "{board}-drill-map.gbr", "{board}.ipc"};
  std::vector<std::string> got;
  for (const auto& [key, file] : out.files) got.push_back(file);
  EXPECT_EQ(got, files);
  EXPECT_EQ(std::make_tuple(out.drill.units, out.drill.slots),
            std::make_tuple(DrillUnits::Mm, SlotStyle::Route));
  EXPECT_EQ(std::make_tuple(out.package.archive, out.package.readme, out.package.readme_in_archive),
            std::make_tuple(std::string("{board}-fab.zip"), std::string("README.txt"), true));
  EXPECT_FALSE(out.package.detection);

  ASSERT_TRUE(g.assembly);
  const Assembly& a = *g.assembly;
  EXPECT_TRUE(a.services.empty());
  EXPECT_FALSE(a.parts || a.spacing || a.panel);
  EXPECT_EQ(a.bom.file, "{board}-BOM.csv");
  EXPECT_EQ(a.bom.designator_separator, ",");
  std::vector<std::string> bom;
  for (const BomColumn& c : a.bom.columns) bom.push_back(c.header);
  EXPECT_EQ(bom, (std::vector<std::string>{"Item", "Designator", "Quantity", "Value", "Footprint",
                                           "Manufacturer", "MPN", "Description"}));
  EXPECT_EQ(a.cpl.file, "{board}-CPL.csv");
  std::vector<CplField> cpl;
  for (const CplColumn& c : a.cpl.columns) cpl.push_back(c.field);
  EXPECT_EQ(cpl,
            (std::vector<CplField>{CplField::Designator, CplField::Value, CplField::Footprint,
                                   CplField::X, CplField::Y, CplField::Rotation, CplField::Side}));
  EXPECT_EQ(std::make_tuple(a.cpl.units, a.cpl.unit_suffix, a.cpl.top, a.cpl.bottom),
            std::make_tuple(CplUnits::Mm, false, std::string("top"), std::string("bottom")));
  EXPECT_EQ(a.rotation.zero, ZeroOrientation::Ipc7351b);
  EXPECT_FALSE(a.rotation.bottom || a.rotation.fab_corrects);
  EXPECT_TRUE(a.rotation.offsets.empty());
}

TEST(GenericProfile, ProcessByLayerCount) {
  const char* expected[] = {"generic/1-layer", "generic/1-layer", "generic/2-layer",
                            "generic/4-layer", "generic/4-layer", "generic/4-layer",
                            "generic/4-layer", "generic/4-layer", "generic/4-layer",
                            "generic/4-layer"};
  for (std::uint32_t layers = 0; layers <= 9; ++layers) {
    EXPECT_EQ(generic_process(layers).process->id, expected[layers]) << layers;
  }
}

// ---- finding processes ----

TEST(ProcessLookup, FindProcess) {
  // A second profile with the id "jlcpcb" is never searched.
  std::vector<Profile> list = houses();
  Profile shadow = list[0];
  shadow.processes[0].id = "jlcpcb/shadowed";
  list.push_back(shadow);
  const struct {
    const char* key;
    const char* found;  // nullptr: none
  } cases[] = {
      {"jlcpcb/2-layer", "jlcpcb/2-layer"},
      {"oshpark/2-layer", "oshpark/2-layer"},
      {"generic/4-layer", "generic/4-layer"},
      {"jlcpcb", nullptr},
      {"jlcpcb/", nullptr},
      {"JLCPCB/2-layer", nullptr},
      {"jlcpcb/2-Layer", nullptr},
      {"pcbway/2-layer", nullptr},
      {"jlcpcb/shadowed", nullptr},
      {"/2-layer", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto ref = find_process(list, c.key);
    if (c.found == nullptr) {
      EXPECT_FALSE(ref.has_value()) << c.key;
    } else {
      ASSERT_TRUE(ref.has_value()) << c.key;
      EXPECT_EQ(ref->process->id, c.found);
      EXPECT_TRUE(std::string_view(c.found).starts_with(ref->profile->id + "/"));
    }
  }
  EXPECT_EQ(find_profile(list, "jlcpcb"), &list[0]);
  EXPECT_EQ(find_profile(list, "Generic"), nullptr);
}

TEST(ProcessLookup, GenericProcessOrderAndStops) {
  Profile g;
  g.id = "generic";
  for (std::uint32_t layers : {4u, 2u, 2u, 1u}) {
    Process p;
    p.id = "generic/" + std::to_string(g.processes.size());
    p.layers = layers;
    g.processes.push_back(p);
  }
  const std::vector<Profile> list{g};
  // Stable by layers: 1 (3), 2 (1), 2 (2), 4 (0).
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "generic/3"}, {1, "generic/3"}, {2, "generic/1"}, {3, "generic/0"}, {8, "generic/0"}};
  for (const auto& [layers, id] : cases) {
    EXPECT_EQ(generic_process(list, layers)->process->id, id) << layers;
  }
  std::vector<Profile> two_fours{g};
  two_fours[0].processes = {g.processes[0], g.processes[0]};
  two_fours[0].processes[1].id = "generic/second";
  EXPECT_EQ(generic_process(two_fours, 6)->process->id, "generic/second");
  EXPECT_EQ(generic_process(two_fours, 4)->process->id, "generic/0");

  EXPECT_EQ(generic_process(std::vector<Profile>{}, 2).error(), "the generic profile is embedded");
  std::vector<Profile> empty{g};
  empty[0].processes.clear();
  EXPECT_EQ(generic_process(empty, 2).error(), "the generic profile has processes");
}

// ---- rules ----

TEST(ProcessRulesFor, AdjustBlocksRecommendationsAndCitations) {
  const ProcessRef two = process_process("jlcpcb/2-layer");
  const Options base = process_options();
  const Options heavy = process_options(1.6, 2);
  const Options heavy_black = process_options(1.6, 2, "hasl-lead-free", "black");
  const Options enig = process_options(1.6, 1, "enig");
  const struct {
    const char* name;
    Options options;
    const char* key;
    std::optional<double> minimum;
    std::optional<double> recommended;
    std::optional<double> cited;  // the figure of the Cited `rule` answers
  } cases[] = {
      {"base", base, "trackWidth", 0.1, 0.15, 0.1},
      {"2 oz raises the minimum above the recommendation", heavy, "trackWidth", 0.16, 0.16, 0.16},
      {"later block wins key by key", heavy_black, "trackWidth", 0.2, 0.2, 0.2},
      {"earlier block keeps the keys the later lacks", heavy_black, "clearance", 0.16, 0.16, 0.16},
      {"ENIG lowers a minimum", enig, "bgaPad", 0.2, 0.2, 0.2},
      {"without ENIG", base, "bgaPad", 0.25, 0.25, 0.25},
      {"maskExpansion recommended below the minimum as written", base, "maskExpansion", 0.05, 0.01,
       0.05},
      {"maxDrill recommended below the minimum as written", base, "maxDrill", 6, 5, 6},
      {"absent optional rule", base, "innerHoleClearance", {}, {}, {}},
      {"keys are case-sensitive", base, "SmdPad", {}, {}, {}},
      {"present optional rule", base, "smdPad", 0.25, 0.25, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rules_for(two, c.options).get(c.key), c.minimum);
    EXPECT_EQ(recommended_rules(two, c.options).get(c.key), c.recommended);
    const Cited* cited = rule(two, c.key, c.options);
    EXPECT_EQ(cited != nullptr ? std::optional<double>(cited->value) : std::nullopt, c.cited);
  }
  // The Cited behind an adjusted value is the adjust block's own.
  EXPECT_EQ(rule(two, "trackWidth", heavy), &*two.process->adjust[0].rules.track_width);

  ProcessRules r = rules_for(process_process("generic/2-layer"), base);
  EXPECT_FALSE(r.get("bgaPad").has_value());
  EXPECT_TRUE(r.set("bgaPad", 0.3));
  EXPECT_EQ(r.get("bgaPad"), 0.3);
  EXPECT_FALSE(r.set("BgaPad", 0.3));
}

// ---- stack-ups and options ----

TEST(ProcessStackups, ListedMatchedOrDerived) {
  Options o = process_options(1.2);
  const struct {
    const char* name;
    const char* process;
    double thickness;
    double outer;
    double inner;
    const char* id;  // nullptr: none
  } cases[] = {
      {"listed", "jlcpcb/2-layer", 1.2, 1, 9, "jlc-2l-1.2"},
      {"within 1e-6", "jlcpcb/2-layer", 1.2000009, 1, 9, "jlc-2l-1.2"},
      {"2e-6 away: derived instead", "jlcpcb/2-layer", 1.200002, 1, 9, "jlcpcb/2-layer@1.2mm-1oz"},
      {"derived", "jlcpcb/2-layer", 1.6, 1, 0.5, "jlcpcb/2-layer@1.6mm-1oz"},
      {"derived, rounded to 3 decimals", "jlcpcb/2-layer", 1.0005, 2, 0.5,
       "jlcpcb/2-layer@1.001mm-2oz"},
      {"1 layer", "jlcpcb/1-layer", 1, 1, 0.5, "jlcpcb/1-layer@1mm-1oz"},
      {"core of zero", "jlcpcb/2-layer", 0.07, 1, 0.5, nullptr},
      {"NaN thickness", "jlcpcb/2-layer", ProcessNaN, 1, 0.5, nullptr},
      {"4 layers by inner copper", "jlcpcb/4-layer", 1.6, 1, 0.5, "jlc-4l-1.6"},
      {"4 layers, other inner copper: none derived", "jlcpcb/4-layer", 1.6, 1, 1, nullptr},
      {"no dielectric", "oshpark/2-layer", 1.6, 1, 0.5, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    o.thickness = c.thickness;
    o.outer_copper = c.outer;
    o.inner_copper = c.inner;
    auto s = stackup_for(process_process(c.process), o);
    if (c.id == nullptr) {
      EXPECT_FALSE(s.has_value()) << (s ? s->id : "");
    } else {
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(s->id, c.id);
    }
  }
  o = process_options(1.6);
  const Stackup s = *stackup_for(process_process("jlcpcb/2-layer"), o);
  EXPECT_EQ(s.name, "2-layer, 1.6 mm FR-4, 1 oz (derived)");
  ASSERT_EQ(s.layers.size(), 3u);
  EXPECT_EQ(s.layers[0].layer, "F.Cu");
  EXPECT_EQ(s.layers[0].thickness, 0.035);
  EXPECT_EQ(s.layers[1].kind, LayerKind::Core);
  EXPECT_EQ(s.layers[1].material, "FR-4");
  EXPECT_DOUBLE_EQ(s.layers[1].thickness, 1.53);
  EXPECT_EQ(s.layers[1].er, 4.5);
  EXPECT_EQ(s.layers[2].layer, "B.Cu");
  EXPECT_EQ(std::make_tuple(s.thickness, s.outer_copper, s.inner_copper, s.source, s.verified),
            std::make_tuple(1.6, 1.0, std::optional<double>(), std::string("caps"), false));
  EXPECT_EQ(s.note,
            "Derived by Korvane from the finished thickness, the copper weight and the "
            "laminate's dielectric constant");
  EXPECT_EQ(stackup_for(process_process("jlcpcb/1-layer"), o)->name,
            "1-layer, 1.6 mm FR-4, 1 oz (derived)");
}

TEST(ProcessStackups, ListsSourcesPricingDefaults) {
  const ProcessRef two = process_process("jlcpcb/2-layer");
  EXPECT_EQ(stackups(two).size(), 1u);
  EXPECT_EQ(two.source("caps")->url, "https://house-a.example/capabilities");
  EXPECT_EQ(two.source("nowhere"), nullptr);
  ASSERT_NE(two.board_pricing(), nullptr);
  EXPECT_EQ(two.board_pricing()->tiers[0].id, "standard");
  EXPECT_EQ(process_process("jlcpcb/1-layer").board_pricing(), nullptr);
  EXPECT_EQ(process_process("oshpark/2-layer").board_pricing(), nullptr);
  EXPECT_EQ(default_options(two).inner_copper, 0.5);
  EXPECT_EQ(default_options(process_process("generic/4-layer")).inner_copper, 0.5);
}

// ---- conditions ----

TEST(OptionConditions, Matches) {
  const auto range = [](std::optional<double> lo, std::optional<double> hi) {
    When w;
    w.thickness = Range{lo, hi};
    return w;
  };
  When inner;
  inner.inner_copper = std::vector<double>{0.5};
  When outer_empty;
  outer_empty.outer_copper = std::vector<double>{};
  When black;
  black.mask = std::vector<std::string>{"black", "white"};
  When castellated;
  castellated.castellated = true;
  Options o = process_options(0.4);
  const struct {
    const char* name;
    When when;
    double thickness;
    std::uint32_t layers;
    bool holds;
  } cases[] = {
      {"empty holds", When{}, 0.4, 2, true},
      {"max within 1e-6", range({}, 0.4), 0.40000001, 2, true},
      {"max exceeded", range({}, 0.4), 0.5, 2, false},
      {"min within 1e-6", range(0.6, {}), 0.5999995, 2, true},
      {"NaN fails a bound", range({}, 0.4), ProcessNaN, 2, false},
      {"a range without bounds holds", range({}, {}), ProcessNaN, 2, true},
      {"inner copper never on 2 layers", inner, 0.4, 2, false},
      {"inner copper never on 3 layers", inner, 0.4, 3, false},
      {"inner copper on 4 layers", inner, 0.4, 4, true},
      {"empty list fails", outer_empty, 0.4, 2, false},
      {"mask not listed", black, 0.4, 2, false},
      {"castellated differs", castellated, 0.4, 2, false},
  };
  for (const auto& c : cases) {
    o.thickness = c.thickness;
    EXPECT_EQ(matches(c.when, o, c.layers), c.holds) << c.name;
  }
  o.castellated = true;
  EXPECT_TRUE(matches(castellated, o, 2));
}

// ---- checks ----

TEST(ProcessChecks, Options) {
  const ProcessRef generic2 = process_process("generic/2-layer");
  const ProcessRef two = process_process("jlcpcb/2-layer");
  const ProcessRef one = process_process("jlcpcb/1-layer");
  const ProcessRef osh = process_process("oshpark/2-layer");
  const std::string caps = "https://house-a.example/capabilities";
  const auto with = [](Options o, auto change) {
    change(o);
    return o;
  };
  const Options g = process_options();
  const struct {
    const char* name;
    ProcessRef ref;
    Options options;
    std::vector<ProcessProblem> problems;
  } cases[] = {
      {"defaults fit", generic2, default_options(generic2), {}},
      {"thickness not offered",
       generic2,
       with(g, [](Options& o) { o.thickness = 1.7; }),
       {{"thickness",
         "Generic 2-layer, conservative doesn't offer 1.7 mm boards: choose 0.8 mm, 1 mm, 1.2 mm, "
         "1.6 mm or 2 mm.",
         std::nullopt, Severity::Error}}},
      {"thickness within 1e-6", generic2, with(g, [](Options& o) { o.thickness = 1.6000005; }), {}},
      {"thickness 1e-5 away",
       generic2,
       with(g, [](Options& o) { o.thickness = 1.60001; }),
       {{"thickness",
         "Generic 2-layer, conservative doesn't offer 1.6 mm boards: choose 0.8 mm, 1 mm, 1.2 mm, "
         "1.6 mm or 2 mm.",
         std::nullopt, Severity::Error}}},
      {"NaN copper",
       generic2,
       with(g, [](Options& o) { o.outer_copper = ProcessNaN; }),
       {{"outerCopper",
         "Generic 2-layer, conservative doesn't offer NaN oz outer copper: choose 1 oz or 2 oz.",
         std::nullopt, Severity::Error}}},
      {"fixed mask warns",
       osh,
       g,
       {{"mask",
         "OSH Park makes 2 layer prototype boards with purple mask only: the design's green mask "
         "will come out purple.",
         "https://house-b.example/rules", Severity::Warning}}},
      {"finish shown by its name",
       two,
       with(g, [](Options& o) { o.finish = "osp"; }),
       {{"finish",
         "JLCPCB 2-layer FR-4 doesn't offer OSP finish: choose HASL, lead-free HASL or ENIG.", caps,
         Severity::Error}}},
      {"names with dashes, in order mask, silk, finish",
       two,
       with(g,
            [](Options& o) {
              o.mask = "matte-black";
              o.silk = "yellow";
              o.finish = "immersion-silver";
            }),
       {{"mask",
         "JLCPCB 2-layer FR-4 doesn't offer matte black mask: choose green, black or white.", caps,
         Severity::Error},
        {"silk", "JLCPCB 2-layer FR-4 doesn't offer yellow silkscreen: choose white or black.",
         caps, Severity::Error},
        {"finish",
         "JLCPCB 2-layer FR-4 doesn't offer immersion silver finish: choose HASL, lead-free HASL "
         "or ENIG.",
         caps, Severity::Error}}},
      {"inner copper not looked at on 2 layers",
       two,
       with(g, [](Options& o) { o.inner_copper = 3; }),
       {}},
      {"inner copper on 4 layers",
       process_process("jlcpcb/4-layer"),
       with(g, [](Options& o) { o.inner_copper = 3; }),
       {{"innerCopper",
         "JLCPCB 4-layer FR-4 doesn't offer 3 oz inner copper: choose 0.5 oz or 1 oz.", caps,
         Severity::Error}}},
      {"castellation refused with its note",
       one,
       with(g, [](Options& o) { o.castellated = true; }),
       {{"castellated",
         "JLCPCB 1-layer FR-4 doesn't make castellated holes (Castellations are plated half "
         "holes).",
         caps, Severity::Error}}},
      {"castellation refused without a note",
       process_process("generic/1-layer"),
       with(g, [](Options& o) { o.castellated = true; }),
       {{"castellated", "Generic 1-layer, conservative doesn't make castellated holes.",
         std::nullopt, Severity::Error}}},
      {"forbidden finish on a thin board",
       two,
       with(g,
            [](Options& o) {
              o.thickness = 0.4;
              o.finish = "hasl";
            }),
       {{"finish", "HASL needs boards thicker than 0.4 mm.", caps, Severity::Error}}},
      {"the condition's tolerance",
       two,
       with(g,
            [](Options& o) {
              o.thickness = 0.40000001;
              o.finish = "hasl";
            }),
       {{"finish", "HASL needs boards thicker than 0.4 mm.", caps, Severity::Error}}},
      {"required thickness, a warning, after castellation",
       two,
       with(g,
            [](Options& o) {
              o.thickness = 0.4;
              o.castellated = true;
              o.finish = "enig";
            }),
       {{"thickness", "Castellated boards are at least 0.6 mm thick.", std::nullopt,
         Severity::Warning}}},
      {"constraint out of its condition", two, with(g, [](Options& o) { o.thickness = 0.6; }), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = check_options(*c.ref.profile, *c.ref.process, c.options);
    ASSERT_EQ(got.size(), c.problems.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].field, c.problems[i].field);
      EXPECT_EQ(got[i].message, c.problems[i].message);
      EXPECT_EQ(got[i].source, c.problems[i].source);
      EXPECT_EQ(got[i].severity, c.problems[i].severity);
    }
  }
}

TEST(ProcessChecks, BoardSize) {
  const ProcessRef two = process_process("jlcpcb/2-layer");
  const std::string title = "JLCPCB 2-layer FR-4";
  const std::string from = title + " makes boards from ";
  const std::string up_to = title + " makes boards up to ";
  const struct {
    const char* name;
    double thickness;
    bool castellated;
    SizePair size;
    SizePair sorted;
    std::vector<std::string> messages;
  } cases[] = {
      {"fits, pair sorted in place", 1.6, false, {580, 490}, {490, 580}, {}},
      {"thin board fits the second limit", 0.6, false, {580, 490}, {490, 580}, {}},
      {"thin board, sorted sides compared", 0.6, false, {490, 580}, {490, 580}, {}},
      {"thin board too large",
       0.6,
       false,
       {580, 550},
       {550, 580},
       {up_to + "497 x 599 mm; this one is 580 x 550 mm (Thin boards warp)."}},
      {"both problems of one limit",
       1.6,
       false,
       {2, 700},
       {2, 700},
       {from + "3 x 3 mm; this one is 2 x 700 mm. Panelize it or make it larger.",
        up_to + "600 x 670 mm; this one is 2 x 700 mm."}},
      {"every matching limit",
       0.6,
       false,
       {700, 2},
       {2, 700},
       {from + "3 x 3 mm; this one is 700 x 2 mm. Panelize it or make it larger.",
        up_to + "600 x 670 mm; this one is 700 x 2 mm.",
        up_to + "497 x 599 mm; this one is 700 x 2 mm (Thin boards warp)."}},
      {"within 1e-6 of a bound", 1.6, false, {670.000001, 2.9999995}, {2.9999995, 670.000001}, {}},
      {"castellated-only limit",
       1.6,
       true,
       {8, 20},
       {8, 20},
       {from + "10 x 10 mm; this one is 8 x 20 mm. Panelize it or make it larger."}},
      {"a side that is not a number fits no limit",
       1.6,
       false,
       {ProcessNaN, 20},
       {20, ProcessNaN},
       {from + "3 x 3 mm; this one is NaN x 20 mm. Panelize it or make it larger.",
        up_to + "600 x 670 mm; this one is NaN x 20 mm."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = process_options(c.thickness);
    o.castellated = c.castellated;
    SizePair size = c.size;
    const auto got = check_board_size(*two.profile, *two.process, o, size);
    std::vector<std::string> messages;
    for (const ProcessProblem& p : got) {
      messages.push_back(p.message);
      EXPECT_EQ(p.field, "size");
      EXPECT_EQ(p.severity, Severity::Error);
    }
    EXPECT_EQ(messages, c.messages);
    if (std::isnan(c.sorted[1])) {
      EXPECT_EQ(size[0], c.sorted[0]);
      EXPECT_TRUE(std::isnan(size[1]));
    } else {
      EXPECT_EQ(size, c.sorted);
    }
  }
  SizePair size{2, 2};
  const auto got = check_board_size(*two.profile, *two.process, process_options(), size);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].source, "https://house-a.example/capabilities");
}

TEST(ProcessChecks, NumberAndChoiceTexts) {
  const std::pair<double, const char*> numbers[] = {
      {1.6, "1.6"},        {2.0, "2"},     {100.0, "100"}, {0.035, "0.035"},
      {1.23456, "1.2346"}, {0.00004, "0"}, {10.0, "10"},   {ProcessNaN, "NaN"}};
  for (const auto& [x, text] : numbers) EXPECT_EQ(format_number(x), text);
  const std::tuple<const char*, const char*, const char*> choices[] = {
      {"finish", "hasl-lead-free", "lead-free HASL"},
      {"finish", "enepig", "ENEPIG"},
      {"finish", "hard-gold", "hard gold"},
      {"mask", "matte-black", "matte black"},
      {"mask", "enig", "enig"},
      {"finish", "immersion-silver", "immersion silver"}};
  for (const auto& [key, value, shown] : choices) EXPECT_EQ(display_choice(key, value), shown);
}

}  // namespace
}  // namespace kv_fabs
