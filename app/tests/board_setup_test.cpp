// The board set-up service, its argument readers and its workers over the built-in
// profiles and small boards made by hand: process resolution, the fourteen rule rows,
// the stack choice with the saved board's assumption, the ground beside a class's
// tracks, the impedance rows against the model called directly, and track sizing with
// its notes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "boardsetup/queries.hpp"
#include "boardsetup/setup.hpp"
#include "boardsetup/stackup_json.hpp"
#include "boardsetup/workers.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace {

using namespace korvane::boardsetup;
namespace kb = kv_board;

kv_fabs::Options options(double thickness = 1.6, double outer = 1, double inner = 0.5) {
  return {thickness, outer, inner, "green", "white", "hasl-lead-free", false};
}

template <class T>
std::expected<T, std::string> board_setup_read(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  auto board_setup_read = kv_json::from_value<T>(*value);
  if (!board_setup_read) return std::unexpected(board_setup_read.error().text());
  return std::move(*board_setup_read);
}

constexpr std::string_view OPTS =
    R"({"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"enig"})";

std::string with_options(std::string text) {
  for (std::size_t at; (at = text.find("OPTS")) != std::string::npos;) text.replace(at, 4, OPTS);
  return text;
}

// ---- readers ----

struct ReaderCase {
  std::string text;
  std::string error;  // empty: reads; else a piece of the reader's message
};

template <class T>
void check_cases(const std::vector<ReaderCase>& cases) {
  for (const auto& c : cases) {
    auto got = board_setup_read<T>(with_options(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << c.text << ": " << (got ? "" : got.error());
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_NE(got.error().find(c.error), std::string::npos) << c.text << ": " << got.error();
    }
  }
}

TEST(SetupReaders, QueryForms) {
  check_cases<Query>({
      {"{}", "missing field `layers`"},
      {R"({"layers":2})", "missing field `options`"},
      {R"({"layers":2,"options":OPTS})", ""},
      {R"({"process":null,"layers":2,"options":OPTS})", ""},
      {R"({"Layers":2})", "unknown field `Layers`"},
      {R"({"layers":2,"options":OPTS,"rules":{}})", "unknown field `rules`"},
      {R"({"layers":0,"options":OPTS})", ""},
      {R"({"layers":4294967295,"options":OPTS})", ""},
      {R"({"layers":-1,"options":OPTS})", "invalid value"},
      {R"({"layers":4294967296,"options":OPTS})", "invalid value"},
      {R"({"layers":2.0,"options":OPTS})", "invalid type"},
      {R"({"layers":"2","options":OPTS})", "invalid type"},
      {R"({"layers":2,"options":null})", "struct Options"},
      {R"(["generic/2-layer",2,OPTS])", ""},
      {R"([null,2,OPTS])", ""},
      {"[]", "invalid length 1"},
      {"[null]", "invalid length 1"},
      {R"([2,OPTS])", "invalid type"},
      {R"([null,2,OPTS,{}])", "fewer elements in array"},
      {"7", "struct Query"},
      {"null", "struct Query"},
  });
}

TEST(SetupReaders, PresetAndImpedanceQueries) {
  check_cases<PresetQuery>({
      {R"({"layers":2,"options":OPTS,"rules":null})", "a map"},
      {R"({"layers":2,"options":OPTS,"rules":{"trackWidth":"0.2"}})", "f64"},
      {R"({"layers":2,"options":OPTS,"rules":{"skew":3}})", ""},
      {R"({"layers":2,"options":OPTS,"class":{}})", "unknown field `class`"},
      {R"([null,2,OPTS])", ""},
  });
  auto preset = board_setup_read<PresetQuery>(with_options(R"({"layers":2,"options":OPTS,"rules":{"trackWidth":1}})"));
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->rules.at("trackWidth"), 1.0);
  EXPECT_TRUE(board_setup_read<PresetQuery>(with_options(R"({"layers":2,"options":OPTS})")).value().rules.empty());

  check_cases<ImpedanceQuery>({
      {R"({"layers":2,"options":OPTS})", "missing field `class`"},
      {R"({"layers":2,"options":OPTS,"class":null})", "struct ClassQuery"},
      {R"({"layers":2,"options":OPTS,"class":{"id":"a","width":1},"note":1})",
       "unknown field `note`"},
      {R"([null,4,OPTS,{},{"id":"usb","width":0.3}])", ""},
      {R"([null,4,OPTS,{"id":"usb","width":0.3}])", "f64"},
      {R"([null,4,OPTS])", "invalid length 4"},
  });
}

