// The design build and its report: the report's form and reader, the conversions of the
// two rule checks' findings, the build's steps on the example board, fast and full
// builds, cancellation and a circuit engine that throws.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <tbb/global_control.h>

#include "example_design.hpp"
#include "design/access.hpp"
#include "design/build.hpp"
#include "design/report.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-board/drc.hpp"
#include "kv-circuit/report.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/error.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using korvane::testing::example_text;

kv_model::Design design_build_example() {
  auto value = kv_json::parse_json_value(example_text());
  EXPECT_TRUE(value.has_value());
  auto design = design_from_value(*value);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error());
  return design ? std::move(*design) : kv_model::Design{};
}

SharedLibrary design_build_library() {
  static const SharedLibrary state = [] {
    testing::TempDir dir;
    return load_library_state(dir.path() / "library", std::make_shared<KicadLibraries>());
  }();
  return state;
}

std::expected<DesignBuild, std::string> design_build_build(const kv_model::Design& design, BuildContext& context,
                                              bool fast = false, StopFlag cancel = {}) {
  return DesignBuild::build(design, BuildLibrary{design_build_library(), nullptr}, context, fast, cancel);
}

// ---- the report ----

TEST(Report, WritesOnlyWhatIsSet) {
  ReportFinding f;
  f.id = "x";
  f.text = "A.";
  EXPECT_EQ(kv_json::to_json_text(f),
            R"({"id":"x","kind":"design","severity":"error","text":"A."})");
  Report empty{.engine = "native", .findings = {}, .stats = {}, .error = std::nullopt};
  EXPECT_EQ(write_report(empty), R"({"engine":"native","findings":[],"stats":{}})");

  // A coordinate that is not finite is written as null, and such a report still reads:
  // the position is then absent.
  ReportPlace place;
  place.part = "r1";
  place.at = std::array<double, 2>{std::nan(""), 2.5};
  f.places = {place};
  Report r{.engine = "native", .findings = {f}, .stats = {}, .error = std::nullopt};
  const std::string text = write_report(r);
  EXPECT_NE(text.find(R"("at":[null,2.5])"), std::string::npos) << text;
  auto back = parse_report(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_FALSE(back->findings[0].places[0].at.has_value());
  EXPECT_EQ(back->findings[0].places[0].part, std::optional<std::string>("r1"));
}

TEST(Report, ReaderCases) {
  struct Case {
    const char* text;
    bool ok;
    const char* error_part;
  };
  const Case cases[] = {
      {R"({"engine":"native"})", true, ""},
      {R"({"engine":"native","findings":null})", false, ""},
      {R"({"findings":[]})", false, "engine"},
      {R"({"engine":"a","engine":"b"})", false, "engine"},
      {R"({"engine":"a","extra":{"x":[1]}})", true, ""},
      {R"(["native",[],{"n":1}])", true, ""},
      {R"({"engine":"a","stats":{"n":1,"n":2.5}})", true, ""},
      {R"({"engine":"a","findings":[{"id":"x","kind":"Drc","severity":"error","text":"t"}]})",
       false, "Drc"},
      {R"({"engine":"a","findings":[{"id":"x","kind":{"drc":null},"severity":"error","text":"t"}]})",
       true, ""},
  };
  for (const Case& c : cases) {
    auto read = parse_report(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text << " " << (read ? "" : read.error());
    if (!read) {
      EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
    }
  }
  auto stats = parse_report(R"({"engine":"a","stats":{"n":1,"f":2.0,"n":3}})");
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->stats.at("n"), kv_json::Value(std::uint64_t{3}));
  EXPECT_TRUE(stats->stats.at("f").is_f64());
}

TEST(Report, DrcKindsPlacesAndFixes) {
  struct Case {
    std::string_view rule;
    FindingKind kind;
    const char* label;
  };
  const Case cases[] = {
      {"courtyard-overlap", FindingKind::drc, "Apply the fix"},
      {"silk-overlap", FindingKind::assembly, "Apply the fix"},
      {"silk-edge", FindingKind::dfm, "Apply the fix"},
      {"island", FindingKind::drc, "Remove the zone's islands"},
      {"dangling", FindingKind::drc, "Remove the track"},
      {"dangling-via", FindingKind::drc, "Remove the via"},
      {"via-size", FindingKind::dfm, "Enlarge the via"},
      {"annular-ring", FindingKind::dfm, "Enlarge the via"},
      {"pad-size", FindingKind::dfm, "Switch to ENIG"},
      {"decoupling", FindingKind::assembly, "Apply the fix"},
  };
  for (const Case& c : cases) {
    kv_board::DrcFinding f;
    f.id = "drc.x";
    f.rule = c.rule;
    f.fix = kv_json::Value(kv_json::Object{});
    const ReportFinding r = report_finding_of_drc(f);
    EXPECT_EQ(r.kind, c.kind) << c.rule;
    ASSERT_EQ(r.fixes.size(), 1u);
    EXPECT_EQ(r.fixes[0].label, c.label) << c.rule;
  }
  kv_board::DrcFinding pads;
  pads.rule = "clearance";
  pads.places = {
      {kv_board::DrcPlaceKind::Pad, "p:u1#3", "u1#3", "GND", "F.Cu", std::pair(1.0, 2.0)},
      {kv_board::DrcPlaceKind::Pad, "p:j1@2", "j1@2", std::nullopt, std::nullopt, std::nullopt},
      {kv_board::DrcPlaceKind::Pad, "p:h1", "h1", std::nullopt, std::nullopt, std::nullopt},
      {kv_board::DrcPlaceKind::Board, "b:", "board", std::nullopt, std::nullopt, std::nullopt},
      {kv_board::DrcPlaceKind::Keepout, "k:ant", "ant", std::nullopt, std::nullopt, std::nullopt},
  };
  const ReportFinding r = report_finding_of_drc(pads);
  EXPECT_TRUE(r.fixes.empty());
  ASSERT_EQ(r.places.size(), 5u);
  EXPECT_EQ(r.places[0].pin, std::optional<std::string>("u1#3"));
  EXPECT_EQ(r.places[0].part, std::optional<std::string>("u1"));
  EXPECT_EQ(r.places[0].net, std::optional<std::string>("GND"));
  EXPECT_EQ(r.places[0].at, (std::optional<std::array<double, 2>>{{1.0, 2.0}}));
  EXPECT_EQ(r.places[1].part, std::optional<std::string>("j1"));
  EXPECT_EQ(r.places[2].part, std::optional<std::string>("h1"));
  EXPECT_EQ(r.places[2].pin, std::optional<std::string>("h1"));
  EXPECT_EQ(r.places[3], ReportPlace{});
  EXPECT_EQ(r.places[4].keepout, std::optional<std::string>("ant"));
}

TEST(Report, ErcConversion) {
  kv_json::Object changes;
  changes.insert("title", kv_json::Value("x"));
  auto f = kv_circuit::Finding::make("erc.part.unknown", "r1", kv_circuit::Severity::warning, "Hm")
               .with_pin("r1", "1", "GND")
               .with_prompt("Find one")
               .with_alternative("Other", changes);
  const ReportFinding r = report_finding_of_erc(f);
  EXPECT_EQ(r.kind, FindingKind::erc);
  EXPECT_EQ(r.severity, Severity::warning);
  ASSERT_EQ(r.fixes.size(), 2u);
  EXPECT_EQ(r.fixes[0], (ReportFix{"Ask the AI", std::nullopt, "Find one"}));
  EXPECT_EQ(r.fixes[1].label, "Other");
  EXPECT_EQ(r.places[0].part, std::optional<std::string>("r1"));
  EXPECT_EQ(r.places[0].pin, std::optional<std::string>("1"));
  // Only rules longer than "erc." that begin with it are electrical.
  for (const char* rule : {"erc", "lint.x", "er"}) {
    kv_circuit::Finding g;
    g.rule = rule;
    EXPECT_EQ(report_finding_of_erc(g).kind, FindingKind::design) << rule;
  }
}

TEST(Report, WaiversAndOrder) {
  auto finding = [](std::string id, Severity s) {
    ReportFinding f;
    f.id = std::move(id);
    f.severity = s;
    return f;
  };
  std::vector<ReportFinding> list = {finding("a", Severity::info), finding("b", Severity::error),
                                     finding("c", Severity::error), finding("d", Severity::error),
                                     finding("e", Severity::warning)};
  apply_waivers(list, {{"c", "first"}, {"c", "known"}});
  sort_findings(list);
  std::vector<std::string> ids;
  for (const auto& f : list) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "d", "c", "e", "a"}));
  EXPECT_EQ(list[2].waived, std::optional<std::string>("known"));
}

