// The sample projects: the table and its entries, every sample building over the
// built-in library, the lesson's free spot, the list answered while every worker is
// blocked, thumbnails made once (and tried again after a failure), and opening a sample
// with and without its lesson.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "design/build.hpp"
#include "exports/schematic.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "library/library.hpp"
#include "program_fixture.hpp"
#include "samples/commands.hpp"
#include "samples/samples.hpp"

namespace {

using korvane::samples::lesson_spot;
using korvane::samples::Sample;
using korvane::samples::sample_table;
using korvane::testing::InProcessProgram;

kv_json::Value samples_parsed(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text.substr(0, 200);
  return value ? std::move(*value) : kv_json::Value();
}

TEST(Samples, TableEntriesAndIds) {
  const char* ids[] = {"usb-c-night-light", "esp32-wifi-sensor", "rp2040-dev-board",
                       "usb-c-li-ion-charger", "robot-car-motor-driver"};
  ASSERT_EQ(sample_table().size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sample_table()[i].id, ids[i]);
    EXPECT_EQ(korvane::samples::sample_index(ids[i]), i);
  }
  EXPECT_EQ(sample_table()[1].name, "Wi-Fi temperature & humidity sensor");
  EXPECT_EQ(sample_table()[4].about,
            "A DRV8833 drives the two DC motors of a small robot car from a 5 V supply.");
  for (const char* other : {"USB-C-Night-Light", "usb-c-night-light ", "", "night-light"}) {
    EXPECT_EQ(korvane::samples::sample_index(other).error(), korvane::samples::NOT_A_SAMPLE) << other;
  }

  const auto list = samples_parsed(korvane::samples::sample_list_json());
  ASSERT_EQ(list.array().size(), 5u);
  const double sizes[5][2] = {{45, 30}, {50, 40}, {72, 30}, {42, 30}, {50, 34}};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& entry = list.array()[i];
    EXPECT_EQ(entry.find("id")->string(), ids[i]);
    ASSERT_TRUE(entry.find("size")) << ids[i];
    EXPECT_EQ(entry.find("size")->array()[0].number_as_f64(), sizes[i][0]) << ids[i];
    EXPECT_EQ(entry.find("size")->array()[1].number_as_f64(), sizes[i][1]) << ids[i];
  }

  // A polygon outline has no size; a text that isn't a design has no size either.
  const Sample polygon{"p", "Polygon", "A polygon.",
                       R"({"version":1,"title":"P","board":{"outline":{"kind":"polygon","points":[[0,0],[20,0],[0,20]]}}})"};
  const auto entry = korvane::samples::sample_entry(polygon);
  EXPECT_EQ(entry.id, "p");
  EXPECT_FALSE(entry.size.has_value());
  const Sample broken{"b", "Broken", "Not JSON.", "{"};
  EXPECT_FALSE(korvane::samples::sample_entry(broken).size.has_value());
  const auto read = korvane::samples::read_sample_design(broken);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("The sample \u201cb\u201d can't be read: ")) << read.error();
  EXPECT_TRUE(korvane::samples::read_named_sample_design(broken).error().starts_with(
      "The sample \u201cBroken\u201d can't be read: "));
}