TEST(SetupReaders, ClassAndPair) {
  check_cases<ClassQuery>({
      {R"({"id":"usb","width":0.3})", ""},
      {R"({"width":0.3})", "missing field `id`"},
      {R"({"id":null,"width":0.3})", "invalid type"},
      {R"({"id":"a","width":0.3,"nets":null})", "a sequence"},
      {R"({"id":"a","width":0.3,"nets":["GND",5]})", "a string"},
      {R"({"id":"a","width":-0.3,"clearance":0})", ""},
      {R"({"id":"a","width":0.3,"pair":null})", ""},
      {R"({"id":"a","width":0.3,"pair":{"width":0.3}})", "missing field `gap`"},
      {R"({"id":"a","width":0.3,"pair":{"width":0.3,"gap":0.15,"skew":0}})",
       "unknown field `skew`"},
      {R"(["usb",0.3])", ""},
      {R"(["usb"])", "invalid length 1"},
  });
  auto full = board_setup_read<ClassQuery>(R"(["usb",0.3,null,null,[0.3,0.15,90],["USB_D+","USB_D-"]])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pair, (PairQuery{0.3, 0.15, 90.0}));
  EXPECT_EQ(full->nets, (std::vector<std::string>{"USB_D+", "USB_D-"}));
  auto bare = board_setup_read<PairQuery>("[0.3,0.15]");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->impedance);
}

TEST(SetupReaders, SizeWords) {
  for (auto [text, size] : {std::pair{R"("width")", SizeKind::width},
                            std::pair{R"("pairWidth")", SizeKind::pair_width},
                            std::pair{R"({"pairGap":null})", SizeKind::pair_gap}})
    EXPECT_EQ(board_setup_read<SizeKind>(text), size) << text;
  auto refused = board_setup_read<SizeKind>(R"("PairGap")");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("`width`, `pairWidth`, `pairGap`"), std::string::npos)
      << refused.error();
}

// ---- the process view ----

TEST(BoardSetupView, ResolvesTheProcessAndAlwaysListsFourteenRules) {
  const std::vector<std::string> order(std::begin(SETUP_RULE_KEYS), std::end(SETUP_RULE_KEYS));
  struct Case {
    std::optional<std::string> key;
    std::uint32_t layers;
    std::string process;
    std::optional<std::string> unknown;
  };
  for (const Case& c : {Case{"jlcpcb/4-layer", 4, "jlcpcb/4-layer", std::nullopt},
                        Case{"nowhere/2-layer", 2, "generic/2-layer", "nowhere/2-layer"},
                        Case{std::nullopt, 2, "generic/2-layer", std::nullopt},
                        Case{"jlcpcb", 1, "generic/1-layer", "jlcpcb"},
                        Case{std::nullopt, 4, "generic/4-layer", std::nullopt}}) {
    const BoardSetupView view = board_setup_view(Query{c.key, c.layers, options()});
    EXPECT_EQ(view.process, c.process);
    EXPECT_EQ(view.unknown, c.unknown);
    ASSERT_EQ(view.rules.size(), 14u);
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(view.rules[i].name, order[i]);
  }
  const BoardSetupView jlc = board_setup_view(Query{"jlcpcb/2-layer", 2, options()});
  EXPECT_EQ(jlc.title, "JLCPCB " + kv_fabs::find_process("jlcpcb/2-layer")->process->name);
  ASSERT_TRUE(jlc.stackup);
  EXPECT_EQ(jlc.stackup->id, "jlc-2l-1.6");
  const RuleRow& clearance = jlc.rules[0];
  EXPECT_TRUE(clearance.minimum && clearance.recommended);
  ASSERT_TRUE(clearance.source);
  // Cited from the profile's own "korvane" source, which has a title and no address.
  EXPECT_EQ(clearance.source->title,
            "Korvane's own judgement where JLCPCB's pages read give no figure");
  EXPECT_EQ(clearance.source->url, std::nullopt);
  EXPECT_FALSE(clearance.source->verified);
}

