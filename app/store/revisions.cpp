// Commit, replies, undo and redo, the refresh after a zone refill, and pruning.
#include <system_error>

#include "kv-model/write_design.hpp"
#include "platform/uuid.hpp"
#include "store/files.hpp"
#include "kv-json/record_io.hpp"
#include "store/project_store.hpp"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr auto MERGE_WINDOW = std::chrono::seconds(3);

// Removes every plain file of an old revision but its design, report and library
// reference; folders and links stay.
void remove_revision_extras(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name == "design.json" || name == "report.json" || name == "library.ref") continue;
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    if (type == fs::file_type::directory || type == fs::file_type::symlink) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void append_lines(Project& project, std::vector<ChatLine>& lines) {
  for (ChatLine& line : lines) {
    project.append_line(std::move(line.role), line.text, std::move(line.attachments));
  }
}

}  // namespace

std::expected<void, std::string> ProjectStore::check_change_current(const ChangeTicket& ticket,
                                                                    const Project& project) const {
  const bool current = active_change_ && active_change_->change_id == ticket.change_id &&
                       !ticket.token.is_cancelled() && ticket.epoch == project.epoch &&
                       ticket.base_revision == project.current_revision();
  if (!current) return std::unexpected(std::string(CHANGE_SUPERSEDED));
  return {};
}

