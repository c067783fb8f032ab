#include "copilot/drafts.hpp"

#include <cstdio>
#include <cstdlib>

#include "desktop/desktop.hpp"
#include "jobs/status.hpp"
#include "kv-model/write_design.hpp"

namespace korvane {

namespace {

[[noreturn]] void fatal(std::string_view why) {
  std::fprintf(stderr, "korvane: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

}  // namespace

void store_turn_draft(Desktop& desktop, std::string_view project_id, std::string_view turn_id,
                      const DesignBuild& build, std::uint64_t n) {
  auto draft = std::make_shared<TurnDraft>();
  draft->turn_id = std::string(turn_id);
  draft->n = n;
  draft->report = report_for_view(build.report);
  // A design that built always writes; an unwritable one would not have built.
  auto written = kv_model::write_design(build.design);
  if (written) draft->design = std::move(*written);
  draft->build = std::make_shared<const DesignBuild>(build);

  std::shared_ptr<const TurnDraft> previous;
  {
    auto drafts = desktop.drafts.lock();
    if (drafts.was_poisoned()) fatal("the drafts lock was left by a failed holder");
    auto [at, inserted] = drafts->try_emplace(std::string(project_id), draft);
    if (!inserted) previous = std::exchange(at->second, std::move(draft));
  }
  // The replaced draft is released here, outside the lock.
}

std::shared_ptr<const TurnDraft> current_turn_draft(Desktop& desktop, std::string_view project_id,
                                                   std::string_view turn_id) {
  std::shared_ptr<const TurnDraft> draft;
  {
    auto drafts = desktop.drafts.lock();
    if (drafts.was_poisoned()) fatal("the drafts lock was left by a failed holder");
    const auto at = drafts->find(project_id);
    if (at != drafts->end()) draft = at->second;
  }
  if (draft == nullptr || draft->turn_id != turn_id) return nullptr;
  return draft;
}

std::expected<KeyedBuild, std::string> find_turn_draft(Desktop& desktop,
                                                       std::string_view project_id,
                                                       std::string_view turn_id) {
  const std::shared_ptr<const TurnDraft> draft = current_turn_draft(desktop, project_id, turn_id);
  if (draft == nullptr) return std::unexpected(std::string(DRAFT_NOT_CURRENT));
  return KeyedBuild{
      std::string(project_id) + ":draft:" + draft->turn_id + ":" + std::to_string(draft->n),
      draft->build};
}

DraftPublisher draft_publisher(AppHandle app, std::string project_id, std::string turn_id) {
  return [app = std::move(app), project_id = std::move(project_id), turn_id = std::move(turn_id)](
             const DesignBuild& build, std::uint64_t n) {
    const std::shared_ptr<Desktop> desktop = app->states().get<Desktop>();
    if (desktop == nullptr) fatal("a chat draft was published without the Desktop state");
    store_turn_draft(*desktop, project_id, turn_id, build, n);
    jobs::design_progress_callback(app)(project_id, turn_id, "draft", std::to_string(n));
  };
}

}  // namespace korvane
