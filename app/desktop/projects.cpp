#include "desktop/projects.hpp"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "exports/schematic.hpp"
#include "design/access.hpp"
#include "design/build.hpp"
#include "design/editor.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/record_io.hpp"
#include "shell/opener.hpp"
#include "store/files.hpp"

namespace korvane {

namespace fs = std::filesystem;

StoreLock::StoreLock(Desktop& desktop) : guard_(desktop.store.lock()) {
  if (guard_.was_poisoned()) throw std::runtime_error("the project store's lock was poisoned");
}

// The editor's previews, the library snapshot backfill, the library findings and the
// schematic warm-up join these operations once the editor, library, circuit and schematic
// exist; each place is marked where it belongs.

std::expected<std::vector<ProjectSummary>, std::string> list_projects(Desktop& desktop) {
  StoreLock store(desktop);
  return store->list_projects();
}

std::expected<OpenedProject, std::string> create_project(Desktop& desktop) {
  StoreLock store(desktop);
  auto project = store->create_project(UNTITLED_BOARD);
  if (!project) return std::unexpected(std::move(project.error()));
  return store->current_revision(std::move(*project));
}

std::expected<ProjectSummary, std::string> duplicate_project(Desktop& desktop,
                                                             std::string_view id) {
  StoreLock store(desktop);
  auto copy = store->duplicate_project(id);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return store->project_summary(*copy);
}

std::expected<OpenedProject, std::string> rename_project(Desktop& desktop, std::string_view id,
                                                         std::string_view name) {
  StoreLock store(desktop);
  auto project = store->rename_project(id, name);
  if (!project) return std::unexpected(std::move(project.error()));
  desktop.editor->cancel(id);
  return store->current_revision(std::move(*project));
}

std::expected<std::vector<ProjectSummary>, std::string> delete_project(Desktop& desktop,
                                                                       std::string_view id) {
  StoreLock store(desktop);
  if (auto deleted = store->delete_project(id); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  desktop.editor->discard(id);
  {
    auto libraries = desktop.project_libraries.lock();
    libraries->erase(std::string(id));
  }
  return store->list_projects();
}

std::expected<std::string, std::string> read_thumbnail(Desktop& desktop, std::string_view id) {
  StoreLock store(desktop);
  return store->read_current_thumbnail(id);
}

namespace {

// Whether a program of that name can be started from PATH.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  // Bounded by the variable's length.
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";
    const fs::path candidate = fs::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// The view as the front end is shown it: at most the report's first 2000 findings, the
// rest counted. The stored report stays whole.
OpenedProject with_capped_report(OpenedProject view) {
  view.report = report_value_for_view(std::move(view.report));
  return view;
}

}  // namespace

std::expected<void, std::string> reveal_project(Desktop& desktop, std::string_view id) {
  fs::path folder;
  {
    StoreLock store(desktop);
    auto dir = project_dir(store->root(), id);
    if (!dir) return std::unexpected(std::move(dir.error()));
    folder = std::move(*dir);
  }
  std::error_code ec;
  if (!fs::exists(folder / "project.json", ec)) return std::unexpected(std::string(NO_LONGER_HERE));
  return reveal_in_folder(desktop, folder);
}

std::expected<void, std::string> reveal_in_folder(Desktop& desktop, const fs::path& entry) {
  // The desktop's opener shows the folder that holds the entry; it cannot select an
  // entry the way the Windows file manager does.
  if (!on_path("xdg-open")) return std::unexpected(std::string(EXPLORER_UNAVAILABLE));
  if (auto opened = open_with_system(desktop.app->launcher(), entry.parent_path().string());
      !opened) {
    return std::unexpected("Could not open File Explorer: " + opened.error());
  }
  return {};
}

std::expected<OpenedProject, std::string> open_project(Desktop& desktop, std::string_view id) {
  desktop.editor->clear();
  ensure_snapshot(desktop, id);
  std::expected<OpenedProject, std::string> view;
  {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    view = store->current_revision(std::move(*project));
  }
  if (!view) return view;
  if (view->revision) exports::prebuild_schematic(desktop.app, std::string(id), *view->revision);
  return with_capped_report(add_library_changes(desktop, std::move(*view)));
}

std::expected<OpenedProject, std::string> history(Desktop& desktop, std::string_view id,
                                                  std::uint64_t epoch, std::int32_t delta) {
  desktop.editor->cancel(id);
  {
    StoreLock store(desktop);
    if (auto moved = store->move_cursor(id, epoch, delta); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }
  ensure_snapshot(desktop, id);
  std::expected<OpenedProject, std::string> view;
  {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    view = store->current_revision(std::move(*project));
  }
  if (!view) return view;
  if (view->revision) exports::prebuild_schematic(desktop.app, std::string(id), *view->revision);
  return with_capped_report(add_library_changes(desktop, std::move(*view)));
}

void ensure_snapshot(Desktop& desktop, std::string_view id) {
  std::optional<std::string> revision;
  std::optional<kv_model::Design> design;
  {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return;
    revision = project->current_revision();
    if (!revision) return;
    auto current = store->current_design(*project);
    if (!current) return;
    if (store->project_snapshot_holder(id)->snapshot()) return;
    design = std::move(*current);
  }
  const SharedLibrary library = desktop.library();
  UsedItems used;
  {
    // The KiCad parts the design names join the library here once the KiCad libraries
    // exist.
    auto uses = expand_library_uses(*design, library);
    if (!uses) return;
    used.parts = std::move(uses->parts);
    used.blocks = std::move(uses->blocks);
  }
  if (used.parts.empty() && used.blocks.empty()) return;
  SharedSnapshot snapshot = snapshot_for_items(library, nullptr, used);
  if (!snapshot) return;
  StoreLock store(desktop);
  auto project = store->read_project(id);
  if (!project || project->current_revision() != revision) return;
  if (store->project_snapshot_holder(id)->snapshot()) return;
  // A backfill that cannot be stored is not reported: the project opens all the same.
  (void)store->set_current_snapshot(*project, snapshot);
}

OpenedProject add_library_changes(Desktop& desktop, OpenedProject view) {
  if (!view.revision) return view;
  // The KiCad parts the view's design names join the shared library here once the KiCad
  // libraries exist.
  const LibraryUpdates changes =
      library_changes(*desktop.project_library(view.id), desktop.library());
  if (!view.report || !changes) return view;
  // A stored report or design that no longer reads is shown as it is.
  auto report = kv_json::from_value<Report>(*view.report);
  if (!report) return view;
  auto design = kv_model::read_design(view.design);
  if (!design) return view;
  refresh_library_findings(*report, *design, *changes);
  view.report = kv_json::to_json_value(*report);
  return view;
}

std::optional<kv_circuit::LibraryUses> expand_library_uses(const kv_model::Design& design,
                                                           const SharedLibrary& library) {
  try {
    auto read = library->read_library();
    return kv_circuit::build_circuit(design, *read).library_uses();
  } catch (const std::exception&) {
    // A broken invariant of the circuit engine: the design simply gets no snapshot now.
    return std::nullopt;
  }
}

std::expected<ChangeContext, std::string> open_for_change(Desktop& desktop, std::string_view id,
                                                          std::uint64_t epoch) {
  StoreLock store(desktop);
  auto project = store->read_project(id);
  if (!project) return std::unexpected(std::move(project.error()));
  auto design = store->current_design(*project);
  if (!design) return std::unexpected(std::move(design.error()));
  auto report = store->current_report(*project);
  auto claim = store->begin_change(id, epoch);
  if (!claim) return std::unexpected(std::move(claim.error()));
  // Still under the store lock, so no preview lands on the change.
  desktop.editor->cancel(id);
  return ChangeContext{std::move(claim->project), std::move(*design), std::move(report),
                       std::move(claim->ticket)};
}

std::expected<void, std::string> check_thumbnail(std::string_view png) {
  if (png.size() > 4'000'000)
    return std::unexpected(std::string("The thumbnail is larger than 4 MB."));
  static constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 24 || !png.starts_with(SIGNATURE) || png.substr(12, 4) != "IHDR") {
    return std::unexpected(std::string("That isn't a PNG picture."));
  }
  auto big_endian = [&](std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(png[at + i]);
    return n;
  };
  const std::uint32_t width = big_endian(16);
  const std::uint32_t height = big_endian(20);
  if (width < 16 || width > 2048 || height < 16 || height > 2048) {
    return std::unexpected(std::string("A thumbnail is 16 to 2048 pixels a side."));
  }
  return {};
}

}  // namespace korvane