TEST(Report, ItemInPathAndModelErrors) {
  struct Case {
    std::string path, prefix;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"(parts["U1"].value)", "parts[", "U1"},
      {"parts[R1].value", "parts[", "R1"},
      {"parts[3].value", "parts[", std::nullopt},
      {"parts[].value", "parts[", std::nullopt},
      {"parts[R1", "parts[", std::nullopt},
      {R"(parts[""])", "parts[", std::nullopt},
      {"nets[VBUS]", "nets[", "VBUS"},
      {"blocks[2]", "blocks[", std::nullopt},
      {"layout.place[mcu].at", "parts[", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(item_in_path(c.path, c.prefix), c.id) << c.path;

  const ReportFinding net = finding_from_model_error(kv_model::ModelError::make("nets[VBUS]", "x"));
  ASSERT_EQ(net.places.size(), 1u);
  EXPECT_EQ(net.places[0].net, std::optional<std::string>("VBUS"));
  EXPECT_TRUE(
      finding_from_model_error(kv_model::ModelError::make("blocks[2]", "x")).places.empty());
  const ReportFinding whole = finding_from_model_error(kv_model::ModelError::make("", "Bad."));
  EXPECT_EQ(whole.id, "design");
  EXPECT_EQ(whole.text, "Bad.");
  // 300 bytes of two-byte characters: cut to 200 bytes at most, never inside one.
  std::string path = "parts[";
  while (path.size() < 300) path += "\xC3\xA9";
  const ReportFinding cut = finding_from_model_error(kv_model::ModelError::make(path, "x"));
  EXPECT_LE(cut.id.size(), 200u);
  EXPECT_GE(cut.id.size(), 199u);
  EXPECT_TRUE(cut.id.starts_with("design/parts["));
  EXPECT_TRUE(kv_json::parse_json_value("\"" + cut.id.substr(13) + "\"").has_value());
}

TEST(Report, CappedForView) {
  for (std::size_t n : {std::size_t{2000}, std::size_t{2001}}) {
    Report r;
    r.engine = "native";
    r.findings.resize(n);
    const Report shown = report_for_view(r);
    EXPECT_EQ(shown.findings.size(), 2000u);
    if (n == 2000) {
      EXPECT_FALSE(shown.stats.contains("findingsNotShown"));
    } else {
      EXPECT_EQ(shown.stats.at("findingsNotShown"), kv_json::Value(std::uint64_t{1}));
    }
  }
}

// OpenSSL's SipHash with one compression and three finalisation rounds, its 8 output
// bytes read back to front, is the reference.
std::string openssl_key(std::string_view bytes) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  unsigned int size = 8, c = 1, d = 3;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("size", &size),
                         OSSL_PARAM_construct_uint("c-rounds", &c),
                         OSSL_PARAM_construct_uint("d-rounds", &d), OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, key, sizeof key, params);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char out[8];
  std::size_t n = 0;
  EVP_MAC_final(ctx, out, &n, sizeof out);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (int i = 7; i >= 0; --i) {
    hex.push_back(DIGITS[out[i] >> 4]);
    hex.push_back(DIGITS[out[i] & 15]);
  }
  std::ostringstream count;
  count << std::hex << bytes.size();
  return hex + "-" + count.str();
}