std::expected<Project, std::string> ProjectStore::commit_revision(
    const ChangeTicket& ticket, const StoreBuild& build, RevisionInfo entry,
    std::vector<ChatLine> lines, std::optional<std::string> merge_key) {
  auto project = read_project(ticket.project_id);
  if (!project) return project;
  if (auto current = check_change_current(ticket, *project); !current) {
    return std::unexpected(current.error());
  }
  const std::optional<std::string> current = project->current_revision();
  bool merge = false;
  if (merge_key && memo_ && memo_->project_id == project->id && memo_->key == *merge_key &&
      project->cursor != 0 && project->cursor == project->revisions.size() &&
      current == memo_->revision_id) {
    // A ticket that began before the memo's commit finished counts as no time at all.
    const auto elapsed = ticket.started > memo_->finished ? ticket.started - memo_->finished
                                                          : MonoTime::duration::zero();
    merge = elapsed < MERGE_WINDOW;
  }

  auto written = kv_model::write_design(build.design);
  if (!written) return std::unexpected(kv_model::to_string(written.error()));
  kv_json::Value design_json = std::move(*written);
  std::vector<RevisionFile> files;
  files.push_back({"design.json", write_json_value(design_json)});
  files.push_back({"report.json", write_report(build.report)});
  if (build.circuit) files.push_back({"circuit.json", write_circuit_document(*build.circuit)});
  if (build.board) {
    // A board file that cannot be made only leaves "board.kvb" out.
    if (const auto& packed = build.board->compressed_scene(); packed) {
      files.push_back({"board.kvb", *packed->bytes});
    }
  }
  if (build.picture) files.push_back({"thumbnail.png", *build.picture});
  SharedSnapshot snapshot = build.snapshot;
  if (!snapshot && current) snapshot = read_revision_snapshot(project->id, *current);
  if (snapshot) {
    auto digest = store_snapshot(project->id, snapshot);
    if (!digest) return std::unexpected(std::move(digest.error()));
    files.push_back({"library.ref", std::move(*digest)});
  }

  const std::string revision = new_uuid_v4();
  // The record that names the new revision is made ready (flushed under a temporary name)
  // while the revision's files are flushed, and put in place only once the revision's
  // folder is named and on the disk: after a crash at any point the record is the old one
  // or the new one, and the one it is names only whole revisions.
  project->name = build.design.title;
  const bool dropped = project->revisions.size() > project->cursor;
  project->revisions.resize(project->cursor);
  project->history.resize(project->cursor);
  std::optional<std::string> replaced;
  if (merge) {
    replaced = std::move(project->revisions.back());
    project->revisions.pop_back();
    project->history.pop_back();
  }
  project->revisions.push_back(revision);
  project->history.push_back(std::move(entry));
  project->cursor = project->revisions.size();
  project->epoch += 1;
  append_lines(*project, lines);
  auto project_folder = project_dir(root_, project->id);
  if (!project_folder) return std::unexpected(std::move(project_folder.error()));
  PendingReplace record;
  auto prepare_record = [&]() -> std::expected<void, std::string> {
    auto prepared = prepare_replace(*project_folder / "project.json",
                                    write_project_text(*project), Links::refuse);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    record = std::move(*prepared);
    return {};
  };
  if (auto written = write_revision_folder(root_, project->id, revision, std::move(files),
                                           prepare_record);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (auto published = record.publish(); !published) return std::unexpected(published.error());

  // The commit has happened; what follows only tidies, and its failures are ignored.
  refresh_snapshot_holder(*project, &snapshot);
  cache_committed_build(project->id, revision, build, std::move(design_json));
  if (replaced) {
    if (auto dir = revision_dir(root_, project->id, *replaced)) {
      std::error_code ignored;
      fs::remove_all(*dir, ignored);
    }
  }
  if (replaced || dropped) collect_unused_snapshots(*project);
  if (merge_key) {
    memo_ = CommitMemo{project->id, revision, *merge_key, clock_.monotonic()};
  } else {
    memo_.reset();
  }
  note_revision_written(project->id, revision, project->revisions.size() - 1);
  tidy_revisions(*project, Tidy::both);
  return project;
}

void ProjectStore::prune_board_files(const Project& project) const {
  forget_tidy_marks(project.id);
  tidy_revisions(project, Tidy::boards);
}

void ProjectStore::prune_old_revisions(const Project& project) const {
  forget_tidy_marks(project.id);
  tidy_revisions(project, Tidy::extras);
}

void ProjectStore::forget_tidy_marks(std::string_view project_id) const {
  std::lock_guard lock(tidy_mutex_);
  if (auto it = tidy_marks_.find(project_id); it != tidy_marks_.end()) tidy_marks_.erase(it);
}

void ProjectStore::note_revision_written(std::string_view project_id, std::string_view revision,
                                         std::size_t index) const {
  std::lock_guard lock(tidy_mutex_);
  auto it = tidy_marks_.find(project_id);
  // A project without marks is walked whole at its next tidy anyway.
  if (it == tidy_marks_.end()) return;
  it->second.insert_or_assign(std::string(revision), TidyMark{index, true, true});
}

void ProjectStore::tidy_revisions(const Project& project, Tidy what) const {
  const std::size_t n = project.revisions.size();
  const std::optional<std::string> current = project.current_revision();
  std::lock_guard lock(tidy_mutex_);
  auto [found, unseen] = tidy_marks_.try_emplace(project.id);
  TidyMarks& marks = found->second;
  if (unseen) {
    for (std::size_t i = 0; i < n; ++i) marks.insert_or_assign(project.revisions[i], TidyMark{i});
  }
  const bool boards = what != Tidy::extras;
  const bool extras = what != Tidy::boards;
  for (auto it = marks.begin(); it != marks.end();) {
    const std::string& id = it->first;
    TidyMark& mark = it->second;
    // Revisions leave the list only from its end (undone ones dropped, a merge replacing
    // the newest), and their IDs never come back.
    if (mark.index >= n || project.revisions[mark.index] != id) {
      it = marks.erase(it);
      continue;
    }
    const bool is_current = id == current;
    const bool thin = extras && mark.extras && !is_current && n > KEEP_RECENT &&
                      mark.index < n - KEEP_RECENT;
    const bool unboard = boards && mark.board && !is_current && mark.index + 1 < n;
    if (thin || unboard) {
      if (auto dir = revision_dir(root_, project.id, id)) {
        if (thin) remove_revision_extras(*dir);
        if (unboard) {
          std::error_code ignored;
          fs::remove(*dir / "board.kvb", ignored);
        }
      }
      if (thin) mark.extras = false;
      if (unboard) mark.board = false;
    }
    if (!mark.board && !mark.extras) {
      it = marks.erase(it);
    } else {
      ++it;
    }
  }
}

std::expected<Project, std::string> ProjectStore::save_reply(
    const ChangeTicket& ticket, std::vector<ChatLine> lines,
    std::optional<Failure> failure) {
  auto project = read_project(ticket.project_id);
  if (!project) return project;
  if (ticket.epoch != project->epoch) {
    return std::unexpected(
        std::string("The design moved to another revision; the reply was not saved."));
  }
  append_lines(*project, lines);
  if (failure && !project->messages.empty()) project->messages.back().failure = std::move(failure);
  if (auto written = write_project(*project); !written) return std::unexpected(written.error());
  return project;
}

std::expected<Project, std::string> ProjectStore::move_cursor(std::string_view id,
                                                              std::uint64_t epoch,
                                                              std::int32_t step) {
  auto project = read_project(id);
  if (!project) return project;
  if (epoch != project->epoch) {
    return std::unexpected(std::string("The current revision changed."));
  }
  const std::int64_t target = static_cast<std::int64_t>(project->cursor) + step;
  if (step == 0 || target < 0 || target > static_cast<std::int64_t>(project->revisions.size())) {
    return std::unexpected(std::string("No revision in that direction."));
  }
  cancel_change_of(project->id);
  memo_.reset();
  project->cursor = static_cast<std::uint64_t>(target);
  project->epoch = epoch + 1;
  auto title = current_title(*project);
  if (!title) return std::unexpected(std::move(title.error()));
  project->name = std::move(*title);
  if (auto written = write_project(*project); !written) return std::unexpected(written.error());
  refresh_snapshot_holder(*project, nullptr);
  tidy_revisions(*project, Tidy::boards);
  return project;
}

std::expected<Project, std::string> ProjectStore::refresh_current_revision(
    const ChangeTicket& ticket, StoreBuild build, RevisionInfo entry) {
  auto project = read_project(ticket.project_id);
  if (!project) return project;
  if (auto current = check_change_current(ticket, *project); !current) {
    return std::unexpected(current.error());
  }
  const std::optional<std::string> current = project->current_revision();
  if (!current) return commit_revision(ticket, build, std::move(entry), {}, std::nullopt);
  auto stored = current_design(*project);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Values compare by kind: 1 and 1.0 differ, as the written texts would.
  if (kv_model::write_design(*stored) != kv_model::write_design(build.design)) {
    return commit_revision(ticket, build, std::move(entry), {}, std::nullopt);
  }
  auto dir = revision_dir(root_, project->id, *current);
  if (!dir) return std::unexpected(std::move(dir.error()));
  note_revision_written(project->id, *current, project->cursor - 1);
  if (auto w =
          write_file_atomic(*dir / "report.json", write_report(build.report), Links::refuse);
      !w) {
    return std::unexpected(w.error());
  }
  if (build.circuit) {
    if (auto w = write_file_atomic(*dir / "circuit.json", write_circuit_document(*build.circuit),
                                   Links::refuse);
        !w) {
      return std::unexpected(w.error());
    }
  }
  std::optional<BoardFile> board_file;
  SharedBytes board_scene;
  if (build.board) {
    if (const auto& packed = build.board->compressed_scene(); packed) board_file = *packed;
    if (const auto& scene = build.board->board_scene(); scene) board_scene = *scene;
  }
  if (board_file) {
    if (auto w = write_file_atomic(*dir / "board.kvb", *board_file->bytes, Links::refuse); !w) {
      return std::unexpected(w.error());
    }
  } else {
    // No stale board file may survive beside the new report.
    std::error_code ignored;
    fs::remove(*dir / "board.kvb", ignored);
  }
  if (build.picture) {
    if (auto w = write_file_atomic(*dir / "thumbnail.png", *build.picture, Links::refuse); !w) {
      return std::unexpected(w.error());
    }
  }
  {
    std::lock_guard lock(cache_mutex_);
    if (auto it = cache_.find(project->id);
        it != cache_.end() && it->second.revision_id == *current) {
      it->second.board_scene = board_scene;
      it->second.board_file = board_file;
      it->second.report = std::optional<kv_json::Value>(kv_json::to_json_value(build.report));
    }
  }
  memo_.reset();
  project->epoch += 1;
  if (auto written = write_project(*project); !written) return std::unexpected(written.error());
  return project;
}

}  // namespace korvane
