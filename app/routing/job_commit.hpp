// A job's result onto the project: one revision on the run's change, the build kept for
// the commands that follow, or, when the job decided to keep the board as it was, the
// project read back unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "design/build.hpp"
#include "exports/outputs.hpp"
#include "store/project_store.hpp"

namespace korvane::routing {

struct JobCommit {
  Project project;
  bool changed = false;
};

// With `make_revision`, commits `built` on the ticket's change with the note `label`
// (the commit's refusal when the change was cancelled or superseded) and keeps the build
// in `cache` under the new revision; without it, reads the project and drops the build.
// The caller holds the store lock.
std::expected<JobCommit, std::string> commit_job_result(ProjectStore& store, BuildCache* cache,
                                                        const ChangeTicket& ticket, DesignBuild built,
                                                        bool make_revision, std::string_view label,
                                                        RevisionSource source);

// Whether a new placement's report has more unwaived courtyard overlaps than the
// project's current revision, counted only when that revision has every part placed.
// A project or report that can't be read answers false.
bool autoplace_regresses(ProjectStore& store, std::string_view project_id, const Report& next);

}  // namespace korvane::routing