TEST(BoardSetupView, CitationSources) {
  kv_fabs::Profile profile = *kv_fabs::find_profile("jlcpcb");
  const kv_fabs::ProcessRef ref{&profile, &profile.processes[0]};
  const kv_fabs::Cited listed{0.1, "jlc-capabilities", "a note", true};
  EXPECT_EQ(rule_source(ref, listed),
            (RuleSource{profile.source("jlc-capabilities")->title,
                        "https://jlcpcb.com/capabilities/Capabilities", true, "a note"}));
  // A source the profile doesn't list: the cited text is the title, and there's no address.
  const kv_fabs::Cited unlisted{0.1, "datasheet p. 4", std::nullopt, false};
  EXPECT_EQ(rule_source(ref, unlisted),
            (RuleSource{"datasheet p. 4", std::nullopt, false, std::nullopt}));
  EXPECT_EQ(kv_json::to_json_text(rule_source(ref, unlisted)),
            R"({"title":"datasheet p. 4","url":null,"verified":false,"note":null})");
}

TEST(BoardSetupView, ReplyWritesEveryKey) {
  // A 4-layer process at a thickness it has no stack for: "stackup" is null, last.
  BoardSetupView view = board_setup_view(Query{"generic/4-layer", 4, options(1.0)});
  EXPECT_FALSE(view.stackup);
  const std::string text = kv_json::to_json_text(view);
  EXPECT_TRUE(text.starts_with(R"({"process":"generic/4-layer","title":"Generic )")) << text;
  EXPECT_NE(text.find(R"("unknown":null,"rules":[{"name":"clearance","minimum":)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"stackup":null})")) << text.substr(text.size() - 80);
}

TEST(BoardSetupView, OffersAndProblems) {
  kv_fabs::Options odd = options();
  odd.mask = "tartan";
  const BoardSetupView view = board_setup_view(Query{"jlcpcb/2-layer", 2, odd});
  ASSERT_FALSE(view.problems.empty());
  EXPECT_EQ(view.problems[0].option, "mask");
  const std::string text = kv_json::to_json_text(view.problems[0]);
  EXPECT_TRUE(text.starts_with(R"({"option":"mask","severity":"error","message":")")) << text;
}

TEST(FabSummaries, FourProfilesInLoadOrder) {
  const auto fabs = fab_summaries();
  ASSERT_EQ(fabs.size(), 4u);
  EXPECT_EQ(fabs[0].id, "jlcpcb");
  EXPECT_EQ(fabs[1].id, "pcbway");
  EXPECT_EQ(fabs[2].id, "oshpark");
  EXPECT_EQ(fabs[3].id, "generic");
  const auto profiles = kv_fabs::loaded_profiles();
  for (std::size_t i = 0; i < fabs.size(); ++i) {
    ASSERT_EQ(fabs[i].processes.size(), profiles[i].processes.size());
    for (std::size_t p = 0; p < fabs[i].processes.size(); ++p)
      EXPECT_EQ(fabs[i].processes[p].id, profiles[i].processes[p].id);
  }
  EXPECT_EQ(fabs[0].processes[3].stackups.size(), 18u);  // 4-layer impedance: every listed stack
  const std::string text = kv_json::to_json_text(fabs[2].processes[0]);
  EXPECT_NE(text.find(R"("stackups":[{"id":"osh-2l","name":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("innerCopper":null}])"), std::string::npos) << text;
}

// ---- boards by hand ----

// A two-layer board built for the generic 2-layer process at 1.6 mm: nets GND, SIG_P,
// SIG_N; pours as each test adds them.
kb::BuiltBoard saved_board() {
  kb::BuiltBoard board;
  board.copper_layers = {kb::F_CU, kb::B_CU};
  board.process.process = kv_fabs::generic_process(2);
  board.process.options = options();
  board.thickness = 1'600'000;
  board.nets = {{"GND", 0}, {"SIG_P", 0}, {"SIG_N", 0}};
  return board;
}

kb::BoardZone pour(std::size_t net, kb::CopperCode layer, double clearance_mm) {
  kb::BoardZone zone;
  zone.net = net;
  zone.layers = {layer};
  zone.clearance = static_cast<kb::Coord>(std::llround(clearance_mm * 1e6));
  return zone;
}

ClassQuery signal_class(std::vector<std::string> nets = {"SIG_P", "SIG_N"}) {
  ClassQuery c;
  c.id = "signal";
  c.width = 0.3;
  c.nets = std::move(nets);
  return c;
}

TEST(GroundGap, PoursOfOtherNetsOnTheLayer) {
  kb::BuiltBoard board = saved_board();
  board.zones = {pour(1, kb::F_CU, 0.1), pour(0, kb::F_CU, 0.2), pour(0, kb::B_CU, 0.05)};
  const ClassQuery signal = signal_class();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ground_gap(nullptr, kb::F_CU, signal, 0.15), std::nullopt);
  // The class's own pour is passed over; the other net's 0.2 mm beats the 0.15 mm rule.
  EXPECT_EQ(ground_gap(&board, kb::F_CU, signal, 0.15), 0.2);
  EXPECT_EQ(ground_gap(&board, kb::B_CU, signal, 0.15), 0.15);
  ClassQuery wide = signal;
  wide.clearance = 0.33333;
  EXPECT_EQ(ground_gap(&board, kb::B_CU, wide, 0.15), 0.3333);
  // A NaN rule yields the pour's own clearance.
  EXPECT_EQ(ground_gap(&board, kb::B_CU, signal, nan), 0.05);
  // A class naming no nets counts every pour on the layer: the smallest gap wins.
  EXPECT_EQ(ground_gap(&board, kb::F_CU, signal_class({}), 0.0), 0.1);
  EXPECT_EQ(ground_gap(&board, kb::IN1_CU, signal, 0.15), std::nullopt);
  EXPECT_TRUE(layer_has_pour(&board, kb::B_CU));
  EXPECT_FALSE(layer_has_pour(&board, kb::IN1_CU));
}

TEST(PourGap, LeftOutNetsClassClearanceAndFloor) {
  kb::BuiltBoard board = saved_board();
  board.zones = {pour(0, kb::F_CU, 0.15), pour(1, kb::F_CU, 0.3), pour(1, kb::B_CU, 0.05)};
  const std::string first = board.nets[0].name, second = board.nets[1].name;
  const std::vector<std::string> none, only_first{first}, both{first, second};
  // The class's 0.2 mm beats the pour's 0.15 mm and the 0.1 mm floor; the 0.3 mm pour loses.
  EXPECT_EQ(pour_gap(board, kb::F_CU, none, 0.2, 0.1), 0.2);
  // Leaving out the nearer pour's net leaves the 0.3 mm one.
  EXPECT_EQ(pour_gap(board, kb::F_CU, only_first, 0.2, 0.1), 0.3);
  // Without a class clearance the floor is the lower bound.
  EXPECT_EQ(pour_gap(board, kb::B_CU, none, std::nullopt, 0.1), 0.1);
  EXPECT_EQ(pour_gap(board, kb::F_CU, both, 0.2, 0.1), std::nullopt);
  EXPECT_EQ(pour_gap(board, kb::IN1_CU, none, 0.2, 0.1), std::nullopt);
}

TEST(SetupStack, PublishedThenSavedBoardThenNone) {
  const kb::BuiltBoard board = saved_board();
  const auto jlc = *kv_fabs::find_process("jlcpcb/2-layer");
  const auto generic4 = *kv_fabs::find_process("generic/4-layer");

  auto derived = setup_impedance_stack(&board, 2, options(), jlc);
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->summary.id, "jlc-2l-1.6");
  EXPECT_FALSE(derived->summary.published);
  auto published =
      setup_impedance_stack(&board, 4, options(), *kv_fabs::find_process("oshpark/4-layer"));
  ASSERT_TRUE(published);
  EXPECT_EQ(published->summary.id, "osh-4l");
  EXPECT_TRUE(published->summary.published);
  EXPECT_EQ(published->summary.assumptions, published->stack.notes);

  // No 1 mm 4-layer stack: the saved board's, with the assumption.
  auto saved = setup_impedance_stack(&board, 4, options(1.0), generic4);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->stack.layers.size(), 2u);
  EXPECT_EQ(saved->summary.assumptions.back(), SAVED_BOARD_STACK);
  // Built with exactly these settings: no assumption. The generic 4-layer stand-in for a
  // board saved as 4 layers with the query's options.
  kb::BuiltBoard same = board;
  same.process.process = generic4;
  same.process.options = options(1.0);
  same.copper_layers = {kb::F_CU, kb::IN1_CU, kb::IN2_CU, kb::B_CU};
  auto unchanged = setup_impedance_stack(&same, 4, options(1.0), generic4);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(std::find(unchanged->summary.assumptions.begin(), unchanged->summary.assumptions.end(),
                        SAVED_BOARD_STACK) == unchanged->summary.assumptions.end());
  // One field differs (the finish): the assumption again.
  kv_fabs::Options enig = options(1.0);
  enig.finish = "enig";
  EXPECT_EQ(setup_impedance_stack(&same, 4, enig, generic4)->summary.assumptions.back(),
            SAVED_BOARD_STACK);

  EXPECT_FALSE(setup_impedance_stack(nullptr, 4, options(1.0), generic4));
  EXPECT_EQ(no_stack_sentence(generic4, options(1.0)),
            "Generic " + generic4.process->name +
                " publishes no stack for a 1 mm board with 1 oz copper, so Korvane can't work "
                "out impedance: choose a thickness and copper it builds a stack for.");
}

