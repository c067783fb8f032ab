#include "routing/job_commit.hpp"

#include <memory>
#include <utility>

#include "kv-json/sink.hpp"
#include "routing/job_summaries.hpp"

namespace korvane::routing {

std::expected<JobCommit, std::string> commit_job_result(ProjectStore& store, BuildCache* cache,
                                                        const ChangeTicket& ticket, DesignBuild built,
                                                        bool make_revision, std::string_view label,
                                                        RevisionSource source) {
  if (!make_revision) {
    auto project = store.read_project(ticket.project_id);
    if (!project) return std::unexpected(std::move(project.error()));
    return JobCommit{std::move(*project), false};
  }
  const StoreBuild written = built.store_view();
  auto committed = store.commit_revision(ticket, written, store.history_entry(label, source), {}, std::nullopt);
  if (!committed) return std::unexpected(std::move(committed.error()));
  if (cache) {
    if (auto revision = committed->current_revision()) {
      cache->insert(build_key(ticket.project_id, revision),
                    std::make_shared<const DesignBuild>(std::move(built)));
    }
  }
  return JobCommit{std::move(*committed), true};
}

bool autoplace_regresses(ProjectStore& store, std::string_view project_id, const Report& next) {
  auto project = store.read_project(project_id);
  if (!project) return false;
  std::optional<kv_json::Value> stored = store.current_report(*project);
  if (!stored) return false;
  auto current = parse_report(kv_json::to_compact(*stored));
  if (!current) return false;
  return placement_regresses(*current, next);
}

}  // namespace korvane::routing
