// render_view with the real renderer on the README's example board: the picture and its
// Base64, the answer's members, the comparison with the same view earlier in the turn,
// "saved", and a failed picture that leaves the turn's pictures as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/render_view.hpp"
#include "copilot_test_support.hpp"
#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

using kv_json::Value;
using testing::json;
using testing::keys_of;
using testing::library;
using testing::runtime;

DesignBuild copilot_render_view_build_of(const kv_model::Design& design) {
  auto context = BuildContext::detached();
  auto build = DesignBuild::build(design, BuildLibrary{library(), nullptr}, *context, false, {});
  EXPECT_TRUE(build.has_value());
  return build ? std::move(*build) : DesignBuild{};
}

SharedToolContext turn() {
  return std::make_shared<ToolContext>(runtime(),
                                       copilot_render_view_build_of(*design_from_value(json(testing::example_text()))),
                                       BuildLibrary{library(), nullptr}, BuildContext::detached());
}

ToolResult call(const SharedToolContext& context, std::string_view arguments) {
  return runtime().block_on(dispatch_tool(context, ToolKind::render_view, json(arguments)));
}

// The first bytes of the Base64 text, decoded by Python's base64 module, in hex.
std::string python_decoded_head(const std::string& data) {
  testing::TempDir dir;
  const auto in = dir.path() / "data.txt";
  const auto out = dir.path() / "head.txt";
  std::ofstream(in) << data;
  const std::string command = "python3 -c \"import base64,sys; d=base64.b64decode(open(sys.argv[1]).read(), validate=True); open(sys.argv[2],'w').write(d[:8].hex())\" " +
                              in.string() + " " + out.string();
  if (std::system(command.c_str()) != 0) return "(python failed)";
  std::ifstream read(out);
  std::string head;
  read >> head;
  return head;
}

TEST(CopilotRenderView, SameViewTwiceAndThePicture) {
  auto context = turn();
  auto first = call(context, R"({"view":"board","width":400,"designators":true})");
  ASSERT_EQ(first.result_type, "success") << first.text_result_for_llm;
  auto answer = json(first.text_result_for_llm);
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"legend", "rendersLeftThisTurn"}));
  EXPECT_EQ(*answer.object().find("rendersLeftThisTurn"), Value(23));
  ASSERT_EQ(first.pictures.size(), 1u);
  EXPECT_EQ(first.pictures[0].mime_type, "image/png");
  EXPECT_EQ(first.pictures[0].type, "image");
  EXPECT_FALSE(first.pictures[0].description.empty());
  EXPECT_EQ(python_decoded_head(first.pictures[0].data), "89504e470d0a1a0a");

  // The same members in another order are the same view.
  auto second = call(context, R"({"designators":true,"width":400,"view":"board"})");
  auto again = json(second.text_result_for_llm);
  EXPECT_EQ(keys_of(again),
            (std::vector<std::string>{"legend", "rendersLeftThisTurn", "sinceTheSameView"}));
  EXPECT_EQ(*again.object().find("sinceTheSameView"),
            Value("The same view as picture 1 this turn: its legend hasn't changed."));
  auto guard = runtime().block_on(context->lock.lock());
  EXPECT_EQ(context->state.pictures.size(), 2u);
}

// "saved" (only JSON true) draws the build the turn began with; a failed picture is no
// picture of the turn.
TEST(CopilotRenderView, SavedAndFailedPictures) {
  struct Case {
    std::string arguments;
    std::string result_type;
  } cases[] = {
      {R"({"view":"board","saved":true})", "success"},
      {R"({"view":"board","saved":"yes"})", "failure"},
      {R"({"view":"board"})", "failure"},
  };
  for (const auto& c : cases) {
    auto context = turn();
    context->state.last_build = copilot_render_view_build_of(kv_model::Design{});  // no board
    auto result = call(context, c.arguments);
    EXPECT_EQ(result.result_type, c.result_type) << c.arguments << result.text_result_for_llm;
    auto guard = runtime().block_on(context->lock.lock());
    EXPECT_EQ(context->state.pictures.size(), c.result_type == "success" ? 1u : 0u);
    if (c.result_type == "failure") {
      EXPECT_EQ(keys_of(json(result.text_result_for_llm)),
                (std::vector<std::string>{"error", "rendersLeftThisTurn"}));
      EXPECT_TRUE(result.pictures.empty());
    }
  }
}

TEST(CopilotRenderView, SinceTheSameView) {
  const std::vector<TurnPicture> pictures = {
      {json(R"({"view":"board","width":400})"), "a\nb\nc"},
      {json(R"({"view":"3d"})"), "x"},
      {json(R"({"width":400,"view":"board"})"), "a\nb\nd"},
  };
  struct Case {
    std::string request;
    std::string legend;
    std::string expected;  // compact, or "none"
  } cases[] = {
      {R"({"view":"board","width":400})", "a\nb\nd",
       R"("The same view as picture 3 this turn: its legend hasn't changed.")"},
      {R"({"view":"board","width":400})", "b\ne\na\nf",
       R"({"picture":3,"gone":["d"],"new":["e","f"]})"},
      {R"({"view":"3d"})", "y\nx", R"({"picture":2,"gone":[],"new":["y"]})"},
      {R"({"view":"board","width":400.0})", "a\nb\nd", "none"},
      {R"({"view":"board"})", "a", "none"},
  };
  for (const auto& c : cases) {
    auto since = since_the_same_view(pictures, json(c.request), c.legend);
    EXPECT_EQ(since ? kv_json::to_compact(*since) : std::string("none"), c.expected) << c.request;
  }
}

}  // namespace
}  // namespace korvane