ImpedanceQuery impedance_query(std::optional<std::string> process, std::uint32_t layers,
                               kv_fabs::Options opts, ClassQuery net_class) {
  return ImpedanceQuery{std::move(process), layers, std::move(opts), {}, std::move(net_class)};
}

TEST(ImpedanceWorker, RowsMatchTheModelCalledDirectly) {
  ClassQuery usb = signal_class({"D+", "usb_dp"});
  usb.id = "Data";
  usb.impedance = 50;
  usb.pair = PairQuery{0.2, 0.15, std::nullopt};
  const auto board = std::make_shared<const kb::BuiltBoard>([] {
    kb::BuiltBoard b = saved_board();
    b.zones = {pour(0, kb::F_CU, 0.2)};
    return b;
  }());
  const auto query = impedance_query("jlcpcb/4-layer", 4, options(), usb);
  const ImpedanceReport report = work_out_impedance(query, board);
  EXPECT_EQ(report.target, 50.0);
  EXPECT_EQ(report.pair_target, 90.0);  // "usb_dp" among the nets
  EXPECT_EQ(report.assumed, std::string(USB_PAIR_ASSUMED));
  EXPECT_FALSE(report.none);
  ASSERT_TRUE(report.stack);

  const auto process = *kv_fabs::find_process("jlcpcb/4-layer");
  const auto stack = setup_impedance_stack(board.get(), 4, options(), process);
  ASSERT_EQ(report.layers.size(), stack->stack.layers.size());
  ASSERT_EQ(report.layers.size(), 4u);
  const double g = rule_value({}, "clearance", process, options());
  for (std::size_t i = 0; i < report.layers.size(); ++i) {
    const auto& row = report.layers[i];
    const kb::CopperCode code = stack->stack.layers[i].layer;
    EXPECT_EQ(row.layer, kb::copper_layer_name(code));
    EXPECT_EQ(row.outer, code == kb::F_CU || code == kb::B_CU);
    EXPECT_EQ(row.ground, code == kb::F_CU ? std::optional<double>(std::max(0.2, g)) : std::nullopt);
    const auto direct = kb::trace_impedance(stack->stack, {code, 0.3, std::nullopt, row.ground});
    ASSERT_TRUE(direct && row.track) << row.layer;
    EXPECT_EQ(row.track->z, std::round(direct->z * 10) / 10) << row.layer;
    EXPECT_EQ(row.track->structure, direct->structure);
    const auto pair = kb::trace_impedance(stack->stack, {code, 0.2, 0.15, row.ground});
    ASSERT_TRUE(pair && row.pair);
    EXPECT_EQ(row.pair->z, std::round(pair->z * 10) / 10);
    EXPECT_TRUE(row.notes.empty());
  }
  EXPECT_NE(report.layers[0].track->structure, report.layers[3].track->structure);  // coplanar
}