TEST(Report, ContentKeys) {
  EXPECT_TRUE(content_key("").ends_with("-0"));
  const std::string k = content_key(std::string(300, 'a'));
  EXPECT_TRUE(k.ends_with("-12c")) << k;
  EXPECT_EQ(k.find('-'), 16u) << k;  // leading zero digits are kept
  for (std::size_t n : {0, 1, 7, 8, 15, 64, 300, 1000}) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
    EXPECT_EQ(content_key(bytes), openssl_key(bytes)) << n;
  }
}

TEST(BoardReply, Frame) {
  const std::string key(30, 'k');
  const std::string frame = encode_board_reply(key, "KVB1....", key);
  EXPECT_EQ(frame.substr(0, 8), std::string("KVBK\x1E\0\0\0", 8));
  EXPECT_EQ(frame.size(), 38u);
  EXPECT_EQ(encode_board_reply(key, "KVB1....", "old").size(), 46u);
}

// ---- the build ----

TEST(DesignBuild, ExampleBoardFindingsAreTheChecksOwn) {
  auto context = BuildContext::detached();
  auto built = design_build_build(design_build_example(), *context);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_TRUE(built->circuit);
  ASSERT_TRUE(built->board) << built->board_failure.value_or("");
  std::vector<ReportFinding> expected;
  for (const auto& f : built->circuit->findings) expected.push_back(report_finding_of_erc(f));
  for (const auto& f : built->board->rule_report->findings)
    expected.push_back(report_finding_of_drc(f));
  sort_findings(expected);
  EXPECT_EQ(built->report.findings, expected);
  EXPECT_EQ(built->report.engine, "native");
  const auto& stats = built->report.stats;
  for (const char* key : {"blocks", "parts", "nets", "components", "ercErrors", "layers",
                          "boardWidth", "boardHeight", "placed", "unrouted", "vias", "trackLength",
                          "drcErrors", "drcWarnings", "drcNotes", "routed"})
    EXPECT_TRUE(stats.contains(key)) << key;
  EXPECT_EQ(stats.at("boardWidth"), kv_json::Value(40.0));
  EXPECT_EQ(stats.at("layers"), kv_json::Value(std::uint64_t{2}));
  EXPECT_EQ(stats.at("trackLength"), kv_json::Value(3.4));
  auto scene = built_board(*built);
  ASSERT_TRUE(scene.has_value()) << scene.error();
  EXPECT_TRUE((*scene)->starts_with("KVB1"));
  // The scene drawn beside the check is the one the cells hand out.
  EXPECT_EQ(board_file(*built)->tag, content_key(**scene));
  // The last result is kept for the next build.
  EXPECT_TRUE(context->fill_and_check.lock()->last.has_value());
}

