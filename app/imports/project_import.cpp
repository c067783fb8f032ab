// The KiCad project import. The project store's claim of the new project's first change
// is released on every road out of the creation, under the store lock the caller holds,
// and only when it is still this import's claim: a failed commit must not leave every
// project answering "Another design is being changed." until the program restarts.

#include "imports/project_import.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "commands/frame.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "kv-json/codec.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/library.hpp"
#include "kv-model/write_design.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "library/merge.hpp"
#include "store/files.hpp"
#include "store/project_store.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::imports {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo RECORD_FIELDS[] = {
    opt<&KicadImportRecord::origin>("origin").always_written(),
    req<&KicadImportRecord::source>("source"),
    req<&KicadImportRecord::files>("files"),
    req<&KicadImportRecord::imported>("imported"),
};

std::uint64_t wall_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

constexpr FieldInfo CONTENTS_FIELDS[] = {
    req<&ImportContents::parts>("parts"),   req<&ImportContents::nets>("nets"),
    req<&ImportContents::board>("board"),   req<&ImportContents::layers>("layers"),
    req<&ImportContents::tracks>("tracks"), req<&ImportContents::vias>("vias"),
    req<&ImportContents::zones>("zones"),
};

constexpr FieldInfo CHECKS_FIELDS[] = {
    req<&ImportChecks::errors>("errors"),
    req<&ImportChecks::warnings>("warnings"),
};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<ImportContents>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct ImportContents",
                                            .fields = CONTENTS_FIELDS};
  return INFO;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<ImportChecks>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct ImportChecks",
                                            .fields = CHECKS_FIELDS};
  return INFO;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<KicadImportRecord>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct KicadImportRecord",
                                            .fields = RECORD_FIELDS,
                                            .unknown = kv_json::UnknownKeys::Skip};
  return INFO;
}

std::string write_import_record(const KicadImportRecord& record) {
  return kv_json::to_json_text(record);
}

