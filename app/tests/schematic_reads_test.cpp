// The schematic document's JSON form, the slot that keeps a build's schematic, the
// "read_schematic" command over loopback, and the revision pictures with their cache.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "design/build.hpp"
#include "design/thumbnail.hpp"
#include "desktop/desktop.hpp"
#include "example_design.hpp"
#include "exports/commands.hpp"
#include "exports/models_watch.hpp"
#include "exports/schematic.hpp"
#include "exports/schematic_json.hpp"
#include "kv-json/parse.hpp"
#include "kv-render/thumbnail.hpp"
#include "program_fixture.hpp"
#include "shell_fixture.hpp"

namespace {

namespace ex = korvane::exports;
namespace ks = kv_schematic;
using korvane::testing::example_text;
using korvane::testing::InProcessProgram;
using namespace std::chrono_literals;

std::vector<std::string> keys_of(const kv_json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.object().members()) keys.push_back(m.key);
  return keys;
}

// Follows "a.0.b" through objects and arrays.
const kv_json::Value* at_path(const kv_json::Value& root, const std::string& path) {
  const kv_json::Value* v = &root;
  std::size_t start = 0;
  while (v && start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    const std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (v->is_array()) {
      const std::size_t i = std::stoul(step);
      v = i < v->array().size() ? &v->array()[i] : nullptr;
    } else {
      v = v->find(step);
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

ks::SchematicText plain_text(std::string t) {
  ks::SchematicText text;
  text.text = std::move(t);
  text.size = 1.27;
  text.role = ks::TextRole::pin_name;
  return text;
}

ks::GeneratedSchematic one_of_each() {
  ks::GeneratedSchematic doc;
  doc.title = "Board";
  doc.paper = kv_model::Sheet::letter;
  ks::SchematicSheet sheet;
  sheet.id = "sheet:2";
  sheet.number = 2;
  sheet.size = {279.4, 215.9};
  sheet.title_block.title = "Board";
  sheet.title_block.sheet = "Sheet 2 of 3";
  sheet.title_block.paper = "Letter";
  sheet.title_block.graphics.push_back(ks::GraphicArc{{0, 0}, {1, 1}, {2, 0}, 0.25});
  sheet.title_block.graphics.push_back(ks::GraphicRect{{0, 0}, {5, 5}, 0.25, ks::GraphicFill::none});
  sheet.title_block.graphics.push_back(
      ks::GraphicPolyline{{{0, 0}, {1, 2}}, 0.1, ks::GraphicFill::outline});
  sheet.title_block.graphics.push_back(
      ks::GraphicCircle{{3, 3}, 1, 0.1, ks::GraphicFill::background});
  doc.sheets.push_back(sheet);
  ks::SchematicFrame frame;
  frame.id = "frame:g";
  frame.title = "Loose parts";
  frame.sheet = 2;
  doc.frames.push_back(frame);
  ks::SchematicSymbol symbol;
  symbol.id = "r1";
  symbol.designator = "R1";
  symbol.part = "r1";
  symbol.frame = "frame:g";
  symbol.rotate = 90;
  ks::SchematicPin loose;
  loose.id = "r1#1";
  loose.number = "1";
  loose.type = kv_library::ElectricalType::tri_state;
  symbol.pins.push_back(loose);
  ks::SchematicPin marked = loose;
  marked.id = "r1#2";
  marked.number = "2";
  marked.nc = true;
  marked.net = "N1";
  symbol.pins.push_back(marked);
  symbol.texts.push_back(plain_text("1"));
  ks::SchematicText bold = plain_text("RESET");
  bold.bold = true;
  bold.overbar = true;
  bold.rotate = 90;
  bold.anchor = ks::TextAnchor::end;
  symbol.texts.push_back(bold);
  doc.symbols.push_back(symbol);
  doc.wires.push_back({"wire:N1:0", "N1", 2, std::nullopt, {{0, 0}, {2.54, 0}}});
  doc.junctions.push_back({"junction:N1:0", "N1", 2, {1, 1}});
  ks::SchematicLabel label;
  label.id = "label:N1:0";
  label.kind = ks::LabelKind::ground;
  label.net = "GND";
  label.text = "GND";
  label.direction = ks::SheetDirection::down;
  label.shape = ks::LabelShape::passive;
  label.sheet = 2;
  doc.labels.push_back(label);
  doc.no_connects.push_back({"nc:r1#2", "r1#2", 2, {0, 0}, {}});
  ks::SchematicBus bus;
  bus.id = "bus:i2c:0";
  bus.name = "I2C";
  bus.interface = "i2c";
  bus.sheet = 2;
  bus.frame = "frame:g";
  bus.labels = {"label:N1:0"};
  doc.buses.push_back(bus);
  ks::SchematicNet net;
  net.name = "GND";
  net.kind = kv_circuit::NetKind::ground;
  net.drawn = ks::NetDrawing::power;
  net.pins = {"r1#1"};
  net.sheets = {2};
  net.bounds = {{2, {{0, 0}, {1, 1}}}};
  doc.nets.push_back(net);
  doc.notes.push_back({"A note.", {"r1"}});
  return doc;
}

using Keys = std::vector<std::string>;

TEST(SchematicJson, EmptyDocumentWritesEveryList) {
  ks::GeneratedSchematic doc;
  doc.title = "T";
  EXPECT_EQ(ex::schematic_json_text(doc),
            R"({"format":1,"title":"T","grid":1.27,"paper":"A4","sheets":[],"frames":[],)"
            R"("symbols":[],"wires":[],"junctions":[],"labels":[],"noConnects":[],"buses":[],)"
            R"("nets":[],"notes":[]})");
}

// Each record's members in writing order, optional ones left out, flags only when true.
TEST(SchematicJson, MembersInOrderAndLeftOut) {
  const std::string text = ex::schematic_json_text(one_of_each());
  auto doc = kv_json::parse_json_value(text);
  ASSERT_TRUE(doc) << text;
  const std::vector<std::pair<std::string, Keys>> table{
      {"sheets.0", {"id", "number", "origin", "size", "border", "titleBlock"}},
      {"sheets.0.titleBlock", {"bounds", "title", "sheet", "paper", "graphics", "texts"}},
      {"sheets.0.titleBlock.graphics.0", {"kind", "start", "mid", "end", "width"}},
      {"sheets.0.titleBlock.graphics.1", {"kind", "min", "max", "width", "fill"}},
      {"sheets.0.titleBlock.graphics.2", {"kind", "points", "width", "fill"}},
      {"sheets.0.titleBlock.graphics.3", {"kind", "center", "radius", "width", "fill"}},
      {"frames.0",
       {"id", "kind", "title", "sheet", "bounds", "origin", "positioned", "parts", "texts"}},
      {"symbols.0",
       {"id", "designator", "part", "frame", "sheet", "at", "rotate", "mirror", "positioned",
        "oriented", "dnp", "bounds", "body", "graphics", "pins", "texts"}},
      {"symbols.0.pins.0", {"id", "number", "name", "type", "at", "end", "direction"}},
      {"symbols.0.pins.1", {"id", "number", "name", "type", "at", "end", "direction", "net", "nc"}},
      {"symbols.0.texts.0", {"text", "at", "size", "anchor", "rotate", "role"}},
      {"symbols.0.texts.1", {"text", "at", "size", "anchor", "rotate", "bold", "overbar", "role"}},
      {"wires.0", {"id", "net", "sheet", "points"}},
      {"junctions.0", {"id", "net", "sheet", "at"}},
      {"labels.0",
       {"id", "kind", "net", "text", "at", "direction", "shape", "sheet", "bounds", "graphics",
        "texts"}},
      {"noConnects.0", {"id", "pin", "sheet", "at", "graphics"}},
      {"buses.0",
       {"id", "name", "interface", "sheet", "frame", "labels", "bounds", "graphics", "texts"}},
      {"nets.0", {"name", "kind", "drawn", "pins", "sheets", "bounds"}},
      {"nets.0.bounds.0", {"sheet", "bounds"}},
      {"notes.0", {"text", "items"}},
  };
  for (const auto& [path, keys] : table) {
    const kv_json::Value* v = at_path(*doc, path);
    ASSERT_TRUE(v && v->is_object()) << path;
    EXPECT_EQ(keys_of(*v), keys) << path;
  }
  // The names of every enumeration as written.
  const std::vector<std::pair<std::string, std::string>> words{
      {"paper", "letter"},
      {"sheets.0.titleBlock.paper", "Letter"},
      {"sheets.0.titleBlock.graphics.1.fill", "none"},
      {"sheets.0.titleBlock.graphics.2.fill", "outline"},
      {"sheets.0.titleBlock.graphics.3.fill", "background"},
      {"frames.0.kind", "group"},
      {"symbols.0.pins.0.type", "tri-state"},
      {"symbols.0.pins.0.direction", "left"},
      {"symbols.0.texts.0.role", "pinName"},
      {"symbols.0.texts.1.anchor", "end"},
      {"labels.0.kind", "ground"},
      {"labels.0.direction", "down"},
      {"labels.0.shape", "passive"},
      {"nets.0.kind", "ground"},
      {"nets.0.drawn", "power"},
  };
  for (const auto& [path, word] : words) {
    const kv_json::Value* v = at_path(*doc, path);
    ASSERT_TRUE(v && v->is_string()) << path;
    EXPECT_EQ(v->string(), word) << path;
  }
  // Points are pairs, whole numbers keep their fraction, "rotate" 0 is written.
  EXPECT_NE(text.find(R"("size":[279.4,215.9])"), std::string::npos);
  EXPECT_NE(text.find(R"("points":[[0.0,0.0],[2.54,0.0]])"), std::string::npos);
  EXPECT_NE(text.find(R"("anchor":"start","rotate":0,"role")"), std::string::npos);
  EXPECT_NE(text.find(R"("nc":true)"), std::string::npos);
}

// The slot answers its kept result for the same date and the very same library object; a
// failure is kept like a result; a throw keeps nothing.
TEST(SchematicSlot, KeptByDateAndLibraryIdentity) {
  korvane::SchematicSlot slot;
  int made = 0;
  auto text = [&made](std::string t) {
    return [&made, t] {
      ++made;
      return korvane::SchematicResult(std::make_shared<const std::string>(t));
    };
  };
  auto a = std::make_shared<const int>(1);
  auto b = std::make_shared<const int>(1);
  EXPECT_EQ(**slot.get_or_make("2026-01-01", a, text("one")), "one");
  EXPECT_EQ(**slot.get_or_make("2026-01-01", a, text("two")), "one");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(**slot.get_or_make("2026-01-02", a, text("three")), "three");  // a new day
  EXPECT_EQ(**slot.get_or_make("2026-01-02", b, text("four")), "four");    // another library
  EXPECT_EQ(made, 3);
  b.reset();  // the kept library is gone: nothing matches it any more
  auto c = std::make_shared<const int>(1);
  EXPECT_EQ(**slot.get_or_make("2026-01-02", c, text("five")), "five");
  EXPECT_EQ(made, 4);

  korvane::SchematicSlot failing;
  auto refuse = [&made] {
    ++made;
    return korvane::SchematicResult(std::unexpected(std::string(ex::NO_SCHEMATIC)));
  };
  EXPECT_EQ(failing.get_or_make("d", a, refuse).error(), ex::NO_SCHEMATIC);
  EXPECT_EQ(failing.get_or_make("d", a, text("never")).error(), ex::NO_SCHEMATIC);
  EXPECT_EQ(made, 5);

  korvane::SchematicSlot thrown;
  EXPECT_THROW(thrown.get_or_make("d", a, []() -> korvane::SchematicResult {
    throw std::runtime_error("broken");
  }), std::runtime_error);
  EXPECT_FALSE(thrown.peek("d", a));
}

TEST(SchematicDates, IsoDates) {
  const std::vector<std::pair<std::uint64_t, std::string>> table{
      {0, "1970-01-01"}, {86399, "1970-01-01"}, {86400, "1970-01-02"},
      {951782400, "2000-02-29"}, {1798675200, "2026-12-31"}, {253402300799ULL, "9999-12-31"}};
  for (const auto& [seconds, date] : table) EXPECT_EQ(ex::iso_date(seconds), date) << seconds;
  EXPECT_EQ(ex::today_iso_date().size(), 10u);
}

std::expected<kv_circuit::Circuit, std::string> refused_expansion(const kv_model::Design&,
                                                                  const kv_library::Library&) {
  return std::unexpected(std::string("refused"));
}

struct SchematicProgram : InProcessProgram {
  SchematicProgram() { ex::register_export_commands(shell.dispatcher); }
  std::string committed(korvane::testing::HttpClient& page, const std::string& design) {
    const std::string id =
        kv_json::parse_json_value(invoke(page, "create_project").body)->find("id")->string();
    auto reply = invoke(page, "commit_edit", R"({"id":")" + id + R"(","epoch":0,"design":)" +
                                                 design + R"(,"label":"First"})");
    EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    return id;
  }
};

std::string source_args(const std::string& id, const std::string& source) {
  return R"({"id":")" + id + R"(","source":)" + source + "}";
}

// Generated once per build, day and library, even with the background preparation after
// the commit racing the first read; a reloaded library makes it again.
TEST(ReadSchematic, OncePerBuildDayAndLibrary) {
  SchematicProgram program;
  auto page = program.connect();
  const std::uint64_t before = ex::schematics_made();
  const std::string id = program.committed(*page, example_text());
  const std::string revision = source_args(id, R"({"kind":"revision"})");
  auto first = program.invoke(*page, "read_schematic", revision);
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 300);
  auto second = program.invoke(*page, "read_schematic", revision);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(ex::schematics_made() - before, 1u);

  auto doc = kv_json::parse_json_value(first.body);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("format")->as_u64(), 1u);
  EXPECT_EQ(doc->find("title")->string(), "LED board");
  ASSERT_FALSE(doc->find("symbols")->array().empty());
  const kv_json::Value* date = at_path(*doc, "sheets.0.titleBlock.date");
  ASSERT_TRUE(date && date->is_string());
  EXPECT_EQ(date->string(), ex::today_iso_date());  // the commit's own day

  (void)program.desktop->reload_library();
  auto third = program.invoke(*page, "read_schematic", revision);
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(ex::schematics_made() - before, 2u);
}

TEST(ReadSchematic, RefusalsAndAKeptFailure) {
  SchematicProgram program;
  auto page = program.connect();
  const std::string id = program.committed(*page, example_text());
  // Its schematic made (the read waits for the background preparation), so the count
  // below is the second project's alone.
  EXPECT_EQ(program.invoke(*page, "read_schematic", source_args(id, R"({"kind":"revision"})")).status,
            200);
  const std::vector<std::pair<std::string, std::string>> gone{
      {R"({"kind":"preview","generation":7})", "\"That preview is no longer current.\""},
      {R"({"kind":"draft","turn":"t9"})", "\"That draft is no longer current.\""},
  };
  for (const auto& [source, sentence] : gone) {
    auto reply = program.invoke(*page, "read_schematic", source_args(id, source));
    EXPECT_EQ(reply.status, 400) << source;
    EXPECT_EQ(reply.body, sentence) << source;
  }

  // A circuit that cannot be expanded has no schematic, and the sentence is kept: made
  // once, by the preparation after the commit or by the first read, never again.
  korvane::set_circuit_expander_for_tests(&refused_expansion);
  const std::uint64_t before = ex::schematics_made();
  const std::string broken = program.committed(*page, example_text());
  for (int i = 0; i < 2; ++i) {
    auto reply =
        program.invoke(*page, "read_schematic", source_args(broken, R"({"kind":"revision"})"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "\"" + std::string(ex::NO_SCHEMATIC) + "\"");
  }
  korvane::set_circuit_expander_for_tests(nullptr);
  EXPECT_EQ(ex::schematics_made() - before, 1u);
}

// Thumbnail keys: the board section's text leaves defaults out, so the number 1.6 and no
// thickness share a key while the expression "1.6" does not.
TEST(RevisionThumbnails, KeyFollowsTheBoardText) {
  const kv_model::Board board;
  kv_model::Board number = board;
  number.thickness = kv_model::expr_number(1.6);
  kv_model::Board expression = board;
  expression.thickness = kv_model::Expr{std::string("1.6")};
  kv_model::Board layers = board;
  layers.layers = 4;
  const std::uint64_t base = korvane::thumbnail_key("tag", board);
  EXPECT_EQ(korvane::thumbnail_key("tag", number), base);
  const std::vector<std::pair<std::string, std::uint64_t>> differ{
      {"expression", korvane::thumbnail_key("tag", expression)},
      {"layers", korvane::thumbnail_key("tag", layers)},
      {"tag", korvane::thumbnail_key("tag2", board)},
      {"no board", korvane::thumbnail_key("tag", std::nullopt)},
  };
  for (const auto& [what, key] : differ) EXPECT_NE(key, base) << what;
}

TEST(RevisionThumbnails, CacheKeepsEightOldestOutFirst) {
  korvane::ThumbnailCache cache;
  std::vector<korvane::SharedThumbnail> pictures;
  for (std::uint64_t k = 0; k < 9; ++k) {
    pictures.push_back(std::make_shared<const std::expected<std::string, std::string>>(
        std::to_string(k)));
    cache.add(k, pictures.back());
  }
  EXPECT_EQ(cache.find(0), nullptr);
  for (std::uint64_t k = 1; k < 9; ++k) EXPECT_EQ(cache.find(k), pictures[k]) << k;
}

// A commit keeps a picture: the board's, drawn once for the same board; without a board
// the schematic's, never the generic drawing.
TEST(RevisionThumbnails, CommitsKeepTheBoardOrTheSchematic) {
  SchematicProgram program;
  auto page = program.connect();
  const auto placeholder = kv_render::placeholder_thumbnail();
  ASSERT_TRUE(placeholder);
  const std::string generic(placeholder->begin(), placeholder->end());

  // A board of its own size, so no other test's picture is in the cache.
  auto sized = kv_json::parse_json_value(example_text());
  ASSERT_TRUE(sized);
  kv_json::Value& size = *sized->find("board")->find("outline")->find("size");
  size.array()[0] = kv_json::Value(41.25);
  const std::string text = kv_json::to_compact(*sized);
  const std::uint64_t before = korvane::thumbnails_drawn();
  const std::string board = program.committed(*page, text);
  const std::string again = program.committed(*page, text);
  EXPECT_EQ(korvane::thumbnails_drawn() - before, 1u);
  auto first = program.invoke(*page, "read_thumbnail", R"({"id":")" + board + R"("})");
  auto second = program.invoke(*page, "read_thumbnail", R"({"id":")" + again + R"("})");
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 200);
  EXPECT_EQ(first.body.substr(1, 3), "PNG");
  EXPECT_EQ(second.body, first.body);
  EXPECT_NE(first.body, generic);

  auto design = kv_json::parse_json_value(example_text());
  ASSERT_TRUE(design);
  design->object().swap_remove("board");
  design->object().swap_remove("layout");
  const std::string boardless = program.committed(*page, kv_json::to_compact(*design));
  auto picture = program.invoke(*page, "read_thumbnail", R"({"id":")" + boardless + R"("})");
  ASSERT_EQ(picture.status, 200) << picture.body.substr(0, 200);
  EXPECT_EQ(picture.body.substr(1, 3), "PNG");
  EXPECT_NE(picture.body, generic);
  EXPECT_NE(picture.body, first.body);
}

// One watcher at a time; "models-ready" only when the generation grew, with the pending
// count of the same look; it ends once nothing is pending.
TEST(ModelsWatcher, OneAtATimeAnnouncingGrowth) {
  korvane::testing::ShellFixture shell;
  std::mutex mutex;
  std::vector<std::string> events;
  shell.app->set_event_sink([&](std::string_view event, std::string_view payload) {
    std::lock_guard lock(mutex);
    events.push_back(std::string(event) + " " + std::string(payload));
    return true;
  });
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(3);
  auto pending = std::make_shared<std::atomic<std::size_t>>(0);
  const ex::ModelProgress progress{[generation] { return generation->load(); },
                                   [pending] { return pending->load(); }};
  auto seen = [&] {
    std::lock_guard lock(mutex);
    return events;
  };
  auto wait_until = [](auto done) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    return done();
  };

  // Nothing pending and nothing new since the request: no watcher.
  EXPECT_FALSE(ex::watch_models(shell.app, 3, progress, 10ms));
  pending->store(2);
  ASSERT_TRUE(ex::watch_models(shell.app, 3, progress, 10ms));
  EXPECT_FALSE(ex::watch_models(shell.app, 3, progress, 10ms));  // already watching
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(seen().empty());  // the generation did not grow
  generation->store(5);
  ASSERT_TRUE(wait_until([&] { return !seen().empty(); }));
  EXPECT_EQ(seen().front(), R"(models-ready {"generation":5,"pending":2})");
  pending->store(0);
  ASSERT_TRUE(wait_until([] { return !ex::models_watcher_running(); }));
  EXPECT_EQ(seen().size(), 1u);

  // A generation that grew while the request ran is announced even with nothing pending.
  generation->store(6);
  ASSERT_TRUE(ex::watch_models(shell.app, 5, progress, 10ms));
  ASSERT_TRUE(wait_until([] { return !ex::models_watcher_running(); }));
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen().back(), R"(models-ready {"generation":6,"pending":0})");
  shell.app->set_event_sink({});
}

}  // namespace