TEST(DesignBuild, WithoutABoard) {
  kv_model::Design design = design_build_example();
  design.board.reset();
  auto context = BuildContext::detached();
  auto built = design_build_build(design, *context);
  ASSERT_TRUE(built.has_value());
  EXPECT_FALSE(built->board);
  for (const auto& f : built->report.findings) EXPECT_NE(f.id, "drc.board");
  EXPECT_FALSE(built->report.stats.contains("layers"));
  EXPECT_TRUE(built->report.stats.contains("components"));
  EXPECT_EQ(built_board(*built).error(), NO_BOARD_YET);
}

std::expected<kv_circuit::Circuit, std::string> throwing_expander(const kv_model::Design&,
                                                                  const kv_library::Library&) {
  throw std::logic_error("broken invariant");
}

TEST(DesignBuild, CircuitEngineFailure) {
  set_circuit_expander_for_tests(&throwing_expander);
  auto context = BuildContext::detached();
  auto built = design_build_build(design_build_example(), *context);
  set_circuit_expander_for_tests(nullptr);
  ASSERT_TRUE(built.has_value());
  EXPECT_FALSE(built->circuit);
  EXPECT_FALSE(built->board);
  ASSERT_FALSE(built->report.findings.empty());
  EXPECT_EQ(built->report.findings[0].id, "erc");
  EXPECT_EQ(built->report.findings[0].text, CIRCUIT_FAILURE_TEXT);
  EXPECT_EQ(built->report.stats.at("nets"), kv_json::Value(std::uint64_t{4}));
  EXPECT_FALSE(built->report.stats.contains("layers"));
}