TEST(ImpedanceWorker, TargetsStacksAndFailures) {
  const BoardPtr none;
  // No pair: no pair target and no pair figures.
  auto plain = work_out_impedance(impedance_query("jlcpcb/2-layer", 2, options(), signal_class()), none);
  EXPECT_FALSE(plain.pair_target);
  EXPECT_FALSE(plain.assumed);
  for (const auto& row : plain.layers) EXPECT_FALSE(row.pair);

  // A pair without a target and no "usb" anywhere: none assumed.
  ClassQuery diff = signal_class({"D+", "D-"});
  diff.id = "diff";
  diff.pair = PairQuery{0.2, 0.15, std::nullopt};
  auto unset = work_out_impedance(impedance_query("jlcpcb/2-layer", 2, options(), diff), none);
  EXPECT_FALSE(unset.pair_target);
  EXPECT_FALSE(unset.assumed);
  diff.id = "USB_HS";
  EXPECT_EQ(work_out_impedance(impedance_query("jlcpcb/2-layer", 2, options(), diff), none).pair_target,
            90.0);

  // No stack and no board: the sentence in "none", not an error.
  auto missing = work_out_impedance(impedance_query("generic/4-layer", 4, options(1.0), diff), none);
  EXPECT_FALSE(missing.stack);
  EXPECT_TRUE(missing.layers.empty());
  ASSERT_TRUE(missing.none);
  EXPECT_NE(missing.none->find("publishes no stack for a 1 mm board with 1 oz copper"),
            std::string::npos);
  const std::string text = kv_json::to_json_text(missing);
  EXPECT_TRUE(text.starts_with(R"({"id":"USB_HS","stack":null,"target":null,"pairTarget":90.0,)"
                               R"("assumed":"USB 2.0's 90 Ω, as its nets' names say; the class )"
                               R"(sets none","layers":[],"none":"Generic )"))
      << text;

  // One copper layer: no plane beside it.
  auto single = work_out_impedance(impedance_query("jlcpcb/1-layer", 1, options(), diff), none);
  EXPECT_TRUE(single.layers.empty());
  EXPECT_EQ(single.none, std::string(NO_PLANE_LAYER));

  // The same failure for track and pair, on both layers: each row lists it once and the
  // other figures stay.
  ClassQuery broken = signal_class();
  broken.width = -0.3;
  broken.pair = PairQuery{-0.3, 0.15, 100};
  auto failed = work_out_impedance(impedance_query("jlcpcb/2-layer", 2, options(), broken), none);
  ASSERT_EQ(failed.layers.size(), 2u);
  for (const auto& row : failed.layers) {
    EXPECT_FALSE(row.track);
    EXPECT_FALSE(row.pair);
    EXPECT_EQ(row.notes.size(), 1u) << row.layer;
  }
  EXPECT_EQ(failed.layers[0].notes, failed.layers[1].notes);
  broken.pair->width = 0.2;  // the pair measures, the track still fails
  auto half = work_out_impedance(impedance_query("jlcpcb/2-layer", 2, options(), broken), none);
  for (const auto& row : half.layers) {
    EXPECT_FALSE(row.track);
    EXPECT_TRUE(row.pair);
    EXPECT_EQ(row.notes.size(), 1u);
  }
}

