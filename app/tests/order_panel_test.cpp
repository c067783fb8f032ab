// "panel_preview" over loopback on the README example (a 40 x 30 mm board): the
// sentences answered before and after the build, and the panel in millimetres.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <cmath>

#include "design/build.hpp"
#include "example_design.hpp"
#include "exports/outputs.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "order/commands.hpp"
#include "order/panel_preview.hpp"
#include "program_fixture.hpp"

namespace {

constexpr std::string_view ORDER_PANEL_OPTIONS =
    R"({"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"hasl-lead-free"})";

struct PanelProgram : korvane::testing::InProcessProgram {
  std::unique_ptr<korvane::testing::HttpClient> page;
  PanelProgram() {
    korvane::order::register_order_commands(shell.dispatcher);
    page = connect();
  }
  std::string create() const {
    return kv_json::parse_json_value(invoke(*page, "create_project").body)->find("id")->string();
  }
  std::string example() const {
    const std::string id = create();
    auto committed = invoke(*page, "commit_edit",
                            R"({"id":")" + id + R"(","epoch":0,"design":)" +
                                korvane::testing::example_text() + R"(,"label":"Example"})");
    EXPECT_EQ(committed.status, 200) << committed.body.substr(0, 300);
    return id;
  }
  korvane::testing::HttpReply preview(const std::string& id, const std::string& panel) const {
    return invoke(*page, "panel_preview",
                  R"({"id":")" + id + R"(","source":{"kind":"revision"},"order":{"process":)" +
                      R"("jlcpcb/2-layer","options":)" + std::string(ORDER_PANEL_OPTIONS) +
                      R"(,"quantity":5,"panel":)" + panel + "}}");
  }
};

TEST(PanelPreview, SentencesAndTheLayoutInMillimetres) {
  PanelProgram program;
  auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
  const std::string id = program.example();
  const std::string empty = program.create();
  const std::string bites = R"({"kind":"mouseBites","hole":0.5,"pitch":0.8,"tabWidth":5})";
  const std::string vscore = R"({"kind":"vScore"})";
  const auto panel = [](int spacing, const std::string& separation) {
    return R"({"columns":2,"rows":1,"spacing":)" + std::to_string(spacing) +
           R"(,"rails":{"width":5,"sides":"topBottom"},)"
           R"("fiducials":{"diameter":1,"opening":2,"inset":2.5,"fromCorner":5},)"
           R"("toolingHoles":null,"separation":)" +
           separation + "}";
  };
  const std::string two_by_one = panel(2, bites);
  const struct {
    std::string project;
    std::string panel;
    std::string sentence;
  } refused[] = {
      {id, "null", std::string(korvane::order::NO_PANEL)},
      {empty, two_by_one, std::string(korvane::NO_BOARD_YET)},
      // The example's corners are rounded.
      {id, panel(0, vscore),
       "Korvane couldn't lay the panel out: V-scoring cuts straight lines across the panel, so "
       "the board must be a rectangle, and this one isn't (rounded corners or another shape): "
       "use mouse bites, or make its outline a rectangle."},
  };
  for (const auto& c : refused) {
    auto reply = program.preview(c.project, c.panel);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.body, "\"" + c.sentence + "\"");
  }

  auto reply = program.preview(id, two_by_one);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
  const kv_json::Value v = *kv_json::parse_json_value(reply.body);
  std::vector<std::string> keys;
  for (const auto& member : v.object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"size", "outline", "boards", "tabs", "vcuts",
                                            "fiducials", "tooling", "bites", "bite", "fiducial",
                                            "toolingHole", "warnings"}));
  const auto& boards = v.find("boards")->array();
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[1].find("number")->as_u64(), 2u);
  // The second copy sits one board width and one gap to the right, in mm.
  const double step = boards[1].find("at")->array()[0].number_as_f64() -
                      boards[0].find("at")->array()[0].number_as_f64();
  EXPECT_NEAR(step, 42.0, 1e-6);
  const auto& size = v.find("size")->array();
  EXPECT_NEAR(size[0].number_as_f64(), 2 * 40.0 + 2, 1e-6);
  EXPECT_NEAR(size[1].number_as_f64(), 30.0 + 2 * (5 + 2), 1e-6);
  ASSERT_FALSE(v.find("outline")->array().empty());
  for (const auto& p : v.find("outline")->array()[0].array()) {
    EXPECT_LE(std::abs(p.array()[0].number_as_f64()), 200.0);  // mm, not nm
  }
  EXPECT_TRUE(v.find("vcuts")->array().empty());
  EXPECT_FALSE(v.find("tabs")->array().empty());
  EXPECT_FALSE(v.find("bites")->array().empty());
  EXPECT_FALSE(v.find("fiducials")->array().empty());
  EXPECT_EQ(v.find("fiducial")->number_as_f64(), 1.0);
  EXPECT_EQ(v.find("bite")->number_as_f64(), 0.5);
  EXPECT_TRUE(v.find("toolingHole")->is_null());
}

TEST(PanelPreview, MouseBiteHoleAndTabsAsCornerAndSize) {
  kv_fab::Panel panel;
  panel.size = {25.4, 10};
  panel.spec.separation = kv_fab::MouseBites{0.5, 0.8, 5};
  panel.tabs = {kv_geom::Rect{25'400'000, 1'000'000, 27'400'000, 6'000'000}};
  panel.mouse_bites = {{25'400'000, 1'500'000}};
  panel.copies = {kv_fab::PanelCopy{25'400'000, 0, 2, 2, 1}};
  panel.vscores = {kv_geom::Segment{{0, 5'000'000}, {25'400'000, 5'000'000}}};
  const kv_json::Value v = korvane::order::panel_preview_value(panel);
  EXPECT_EQ(kv_json::to_compact(*v.find("tabs")), "[[25.4,1.0,2.0,5.0]]");
  EXPECT_EQ(kv_json::to_compact(*v.find("bites")), "[[25.4,1.5]]");
  EXPECT_EQ(kv_json::to_compact(*v.find("boards")), R"([{"number":2,"at":[25.4,0.0]}])");
  EXPECT_EQ(kv_json::to_compact(*v.find("vcuts")), "[[[0.0,5.0],[25.4,5.0]]]");
  EXPECT_EQ(v.find("bite")->number_as_f64(), 0.5);
  EXPECT_TRUE(v.find("fiducial")->is_null());
}

}  // namespace