TEST(DesignBuild, BoardFailureKeepsTheCircuit) {
  kv_model::Design design = design_build_example();
  design.board->outline = kv_model::SvgOutline{"logo", {{30.0}, {20.0}}};
  auto context = BuildContext::detached();
  auto built = design_build_build(design, *context);
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->circuit);
  EXPECT_FALSE(built->board);
  bool found = false;
  for (const auto& f : built->report.findings) {
    if (f.id != "drc.board") continue;
    found = true;
    EXPECT_EQ(f.text,
              "Korvane couldn't build the board: The board outline uses the drawing `logo`, but "
              "there's no imported drawing `logo` in this project.");
  }
  EXPECT_TRUE(found);
}

TEST(DesignBuild, CancelledLeavesTheLastResult) {
  auto context = BuildContext::detached();
  ASSERT_TRUE(design_build_build(design_build_example(), *context).has_value());
  const auto before = context->fill_and_check.lock()->last->report;
  StopFlag stop;
  stop.stop();
  auto cancelled = design_build_build(design_build_example(), *context, false, stop);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), BUILD_CANCELLED);
  EXPECT_EQ(context->fill_and_check.lock()->last->report, before);
}

// The flag raised while the circuit is expanded: the build stops before the board
// stage, a fast build too (it fills and checks nothing, so only the steps between the
// stages can notice), and the last result stays as it was.
const StopFlag* stop_during_expansion = nullptr;
std::expected<kv_circuit::Circuit, std::string> stopping_expander(
    const kv_model::Design& design, const kv_library::Library& design_build_library) {
  stop_during_expansion->stop();
  return kv_board::expand_circuit(design, design_build_library);
}

TEST(DesignBuild, StopDuringTheCircuitEndsTheBuild) {
  auto context = BuildContext::detached();
  ASSERT_TRUE(design_build_build(design_build_example(), *context).has_value());
  const auto before = context->fill_and_check.lock()->last->report;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "full");
    StopFlag stop;
    stop_during_expansion = &stop;
    set_circuit_expander_for_tests(&stopping_expander);
    auto cancelled = design_build_build(design_build_example(), *context, fast, stop);
    set_circuit_expander_for_tests(nullptr);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), BUILD_CANCELLED);
    EXPECT_EQ(context->fill_and_check.lock()->last->report, before);
  }
  // Without a board section nothing polls inside the build at all.
  kv_model::Design bare = design_build_example();
  bare.board.reset();
  StopFlag stop;
  stop_during_expansion = &stop;
  set_circuit_expander_for_tests(&stopping_expander);
  auto cancelled = design_build_build(bare, *context, false, stop);
  set_circuit_expander_for_tests(nullptr);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), BUILD_CANCELLED);
}