TEST(PresetsWorker, FromTheProcessOrTheSavedBoard) {
  const BoardPtr none;
  auto rows = work_out_presets(PresetQuery{"jlcpcb/2-layer", 2, options(), {}}, none);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, "usb2");
  EXPECT_FALSE((*rows)[2].options.empty());
  const std::string text = presets_json(*rows);
  EXPECT_TRUE(text.starts_with(R"([{"id":"usb2","name":"USB 2.0","target":90.0,"pair":true,)"))
      << text.substr(0, 120);

  auto missing = work_out_presets(PresetQuery{"generic/4-layer", 4, options(1.0), {}}, none);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find(" publishes no stack for a 1 mm board"), std::string::npos);
  const auto board = std::make_shared<const kb::BuiltBoard>(saved_board());
  EXPECT_TRUE(work_out_presets(PresetQuery{"generic/4-layer", 4, options(1.0), {}}, board));
}

TEST(SuggestWorker, SentencesForMissingTargets) {
  const BoardPtr none;
  const auto f_cu = kv_model::CopperLayer(kv_model::CopperLayer::Front);
  ClassQuery plain = signal_class();
  auto query = impedance_query("jlcpcb/2-layer", 2, options(), plain);
  EXPECT_EQ(size_tracks(query, f_cu, SizeKind::width, none).error(),
            "Give signal an impedance to size its tracks for.");
  EXPECT_EQ(size_tracks(query, f_cu, SizeKind::pair_gap, none).error(),
            "signal isn't routed as a pair.");
  query.net_class.pair = PairQuery{0.2, 0.15, std::nullopt};
  EXPECT_EQ(size_tracks(query, f_cu, SizeKind::pair_width, none).error(),
            "Give signal's pair an impedance to size it for.");
  // "USB" in capitals in the id: 90 ohms.
  query.net_class.id = "USB";
  auto usb = size_tracks(query, f_cu, SizeKind::pair_width, none);
  ASSERT_TRUE(usb) << usb.error();
  EXPECT_NEAR(usb->measured.z, 90, 1);
  // "usb_dp" in a net of a class named otherwise: 90 ohms as well.
  query.net_class.id = "Data";
  query.net_class.nets = {"usb_dp", "usb_dn"};
  auto gap = size_tracks(query, f_cu, SizeKind::pair_gap, none);
  ASSERT_TRUE(gap) << gap.error();
  EXPECT_NEAR(gap->measured.z, 90, 1.5);
  EXPECT_EQ(gap->size, std::round(gap->size * 1000) / 1000);
  // No stack: the stack sentence comes first.
  auto unstacked = impedance_query("generic/4-layer", 4, options(1.0), plain);
  EXPECT_NE(size_tracks(unstacked, f_cu, SizeKind::width, none).error().find("publishes no stack"),
            std::string::npos);
}