TEST(Samples, EverySampleBuildsOverTheBuiltInLibrary) {
  korvane::Runtime runtime(korvane::RuntimeOptions{.worker_threads = 2, .blocking = {}});
  auto library = korvane::load_library_state(std::filesystem::path("/nonexistent"), nullptr);
  for (const Sample& sample : sample_table()) {
    EXPECT_GE(sample.design.size(), 1000u) << sample.id;
    EXPECT_LE(sample.design.size(), 105'000u) << sample.id;
    auto design = korvane::samples::read_sample_design(sample);
    ASSERT_TRUE(design.has_value()) << design.error();
    EXPECT_EQ(design->title, sample.name);
    auto built = runtime.block_on(korvane::build_design_async(
        runtime, std::move(*design),
        korvane::BuildLibrary{library, std::make_shared<korvane::ProjectLibrary>()},
        korvane::BuildContext::detached(), korvane::CancellationToken(), false));
    ASSERT_TRUE(built.has_value()) << built.error();
    ASSERT_TRUE(built->circuit) << sample.id;
    ASSERT_TRUE(built->board && built->board->board) << sample.id << ": "
                                                     << built->board_failure.value_or("");
    for (const auto& finding : built->report.findings) {
      if (finding.severity != korvane::Severity::error || finding.waived) continue;
      ADD_FAILURE() << sample.id << ": " << finding.id << ": " << finding.text;
    }
  }
}

// A rectangular board (nm) centred on the origin with the given parts' boxes.
kv_board::BuiltBoard board_of(kv_geom::Coord width, kv_geom::Coord height,
                              std::vector<kv_geom::Rect> parts = {}) {
  kv_board::BuiltBoard board;
  board.outline.polygons = *kv_geom::PolygonSet::rect(kv_geom::CenteredRect{{0, 0}, width, height});
  for (const auto& box : parts) {
    kv_board::BoardPart part;
    part.bounds = box;
    board.parts.push_back(part);
  }
  return board;
}

TEST(LessonSpot, GridNearestTheCentreClearOfParts) {
  constexpr kv_geom::Coord MM = 1'000'000;
  struct Case {
    const char* what;
    kv_board::BuiltBoard board;
    std::optional<std::pair<double, double>> spot;
  };
  const Case cases[] = {
      {"empty 40 x 30: the centre", board_of(40 * MM, 30 * MM), std::pair{0.0, 0.0}},
      // The grid counts from the shrunk corner (-20.1 + 4 mm): the centre is off it.
      {"40.2 wide: the grid point beside the centre", board_of(40'200'000, 30 * MM), std::pair{-0.1, 0.0}},
      {"7.9 mm tall: no spot", board_of(40 * MM, 7'900'000), std::nullopt},
      {"exactly 8 mm tall: the middle line", board_of(40 * MM, 8 * MM), std::pair{0.0, 0.0}},
      {"exactly 8 mm wide and tall", board_of(8 * MM, 8 * MM), std::pair{0.0, 0.0}},
      // A part over the middle, [-2, 2] mm square: grown by 1 mm, the nearest free points
      // are 3.25 mm out (3 mm itself lies on the grown box's edge).
      {"a part over the middle", board_of(40 * MM, 30 * MM, {{-2 * MM, -2 * MM, 2 * MM, 2 * MM}}),
       std::pair{0.0, -3.25}},
      {"a part covering the board", board_of(20 * MM, 20 * MM, {{-9 * MM, -9 * MM, 9 * MM, 9 * MM}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto spot = lesson_spot(c.board);
    ASSERT_EQ(spot.has_value(), c.spot.has_value()) << c.what;
    if (!spot) continue;
    EXPECT_NEAR(spot->first, c.spot->first, 1e-9) << c.what;
    EXPECT_NEAR(spot->second, c.spot->second, 1e-9) << c.what;
  }
  // A cut-out in the middle is off the board; its edge is the board's edge.
  kv_board::BuiltBoard holed = board_of(40 * MM, 30 * MM);
  holed.area = holed.outline.polygons;
  holed.area.polygons[0].holes.push_back(
      kv_geom::PolygonSet::rect(kv_geom::CenteredRect{{0, 0}, 6 * MM, 6 * MM})->polygons[0].outer.reversed());
  auto beside = lesson_spot(holed);
  ASSERT_TRUE(beside.has_value());
  EXPECT_NEAR(beside->first, 0.0, 1e-9);
  EXPECT_NEAR(beside->second, -3.0, 1e-9);

  // Copper keeps 1.5 mm: a via-sized stroke at the centre pushes the spot 2 mm out.
  kv_board::BuiltBoard copper = board_of(40 * MM, 30 * MM);
  kv_board::CopperItem item;
  item.stroke = kv_board::Stroke::dot({0, 0}, 600'000);
  copper.copper.push_back(item);
  auto spot = lesson_spot(copper);
  ASSERT_TRUE(spot.has_value());
  EXPECT_NEAR(spot->second, -2.0, 1e-9);
  EXPECT_NEAR(spot->first, 0.0, 1e-9);
}

struct SampleProgram : InProcessProgram {
  SampleProgram() : InProcessProgram(2) {
    korvane::samples::register_sample_commands(shell.dispatcher);
  }
};

TEST(Samples, ListAnswersWhileEveryWorkerIsBlocked) {
  SampleProgram program;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto blocked = std::make_shared<std::atomic<int>>(0);
  // The blockers take their own copies: they are still waking up when the test's locals go.
  auto block = [](std::shared_future<void> until,
                  std::shared_ptr<std::atomic<int>> count) -> korvane::Task<void> {
    count->fetch_add(1);
    until.wait();
    co_return;
  };
  program.shell.runtime.spawn(block(released, blocked));
  program.shell.runtime.spawn(block(released, blocked));
  while (blocked->load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto page = program.connect();
  for (int i = 0; i < 2; ++i) {
    auto reply = program.invoke(*page, "list_samples");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, korvane::samples::sample_list_json());
  }
  release.set_value();
}

std::expected<std::string, std::string> failing_drawer(const korvane::DesignBuild&) {
  return std::unexpected(std::string("no picture today"));
}

TEST(Samples, ThumbnailsMadeOnceAndTriedAgainAfterAFailure) {
  SampleProgram program;
  auto page = program.connect();
  auto unknown = program.invoke(*page, "read_sample_thumbnail", R"({"id":"RP2040-dev-board"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "\"That sample isn't in this version of Korvane.\"");

  const std::uint64_t before = korvane::samples::thumbnail_builds();
  auto first = std::async(std::launch::async, [&] {
    auto own = program.connect();
    return program.invoke(*own, "read_sample_thumbnail", R"({"id":"rp2040-dev-board"})");
  });
  auto second = std::async(std::launch::async, [&] {
    auto own = program.connect();
    return program.invoke(*own, "read_sample_thumbnail", R"({"id":"rp2040-dev-board"})");
  });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
  EXPECT_EQ(a.body, b.body);
  EXPECT_TRUE(a.body.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(korvane::samples::thumbnail_builds(), before + 1);
  EXPECT_EQ(program.invoke(*page, "read_sample_thumbnail", R"({"id":"rp2040-dev-board"})").body, a.body);
  EXPECT_EQ(korvane::samples::thumbnail_builds(), before + 1);

  korvane::samples::set_thumbnail_drawer_for_tests(&failing_drawer);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto failed = program.invoke(*page, "read_sample_thumbnail", R"({"id":"usb-c-li-ion-charger"})");
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body, "\"no picture today\"");
    EXPECT_EQ(korvane::samples::thumbnail_builds(), before + 1 + attempt);
  }
  korvane::samples::set_thumbnail_drawer_for_tests(nullptr);
  auto drawn = program.invoke(*page, "read_sample_thumbnail", R"({"id":"usb-c-li-ion-charger"})");
  EXPECT_EQ(drawn.status, 200);
  EXPECT_EQ(korvane::samples::thumbnail_builds(), before + 4);
}

// Waits up to a minute for the project's current revision to hold its schematic; the
// slot is only looked at, so a read cannot be what made it.
bool schematic_prepared(SampleProgram& program, const std::string& id) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    auto found = korvane::exports::revision_schematic_source(*program.desktop, id);
    if (!found || !found->source.slot) return false;
    auto kept = found->source.slot->peek(found->source.date, program.desktop->design_library(id));
    if (kept) return kept->has_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(OpenSample, PlainTwiceAndWithTheLesson) {
  SampleProgram program;
  auto page = program.connect();
  auto refused = program.invoke(*page, "open_sample", R"({"id":"usb-c-night-light","lesson":"yes"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body.starts_with("\"invalid args `lesson` for command `open_sample`")) << refused.body;
  EXPECT_NE(refused.body.find("a boolean"), std::string::npos) << refused.body;
  auto unknown = program.invoke(*page, "open_sample", R"({"id":"Usb-c-night-light"})");
  EXPECT_EQ(unknown.body, "\"That sample isn't in this version of Korvane.\"");

  auto plain = program.invoke(*page, "open_sample", R"({"id":"usb-c-night-light","lesson":null})");
  ASSERT_EQ(plain.status, 200) << plain.body.substr(0, 300);
  auto opened = samples_parsed(plain.body);
  EXPECT_EQ(opened.find("name")->string(), "USB-C night light");
  EXPECT_EQ(opened.find("history")->array().back().find("label")->string(), "Sample: USB-C night light");
  EXPECT_EQ(opened.find("history")->array().back().find("source")->string(), "sample");
  // The first revision's schematic is prepared in the background without being read.
  EXPECT_TRUE(schematic_prepared(program, opened.find("id")->string()));

  auto again = program.invoke(*page, "open_sample", R"({"id":"usb-c-night-light","lesson":false})");
  ASSERT_EQ(again.status, 200);
  auto second = samples_parsed(again.body);
  EXPECT_NE(second.find("id")->string(), opened.find("id")->string());
  const std::string name = second.find("name")->string();
  EXPECT_NE(name, "USB-C night light");
  EXPECT_EQ(second.find("design")->find("title")->string(), name);

  auto lesson = program.invoke(*page, "open_sample", R"({"id":"usb-c-night-light","lesson":true})");
  ASSERT_EQ(lesson.status, 200) << lesson.body.substr(0, 300);
  auto taught = samples_parsed(lesson.body);
  EXPECT_EQ(taught.find("history")->array().back().find("label")->string(), "Lesson: USB-C night light");
  const auto* vias = taught.find("design")->find("layout")->find("vias");
  ASSERT_TRUE(vias && vias->is_array());
  const kv_json::Value* stray = nullptr;
  for (const auto& via : vias->array()) {
    if (via.find("id")->string() == "v_stray") stray = &via;
  }
  ASSERT_TRUE(stray) << lesson.body.substr(0, 300);
  EXPECT_EQ(stray->find("net")->string(), "LED_5V");
  EXPECT_EQ(stray->find("drill")->number_as_f64(), 0.3);
  EXPECT_EQ(stray->find("diameter")->number_as_f64(), 0.6);
}

}  // namespace