// A cancelled build's scene drawing is handed to the context: handing it over does not
// wait for it, and the context waits for it when it goes.
TEST(DesignBuild, ContextKeepsACancelledBuildsDrawing) {
  auto context = BuildContext::detached();
  auto drew = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::jthread drawing([drew, ended] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drew->store(true);
    ended->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  context->finish_drawing(std::move(drawing), ended);
  // A second hand-over joins only drawings that ended.
  auto quick = std::make_shared<std::atomic<bool>>(true);
  context->finish_drawing(std::jthread([] {}), quick);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE(drew->load());
  context.reset();
  EXPECT_TRUE(drew->load());
}

TEST(DesignBuild, FastBuilds) {
  auto context = BuildContext::detached();
  // With no last result a fast build fills and checks and keeps the result.
  auto first = design_build_build(design_build_example(), *context, true);
  ASSERT_TRUE(first && first->board);
  ASSERT_TRUE(first->board->fills);
  const auto kept = context->fill_and_check.lock()->last->report;
  EXPECT_EQ(first->board->rule_report, kept);

  // Parts moved: the fills and the report are the last ones.
  kv_model::Design moved = design_build_example();
  moved.layout.place.begin()->second.at.x = kv_model::Expr{-14.0};
  auto fast = design_build_build(moved, *context, true);
  ASSERT_TRUE(fast && fast->board);
  EXPECT_EQ(fast->board->fills, first->board->fills);
  EXPECT_EQ(fast->board->rule_report, kept);
  EXPECT_EQ(fast->report.stats.at("drcErrors"), first->report.stats.at("drcErrors"));

  // A zone's layers changed: no fills, still the last report.
  kv_model::Design rezoned = design_build_example();
  rezoned.layout.zones[0].layers = {kv_model::CopperLayer::parse("F.Cu").value()};
  auto changed = design_build_build(rezoned, *context, true);
  ASSERT_TRUE(changed && changed->board);
  EXPECT_FALSE(changed->board->fills);
  EXPECT_EQ(changed->board->rule_report, kept);
  EXPECT_EQ(context->fill_and_check.lock()->last->report, kept);
}

TEST(DesignBuild, ZoneFingerprintIsFixed) {
  auto context = BuildContext::detached();
  auto built = design_build_build(design_build_example(), *context);
  ASSERT_TRUE(built && built->board);
  // The byte layout is part of the cache's contract: a change here is a change on purpose.
  EXPECT_EQ(zone_fingerprint(*built->board->board), 14697136581841304941u);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A coordinate that was not finite is written as null; the stored report still reads back
// (without that position), and a file that is no report leaves the revision without one.
TEST(StoredReport, ReadsBackWithANullCoordinate) {
  testing::TempDir dir;
  ProjectStore store(dir.path() / "projects");
  std::filesystem::create_directories(dir.path() / "projects");
  Project p = store.create_project("R").value();
  auto claim = store.begin_change(p.id, p.epoch).value();
  StoreBuild design_build_build;
  design_build_build.design = kv_model::new_design("R");
  design_build_build.report.engine = "native";
  ReportFinding f;
  f.id = "drc.x";
  ReportPlace place;
  place.part = "u1";
  place.at = std::array<double, 2>{std::numeric_limits<double>::infinity(), 1.0};
  f.places = {place};
  design_build_build.report.findings = {f};
  p = store
          .commit_revision(claim.ticket, design_build_build, store.history_entry("a", RevisionSource::editor),
                           {}, std::nullopt)
          .value();
  store.release_change(claim.ticket.change_id);
  const std::string revision = *p.current_revision();

  ProjectStore fresh(dir.path() / "projects");
  auto report = fresh.read_revision_report(p.id, revision);
  ASSERT_TRUE(report.has_value());
  const kv_json::Value& read_place =
      report->find("findings")->array()[0].find("places")->array()[0];
  EXPECT_EQ(read_place.find("part")->string(), "u1");
  EXPECT_EQ(read_place.find("at"), nullptr);

  const auto file = dir.path() / "projects" / p.id / "revisions" / revision / "report.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"findings":[]})";
  EXPECT_FALSE(fresh.read_revision_report(p.id, revision).has_value());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A holder that failed with the fill-and-check lock held may have left the fill cache
// half changed: the next build starts from an empty cache instead of reusing it.
TEST(DesignBuild, PoisonedFillCacheIsNotReused) {
  auto context = BuildContext::detached();
  ASSERT_TRUE(design_build_build(design_build_example(), *context).has_value());
  ASSERT_TRUE(design_build_build(design_build_example(), *context).has_value());
  EXPECT_GT(context->fill_and_check.lock()->fill_cache.reused, 0u);

  try {
    auto guard = context->fill_and_check.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(context->fill_and_check.is_poisoned());
  auto after = design_build_build(design_build_example(), *context);
  ASSERT_TRUE(after && after->board);
  EXPECT_EQ(context->fill_and_check.lock()->fill_cache.reused, 0u);
  EXPECT_FALSE(context->fill_and_check.is_poisoned());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(DesignBuild, AsyncEntryReadsTheTokenFirst) {
  Runtime runtime;
  auto context = BuildContext::detached();
  CancellationToken cancelled;
  cancelled.cancel();
  auto refused = runtime.block_on(build_design_async(
      runtime, design_build_example(), BuildLibrary{design_build_library(), nullptr}, context, cancelled, false));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), BUILD_CANCELLED);
  EXPECT_FALSE(context->fill_and_check.lock()->last.has_value());

  auto built = runtime.block_on(build_design_async(
      runtime, design_build_example(), BuildLibrary{design_build_library(), nullptr}, context, CancellationToken(), false));
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_TRUE(built->board);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// What a revision stores of a build: the report, the circuit and the scene, as bytes.
struct StoredBytes {
  std::string report;
  std::string circuit;
  std::string scene;
  bool operator==(const StoredBytes&) const = default;
};

StoredBytes commit_and_read(const DesignBuild& built) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "projects");
  ProjectStore store(dir.path() / "projects");
  Project p = store.create_project("T").value();
  auto claim = store.begin_change(p.id, p.epoch).value();
  p = store
          .commit_revision(claim.ticket, built.store_view(),
                           store.history_entry("a", RevisionSource::editor), {}, std::nullopt)
          .value();
  store.release_change(claim.ticket.change_id);
  const fs::path folder = dir.path() / "projects" / p.id / "revisions" / *p.current_revision();
  auto slurp = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  auto scene = read_stored_scene(slurp("board.kvb"), 1u << 30);
  return StoredBytes{slurp("report.json"), slurp("circuit.json"), scene.value_or("")};
}

// "circuit.json" is the circuit's own compact text, the one "read_circuit" would write.
TEST(StoredRevision, CircuitIsWrittenCompactByItsOwnWriter) {
  auto context = BuildContext::detached();
  auto built = design_build_build(design_build_example(), *context);
  ASSERT_TRUE(built && built->circuit);
  std::string expected;
  kv_json::CompactWriter writer(expected);
  kv_circuit::write_circuit(writer, *built->circuit);
  const StoredBytes stored = commit_and_read(*built);
  EXPECT_EQ(stored.circuit, expected);
  EXPECT_EQ(stored.circuit.find('\n'), std::string::npos);
  EXPECT_EQ(stored.report, write_report(built->report));
  // Counts are integers, sizes and the routed share floats, the statistics in key order.
  for (const char* member : {R"("boardHeight":30.0,"boardWidth":40.0,)", R"("layers":2,)",
                             R"("routed":6.3,"trackLength":3.4,"unrouted":15,)"})
    EXPECT_NE(stored.report.find(member), std::string::npos) << member;
}

// The build on one worker thread and on sixteen stores the same bytes. The last row is the
// check's own control: the board without its track must be seen to differ.
TEST(StoredRevision, SameBytesOnOneAndSixteenThreads) {
  auto stored_with = [](std::size_t threads, const kv_model::Design& design) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    auto context = BuildContext::detached();
    auto built = design_build_build(design, *context);
    EXPECT_TRUE(built && built->board);
    return built ? commit_and_read(*built) : StoredBytes{};
  };
  const kv_model::Design design = design_build_example();
  kv_model::Design trackless = design;
  ASSERT_FALSE(trackless.layout.tracks.empty());
  trackless.layout.tracks.clear();
  const StoredBytes one = stored_with(1, design);
  ASSERT_FALSE(one.scene.empty());
  struct Row {
    std::size_t threads;
    const kv_model::Design* design;
    bool same;
  };
  for (const Row& row :
       {Row{16, &design, true}, Row{1, &design, true}, Row{16, &trackless, false}}) {
    const StoredBytes other = stored_with(row.threads, *row.design);
    EXPECT_EQ(
        other.report == one.report && other.circuit == one.circuit && other.scene == one.scene,
        row.same)
        << row.threads << " threads";
    if (row.same) {
      EXPECT_EQ(other.report, one.report);
      EXPECT_EQ(other.circuit, one.circuit);
      EXPECT_TRUE(other.scene == one.scene) << "the scenes differ";
    }
  }
}

}  // namespace
}  // namespace korvane