TEST(SuggestWorker, NotesOnWideAndNarrowTracks) {
  const auto jlc = *kv_fabs::find_process("jlcpcb/2-layer");
  const auto stack = kb::stackup_impedance_model(*kv_fabs::stackup_for(jlc, options()));
  const auto f_cu = kv_model::CopperLayer(kv_model::CopperLayer::Front);
  // The target a 1.2 mm track meets on F.Cu with nothing beside it.
  const double target = kb::trace_impedance(stack, {kb::F_CU, 1.2, std::nullopt, std::nullopt})->z;
  ClassQuery wide = signal_class();
  wide.impedance = target;
  auto query = impedance_query("jlcpcb/2-layer", 2, options(), wide);
  query.rules = {{"trackWidth", 0.1}};

  auto open = size_tracks(query, f_cu, SizeKind::width, nullptr);
  ASSERT_TRUE(open) << open.error();
  EXPECT_NEAR(open->size, 1.2, 0.002);
  EXPECT_EQ(open->note, kv_model::plain_decimal(open->size) +
                            " mm is wide: F.Cu is far from its plane. Ground poured beside the "
                            "tracks makes them narrower.");

  // Ground poured beside the tracks on F.Cu: no note.
  kb::BuiltBoard poured = saved_board();
  poured.zones = {pour(0, kb::F_CU, 0.2)};
  auto beside = size_tracks(query, f_cu, SizeKind::width, std::make_shared<const kb::BuiltBoard>(poured));
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->note, std::nullopt);
  EXPECT_NE(beside->measured.structure, open->measured.structure);

  // A recommended track wider than the size: its note wins over "is wide".
  query.rules = {{"trackWidth", 5}};
  auto under = size_tracks(query, f_cu, SizeKind::width, nullptr);
  ASSERT_TRUE(under);
  EXPECT_EQ(under->note, kv_model::plain_decimal(under->size) +
                             " mm is under JLCPCB 2-layer FR-4's recommended 5 mm track: DRC warns "
                             "below it.");

  // A pair gap under the clearance the class holds the pair to.
  ClassQuery pair = signal_class();
  pair.clearance = 2.5;
  pair.pair = PairQuery{0.2, 0.15, 100};
  auto gapped = size_tracks(impedance_query("jlcpcb/2-layer", 2, options(), pair), f_cu,
                            SizeKind::pair_gap, nullptr);
  ASSERT_TRUE(gapped) << gapped.error();
  EXPECT_EQ(gapped->note, kv_model::plain_decimal(gapped->size) +
                              " mm is under the 2.5 mm clearance DRC holds the pair's two tracks "
                              "to: lower signal's clearance, or change the width.");
  const std::string text = kv_json::to_json_text(*gapped);
  EXPECT_TRUE(text.starts_with(R"({"size":)")) << text;
  EXPECT_NE(text.find(R"(,"measured":{"z":)"), std::string::npos) << text;
}

