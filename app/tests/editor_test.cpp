// The editor's previews: admission by (epoch, generation), finishing by sequence, the
// clean-ups other commands make, the readers by generation and the commit's take.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "design/editor.hpp"
#include "kv-model/design_ops.hpp"

namespace korvane {
namespace {

kv_model::Design editor_titled(const std::string& title) {
  return kv_model::new_design(title);
}

DesignBuild editor_build_of(const kv_model::Design& design, bool fast = false) {
  DesignBuild build;
  build.design = design;
  build.report.engine = "native";
  build.fast = fast;
  return build;
}

// One step of a script against one editor. Begin steps are numbered in order, so a
// Finish names the run it ends.
struct Step {
  enum Op { Begin, Finish, FinishError, Cancel, Discard, Clear, Readable, Gone, TokenCancelled };
  Step(Op op, std::string project = "p", std::uint64_t epoch = 0, std::uint64_t generation = 0,
       int run = -1, std::string expect = {})
      : op(op),
        project(std::move(project)),
        epoch(epoch),
        generation(generation),
        run(run),
        expect(std::move(expect)) {}
  Op op;
  std::string project;
  std::uint64_t epoch;       // Begin
  std::uint64_t generation;  // Begin, Readable, Gone
  int run;                   // Finish, FinishError, TokenCancelled: the Begin's number
  std::string expect;        // "" for success, else the sentence
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

TEST(Editor, AdmissionFinishAndCleanUps) {
  using S = Step;
  const Script scripts[] = {
      {"an equal pair is not newer",
       {{S::Begin, "p", 4, 7}, {S::Begin, "p", 4, 7, -1, std::string(SUPERSEDED)},
        {S::Finish, "p", 0, 0, 0}, {S::Readable, "p", 0, 7}}},
      {"an older generation is refused and the first run is not disturbed",
       {{S::Begin, "p", 4, 5}, {S::Begin, "p", 4, 4, -1, std::string(SUPERSEDED)},
        {S::Finish, "p", 0, 0, 0}}},
      {"a newer epoch wins with a lower generation and drops the older epoch's preview",
       {{S::Begin, "p", 4, 6}, {S::Finish, "p", 0, 0, 0}, {S::Begin, "p", 4, 7},
        {S::Begin, "p", 5, 1}, {S::TokenCancelled, "p", 0, 0, 1}, {S::Gone, "p", 0, 6},
        {S::Finish, "p", 0, 0, 1, std::string(SUPERSEDED)}, {S::Finish, "p", 0, 0, 2},
        {S::Readable, "p", 0, 1}}},
      {"the same epoch keeps the older preview readable until the newer finishes",
       {{S::Begin, "p", 4, 6}, {S::Finish, "p", 0, 0, 0}, {S::Begin, "p", 4, 7},
        {S::Begin, "p", 4, 8}, {S::TokenCancelled, "p", 0, 0, 1}, {S::Readable, "p", 0, 6},
        {S::Gone, "p", 0, 7}, {S::Finish, "p", 0, 0, 2}, {S::Gone, "p", 0, 6},
        {S::Readable, "p", 0, 8}}},
      {"a late first finish is superseded and leaves the newer preview",
       {{S::Begin, "p", 4, 1}, {S::Begin, "p", 4, 2}, {S::Finish, "p", 0, 0, 1},
        {S::Finish, "p", 0, 0, 0, std::string(SUPERSEDED)}, {S::Readable, "p", 0, 2},
        {S::Gone, "p", 0, 1}}},
      {"a finished run cannot finish twice",
       {{S::Begin, "p", 4, 1}, {S::Finish, "p", 0, 0, 0},
        {S::Finish, "p", 0, 0, 0, std::string(SUPERSEDED)}}},
      {"cancel during a build answers cancelled and keeps the previous preview",
       {{S::Begin, "p", 4, 1}, {S::Finish, "p", 0, 0, 0}, {S::Begin, "p", 4, 2},
        {S::Cancel, "p"}, {S::Finish, "p", 0, 0, 1, std::string(PREVIEW_CANCELLED)},
        {S::Readable, "p", 0, 1}, {S::Begin, "p", 4, 3}, {S::Finish, "p", 0, 0, 2}}},
      {"an error outcome is passed on and keeps the previous preview",
       {{S::Begin, "p", 4, 1}, {S::Finish, "p", 0, 0, 0}, {S::Begin, "p", 4, 2},
        {S::FinishError, "p", 0, 0, 1, "the build's own sentence"}, {S::Readable, "p", 0, 1}}},
      {"discard removes one project's entry and cancels its run",
       {{S::Begin, "p", 4, 1}, {S::Finish, "p", 0, 0, 0}, {S::Begin, "q", 1, 1},
        {S::Begin, "p", 4, 2}, {S::Discard, "p"}, {S::TokenCancelled, "p", 0, 0, 2},
        {S::Gone, "p", 0, 1}, {S::Finish, "p", 0, 0, 2, std::string(SUPERSEDED)},
        {S::Finish, "q", 0, 0, 1}, {S::Begin, "p", 0, 0}}},
      {"opening a project clears every project",
       {{S::Begin, "p", 4, 1}, {S::Finish, "p", 0, 0, 0}, {S::Begin, "q", 2, 3},
        {S::Finish, "q", 0, 0, 1}, {S::Begin, "q", 2, 4}, {S::Clear},
        {S::TokenCancelled, "q", 0, 0, 2}, {S::Gone, "p", 0, 1}, {S::Gone, "q", 0, 3},
        {S::Finish, "q", 0, 0, 2, std::string(SUPERSEDED)}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    Editor editor;
    std::vector<PreviewAdmission> runs;
    std::vector<std::string> run_projects;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      const Step& s = script.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (s.op) {
        case Step::Begin: {
          auto admitted = editor.begin_preview(s.project, s.epoch, s.generation);
          if (s.expect.empty()) {
            ASSERT_TRUE(admitted.has_value()) << admitted.error();
            // The sequence is the counter before it is raised: 0, 1, 2, ... in order.
            EXPECT_EQ(admitted->sequence, runs.size());
            runs.push_back(*admitted);
            run_projects.push_back(s.project);
          } else {
            ASSERT_FALSE(admitted.has_value());
            EXPECT_EQ(admitted.error(), s.expect);
          }
          break;
        }
        case Step::Finish:
        case Step::FinishError: {
          ASSERT_LT(s.run, static_cast<int>(runs.size()));
          const auto& run = runs[static_cast<std::size_t>(s.run)];
          PreviewOutcome outcome = std::unexpected(s.expect);
          const kv_model::Design design = editor_titled("Run " + std::to_string(s.run));
          if (s.op == Step::Finish) outcome = std::pair(design, editor_build_of(design));
          auto reply = editor.finish_preview(run_projects[static_cast<std::size_t>(s.run)],
                                             run.sequence, std::move(outcome));
          if (s.expect.empty()) {
            ASSERT_TRUE(reply.has_value()) << reply.error();
            EXPECT_EQ(reply->design.find("title")->string(), design.title);
          } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), s.expect);
          }
          break;
        }
        case Step::Cancel:
          editor.cancel(s.project);
          break;
        case Step::Discard:
          editor.discard(s.project);
          break;
        case Step::Clear:
          editor.clear();
          break;
        case Step::Readable:
          EXPECT_TRUE(editor.cached_build(s.project, s.generation));
          EXPECT_TRUE(editor.preview_circuit_of(s.project, s.generation).has_value());
          EXPECT_TRUE(editor.preview_design_of(s.project, s.generation).has_value());
          break;
        case Step::Gone:
          EXPECT_FALSE(editor.cached_build(s.project, s.generation));
          EXPECT_FALSE(editor.preview_circuit_of(s.project, s.generation).has_value());
          EXPECT_FALSE(editor.preview_design_of(s.project, s.generation).has_value());
          break;
        case Step::TokenCancelled:
          EXPECT_TRUE(runs.at(static_cast<std::size_t>(s.run)).token.is_cancelled());
          break;
      }
    }
  }
}

// The reply: the entry's generation, the built design's canonical JSON and the report
// capped for the view.
TEST(Editor, ReplyCarriesTheCappedReport) {
  Editor editor;
  auto admitted = editor.begin_preview("p", 1, 9);
  ASSERT_TRUE(admitted);
  kv_model::Design design = editor_titled("Capped");
  DesignBuild build = editor_build_of(design);
  build.report.findings.resize(2500);
  for (auto& f : build.report.findings) {
    f.id = "x";
    f.text = "t";
  }
  auto reply = editor.finish_preview("p", admitted->sequence, std::pair(design, std::move(build)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->generation, 9u);
  EXPECT_EQ(reply->report.findings.size(), 2000u);
  EXPECT_EQ(reply->report.stats.at("findingsNotShown").as_u64(), 500u);
  EXPECT_EQ(reply->design.find("version")->as_u64(), 1u);
  const std::string text = kv_json::to_json_text(*reply);
  EXPECT_TRUE(text.starts_with(R"({"generation":9,"design":{)")) << text.substr(0, 80);
}

// The commit's take: same epoch, no fast build, and a design equal in every field; the
// preview leaves the entry only when it is taken.
TEST(Editor, TakePreviewNeedsTheSameFullBuildOfTheSameDesign) {
  const kv_model::Design design = editor_titled("Board");
  kv_model::Design nudged = design;
  nudged.version += 1;
  kv_model::Design retitled = editor_titled("Board ");
  struct Case {
    const char* name;
    bool fast;
    std::uint64_t epoch;
    const kv_model::Design* asked;
    bool taken;
  };
  const Case cases[] = {
      {"same design, same epoch", false, 3, &design, true},
      {"a fast build is never taken", true, 3, &design, false},
      {"another epoch", false, 4, &design, false},
      {"one field differs", false, 3, &nudged, false},
      {"the title differs by a space", false, 3, &retitled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor editor;
    auto admitted = editor.begin_preview("p", 3, 1);
    ASSERT_TRUE(admitted);
    ASSERT_TRUE(editor.finish_preview("p", admitted->sequence,
                                      std::pair(design, editor_build_of(design, c.fast))));
    auto taken = editor.take_preview("p", c.epoch, *c.asked);
    EXPECT_EQ(taken.has_value(), c.taken);
    // Taken: gone from the entry; refused: the entry is unchanged.
    EXPECT_EQ(static_cast<bool>(editor.cached_build("p", 1)), !c.taken);
    if (c.taken) {
      EXPECT_EQ(taken->design, design);
      EXPECT_FALSE(editor.take_preview("p", c.epoch, *c.asked).has_value());
    }
  }
}

// A build that blocks until released, on its own thread, as the blocking pool runs it:
// the newer request cancels the running build's token at once, the old run's finish
// comes late and is superseded, and the lock is never held across the build.
TEST(Editor, BlockingBuildsAreSupersededWhileTheyRun) {
  Editor editor;
  auto first = editor.begin_preview("p", 2, 1);
  ASSERT_TRUE(first);
  std::promise<void> release;
  auto released = release.get_future().share();
  auto running = std::async(std::launch::async, [&, token = first->token] {
    released.wait();
    const kv_model::Design design = editor_titled("Slow");
    PreviewOutcome outcome = std::pair(design, editor_build_of(design));
    if (token.is_cancelled()) outcome = std::unexpected(std::string("Build cancelled."));
    return editor.finish_preview("p", first->sequence, std::move(outcome));
  });
  // While the first build blocks, the editor answers at once.
  auto second = editor.begin_preview("p", 2, 2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(first->token.is_cancelled());
  const kv_model::Design design = editor_titled("Quick");
  ASSERT_TRUE(editor.finish_preview("p", second->sequence, std::pair(design, editor_build_of(design))));
  release.set_value();
  auto late = running.get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), SUPERSEDED);
  ASSERT_TRUE(editor.cached_build("p", 2));
  EXPECT_EQ(editor.cached_build("p", 2)->design.title, "Quick");
}

}  // namespace
}  // namespace korvane