std::optional<KicadImportRecord> parse_import_record(std::string_view text) {
  auto read = kv_json::from_text<KicadImportRecord>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

ImportContents import_contents(const kv_model::Design& design) {
  ImportContents out;
  out.parts = design.parts.size();
  out.nets = design.nets.size();
  out.board = design.board.has_value();
  out.layers = design.board ? design.board->layers : 0;
  out.tracks = design.layout.tracks.size();
  out.vias = design.layout.vias.size();
  out.zones = design.layout.zones.size();
  return out;
}

std::expected<kv_kicad::KicadProjectImport, std::string> run_project_import(
    const std::filesystem::path& chosen, const kv_library::Library& library,
    const kv_kicad::KicadIndex* index) {
  std::expected<kv_kicad::KicadProjectImport, std::string> read = std::unexpected(std::string());
  try {
    read = kv_kicad::import_project_from_kicad(chosen, library, index);
  } catch (const std::exception&) {
    read = std::unexpected(std::string(READING_STOPPED));
  }
  if (read) return read;
  return std::unexpected("Korvane couldn't import " + path_display_name(chosen) + ": " +
                         close_sentence(read.error()));
}

std::expected<ProjectImport, std::string> run_kicad_import(Desktop& desktop,
                                                           const std::filesystem::path& chosen) {
  auto folder = desktop.library_dir();
  if (!folder) return std::unexpected(library_folder_error(folder.error()));
  std::expected<kv_kicad::KicadProjectImport, std::string> read = std::unexpected(std::string());
  {
    // Held for reading only while the reader looks parts up, never while files are written.
    SharedLibrary shared = desktop.library();
    LibraryReadGuard library = shared->read_library();
    read = run_project_import(chosen, *library, desktop.kicad->index());
  }
  if (!read) return std::unexpected(std::move(read.error()));
  std::vector<kv_kicad::ImportedPart> parts;
  parts.reserve(read->library_parts.size());
  for (const kv_kicad::MadePart& made : read->library_parts) {
    parts.push_back({made.id, made.source, made.file, made.json, made.verification});
  }
  auto written = write_imported_files(*folder, parts, read->models);
  if (!written) return std::unexpected(std::move(written.error()));
  if (!written->parts.empty()) {
    SharedLibrary reloaded = desktop.reload_library();
    written->report_unloaded(*reloaded->read_library());
  }

  ProjectImport out;
  out.name = read->design.title;
  if (read->kicad_centre) out.origin = std::pair{read->kicad_centre->x, read->kicad_centre->y};
  out.files = std::move(read->files);
  out.contents = import_contents(read->design);
  out.design = std::move(read->design);
  out.parts = std::move(written->parts);
  out.models = written->models;
  out.notes = std::move(written->notes);
  for (const kv_kicad::KicadNote& note : read->notes) {
    out.notes.push_back({note.level != 0, as_sentence(note.text)});
  }
  return out;
}

std::expected<Project, std::string> create_imported_project(ProjectStore& store,
                                                            std::string_view name,
                                                            const StoreBuild& build,
                                                            RevisionInfo entry,
                                                            const KicadImportRecord& record) {
  auto project = store.create_project(name);
  if (!project) return project;
  auto made = [&]() -> std::expected<Project, std::string> {
    auto assets = project_assets_dir(store.root(), project->id);
    if (!assets) return std::unexpected(std::move(assets.error()));
    std::error_code error;
    std::filesystem::create_directories(*assets, error);
    if (error) return std::unexpected(error.message());
    if (auto written = write_file_atomic(*assets / std::string(IMPORT_RECORD_FILE),
                                         write_import_record(record), Links::refuse);
        !written) {
      return std::unexpected(std::move(written.error()));
    }
    auto claim = store.begin_change(project->id, project->epoch);
    if (!claim) return std::unexpected(std::move(claim.error()));
    // Released whichever way the commit ends, a throw included.
    struct Release {
      ProjectStore& store;
      std::string change_id;
      ~Release() { store.release_change(change_id); }
    } release{store, claim->ticket.change_id};
    return store.commit_revision(claim->ticket, build, std::move(entry), {}, std::nullopt);
  };
  std::expected<Project, std::string> committed = std::unexpected(std::string());
  try {
    committed = made();
  } catch (...) {
    (void)store.delete_project(project->id);
    throw;
  }
  if (!committed) (void)store.delete_project(project->id);
  return committed;
}

std::optional<std::pair<double, double>> read_import_origin(const ProjectStore& store,
                                                            std::string_view project_id) {
  auto assets = project_assets_dir(store.root(), project_id);
  if (!assets) return std::nullopt;
  auto text = read_file_capped(*assets / std::string(IMPORT_RECORD_FILE), IMPORT_RECORD_READ_LIMIT,
                               Links::refuse);
  if (!text) return std::nullopt;
  auto record = parse_import_record(*text);
  if (!record) return std::nullopt;
  return record->origin;
}

ImportChecks import_checks(const Report& report) {
  ImportChecks out;
  for (const ReportFinding& finding : report.findings) {
    if (finding.waived) continue;
    if (finding.severity == Severity::error) ++out.errors;
    if (finding.severity == Severity::warning) ++out.warnings;
  }
  if (report.error) ++out.errors;
  return out;
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

std::expected<kv_model::Design, std::string> usable_design(const kv_model::Design& design,
                                                          const std::string& name) {
  auto document = kv_model::write_design(design);
  if (!document) return std::unexpected(kv_model::to_string(document.error()));
  auto read = design_from_value(*document);
  if (!read) return read;
  return set_design_title(*read, name);
}

std::expected<std::string, std::string> import_reply(const ProjectSummary& summary,
                                                     const KicadImportRecord& record,
                                                     const ProjectImport& imported,
                                                     const ImportChecks& checks) {
  std::string out;
  ReplyWriter w(out);
  w.begin_object();
  w.key("project");
  kv_json::write_json(summary, w);
  w.key("source");
  w.string(record.source);
  w.key("files");
  kv_json::write_json(record.files, w);
  w.key("contents");
  kv_json::write_json(imported.contents, w);
  w.key("parts");
  write_written_parts(imported.parts, w);
  w.key("models");
  w.u64(imported.models);
  w.key("notes");
  w.begin_array();
  for (const ImportNote& note : imported.notes) write_import_note(note.warning, note.text, w);
  w.end_array();
  w.key("checks");
  kv_json::write_json(checks, w);
  w.key("origin");
  kv_json::write_json(record.origin, w);
  w.end_object();
  if (w.error()) return std::unexpected(*w.error());
  return out;
}

Task<Outcome> import_kicad_project_body(Call& call) {
  TRY_ARG(path, call.text("path"));
  TRY_ARG(state, call.state<Desktop>("app"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  if (path->empty()) co_return std::unexpected(std::string(PICK_A_PROJECT));
  Desktop& desktop = **state;
  Runtime& runtime = call.app()->runtime();
  const std::filesystem::path chosen(*path);

  auto importing = runtime.spawn_blocking([&desktop, chosen] { return run_kicad_import(desktop, chosen); });
  auto joining = importing.join();
  auto joined = co_await std::move(joining);
  if (!joined) co_return std::unexpected(stopped_unexpectedly("The import", joined.error()));
  if (!*joined) co_return std::unexpected(std::move(joined->error()));
  ProjectImport imported = std::move(**joined);

  auto project_library = std::make_shared<ProjectLibrary>();
  SharedLibrary library = co_await on_blocking_pool(call, [&] { return desktop.library(); });
  std::string name = co_await on_blocking_pool(call, [&] {
    StoreLock store(desktop);
    auto free = store->unique_project_name(imported.name);
    return free ? std::move(*free) : imported.name;
  });

  // The design goes through the writer and the reader, which checks all of it, before
  // anything is built or stored.
  auto usable = usable_design(imported.design, name);
  if (!usable) {
    co_return std::unexpected("Korvane couldn't use the imported design: " + usable.error());
  }

  BuildLibrary libraries{library, project_library};
  auto building = build_design_async(runtime, std::move(*usable), std::move(libraries),
                                     BuildContext::detached(), CancellationToken(), false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto kept = std::make_shared<const DesignBuild>(*built);
  const ImportChecks checks = import_checks(built->report);

  KicadImportRecord record{imported.origin, *path, imported.files, wall_seconds_now()};
  const std::string label = "Import from KiCad (" + path_display_name(chosen) + ")";

  auto creating = on_blocking_pool(call, [&]() -> std::expected<ProjectSummary, std::string> {
    StoreLock store(desktop);
    auto created = create_imported_project(*store, name, built->store_view(),
                                           store->history_entry(label, RevisionSource::import),
                                           record);
    if (!created) return std::unexpected(std::move(created.error()));
    if (auto revision = created->current_revision()) {
      (*outputs)->builds.insert(build_key(created->id, revision), kept);
    }
    return store->project_summary(*created);
  });
  auto summary = co_await std::move(creating);
  if (!summary) co_return std::unexpected(std::move(summary.error()));
  co_await on_blocking_pool(call, [&] {
    // The project's library record is made the way every project's is (its assets folder
    // and its pinned items' holder); one already there under the new id goes.
    {
      auto map = desktop.project_libraries.lock();
      map->erase(summary->id);
    }
    (void)desktop.project_library(summary->id);
  });

  auto reply = import_reply(*summary, record, imported, checks);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return answer_json_text(std::move(*reply));
}

#undef TRY_ARG

}  // namespace

void register_project_import_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("import_kicad_project", &import_kicad_project_body);
}

}  // namespace korvane::imports