TEST(UsbHint, NamesAndNets) {
  EXPECT_EQ(usb_impedance_hint("USB_HS", {}), 90.0);
  EXPECT_EQ(usb_impedance_hint("diff", {"D+", "D-"}), std::nullopt);
  EXPECT_EQ(usb_impedance_hint("diff", {"D+", "usb_dp"}), 90.0);
  EXPECT_EQ(usb_impedance_hint("uSb", {}), 90.0);
  EXPECT_EQ(usb_impedance_hint("us", {"b"}), std::nullopt);
}

}  // namespace

namespace {

std::string stackup_text(const kv_fabs::Stackup& s) {
  std::string text;
  kv_json::CompactWriter writer(text);
  write_stackup(s, writer);
  return text;
}

TEST(StackupRecords, EveryKeyWithNulls) {
  kv_fabs::Stackup one;
  one.id = "s1";
  one.name = "One";
  one.thickness = 1.6;
  one.outer_copper = 1;
  one.source = "src";
  one.layers = {{kv_fabs::LayerKind::Copper, "F.Cu", std::nullopt, 0.035, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt},
                {kv_fabs::LayerKind::Core, std::nullopt, "FR-4", 1.5, 4.5, 1.4, std::nullopt, "src"}};
  EXPECT_EQ(stackup_text(one),
            R"({"id":"s1","name":"One","thickness":1.6,"outerCopper":1.0,"innerCopper":null,"layers":[)"
            R"({"kind":"copper","layer":"F.Cu","material":null,"thickness":0.035,"er":null,"outerTrace":null,"innerTrace":null,"traceSource":null},)"
            R"({"kind":"core","layer":null,"material":"FR-4","thickness":1.5,"er":4.5,"outerTrace":1.4,"innerTrace":null,"traceSource":"src"}],)"
            R"("mask":null,"trace":null,"source":"src","note":null,"verified":true})");
  // The set-up view writes its stack-up the same way.
  const BoardSetupView view = board_setup_view(Query{"jlcpcb/1-layer", 1, options()});
  ASSERT_TRUE(view.stackup);
  const std::string text = kv_json::to_json_text(view);
  EXPECT_NE(text.find(stackup_text(*view.stackup)), std::string::npos);
  EXPECT_NE(text.find(R"("innerCopper":null,"layers":[)"), std::string::npos) << text;
}

TEST(StackupRecords, Marking) {
  kv_fabs::Marking marking;
  marking.added_by_default = true;
  marking.source = "m";
  marking.note = "n";
  marking.choices = {{"none", "No mark", 0, std::nullopt, std::nullopt},
                     {"spot", "At a spot", 1.5, kv_fabs::Placeholder{std::nullopt, {{10, 5}}}, "x"}};
  std::string text;
  kv_json::CompactWriter writer(text);
  write_marking(marking, writer);
  EXPECT_EQ(text,
            R"({"addedByDefault":true,"choices":[{"id":"none","name":"No mark","fee":0.0,"placeholder":null,"note":null},)"
            R"({"id":"spot","name":"At a spot","fee":1.5,"placeholder":{"text":null,"sizes":[[10.0,5.0]]},"note":"x"}],)"
            R"("source":"m","note":"n"})");
}

}  // namespace
