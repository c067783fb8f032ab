// The build commands: commit an edit as a new revision ("commit_edit"), and read the
// board scene ("read_board") and the expanded circuit ("read_circuit") of a build.
// Builds, scene drawing, circuit expansion and board-file writes run on the blocking
// pool; the store lock is held only for short reads and writes.

#include "exports/schematic.hpp"
#include "commands/design.hpp"

#include "commands/preview.hpp"

#include "copilot/drafts.hpp"
#include "design/access.hpp"
#include "design/build.hpp"
#include "design/editor.hpp"
#include "design/thumbnail.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "jobs/frame.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/error.hpp"
#include "kv-model/patch.hpp"
#include "shell/managed.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

std::expected<std::optional<kv_json::Value>, std::string> optional_value(Call& call,
                                                                         std::string_view key) {
  if (!call.has(key)) return std::optional<kv_json::Value>{};
  auto value = call.value<kv_json::Value>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return std::optional<kv_json::Value>{};
  return std::optional<kv_json::Value>(std::move(*value));
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

std::expected<std::optional<std::string>, std::string> optional_text(Call& call,
                                                                     std::string_view key) {
  if (!call.has(key)) return std::optional<std::string>{};
  auto value = call.value<std::optional<std::string>>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

}  // namespace

std::expected<CommitArgs, std::string> read_commit_args(Call& call) {
  CommitArgs args;
  auto id = call.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  args.id = std::move(*id);
  auto epoch = call.u64("epoch");
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  args.epoch = *epoch;
  auto changes = optional_value(call, "changes");
  if (!changes) return std::unexpected(std::move(changes.error()));
  args.changes = std::move(*changes);
  auto design = optional_value(call, "design");
  if (!design) return std::unexpected(std::move(design.error()));
  args.design = std::move(*design);
  auto label = call.text("label");
  if (!label) return std::unexpected(std::move(label.error()));
  args.label = std::move(*label);
  auto coalesce = optional_text(call, "coalesce");
  if (!coalesce) return std::unexpected(std::move(coalesce.error()));
  args.coalesce = std::move(*coalesce);
  return args;
}

std::expected<BoardArgs, std::string> read_board_args(Call& call) {
  auto id = call.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto source = call.build_source("source");
  if (!source) return std::unexpected(std::move(source.error()));
  auto known = optional_text(call, "known");
  if (!known) return std::unexpected(std::move(known.error()));
  return BoardArgs{std::move(*id), std::move(*source), std::move(*known)};
}

std::expected<CircuitArgs, std::string> read_circuit_args(Call& call) {
  auto id = call.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto source = call.build_source("source");
  if (!source) return std::unexpected(std::move(source.error()));
  return CircuitArgs{std::move(*id), std::move(*source)};
}

std::expected<kv_model::Design, std::string> edited_design(const kv_model::Design& current,
                                                           std::optional<kv_json::Value> changes,
                                                           std::optional<kv_json::Value> design) {
  if (changes.has_value() == design.has_value()) return std::unexpected(std::string(ONE_EDIT_FORM));
  if (design) return design_from_value(*design);
  auto parsed = kv_model::parse_changes(*changes);
  if (!parsed) return std::unexpected(kv_model::to_string(parsed.error()));
  auto applied = kv_model::apply_changes(current, std::move(*parsed));
  if (!applied) return std::unexpected(kv_model::to_string(applied.error()));
  return std::move(*applied);
}

namespace {

Outcome project_state(OpenedProject view) {
  view.report = report_value_for_view(std::move(view.report));
  return answer_value(view);
}

Task<Outcome> commit_edit_body(Call& call) {
  TRY_ARG(args, read_commit_args(call));
  TRY_ARG(state, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  Desktop& desktop = **state;

  auto claimed = co_await on_blocking_pool(
      call, [&] { return open_for_change(desktop, args->id, args->epoch); });
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  ChangeContext change = std::move(*claimed);

  // From here on every road releases the claim under the store lock, a throw included.
  jobs::ClaimGuard claim(desktop, change.ticket.change_id);
  std::expected<DesignBuild, std::string> outcome = std::unexpected(std::string());
  auto edited = edited_design(change.design, std::move(args->changes), std::move(args->design));
  if (!edited) {
    outcome = std::unexpected(std::move(edited.error()));
  } else {
    // The editor's finished full preview of exactly this design saves the build; it
    // leaves the editor whether or not the commit then succeeds.
    if (auto reused = desktop.editor->take_preview(args->id, change.ticket.epoch, *edited)) {
      outcome = std::move(*reused);
    } else {
      BuildLibrary library =
          co_await on_blocking_pool(call, [&] { return project_build_library(desktop, args->id); });
      auto context = project_build_context(desktop, args->id);
      auto building =
          build_design_async(call.app()->runtime(), std::move(*edited), std::move(library),
                             std::move(context), change.ticket.token, false);
      outcome = co_await std::move(building);
    }
    if (outcome) {
      const SharedLibrary library =
          co_await on_blocking_pool(call, [&] { return desktop.design_library(args->id); });
      outcome->thumbnail = co_await on_blocking_pool(
          call, [&] { return thumbnail_bytes(design_thumbnail(*outcome, library.get())); });
    }
  }

  Outcome reply = co_await on_blocking_pool(call, [&]() -> Outcome {
    Outcome reply = std::unexpected(std::string());
    StoreLock store(desktop);
    if (outcome) {
      auto cached = std::make_shared<const DesignBuild>(*outcome);
      RevisionInfo entry = store->history_entry(args->label, RevisionSource::editor);
      auto committed = store->commit_revision(change.ticket, outcome->store_view(),
                                              std::move(entry), {}, args->coalesce);
      if (committed) {
        (*outputs)->builds.insert(build_key(args->id, committed->current_revision()),
                                  std::move(cached));
        if (auto revision = committed->current_revision())
          exports::prebuild_schematic(desktop.app, args->id, *revision);
        auto view = store->current_revision(std::move(*committed));
        reply = view ? project_state(std::move(*view)) : Outcome(std::unexpected(view.error()));
      } else {
        reply = std::unexpected(std::move(committed.error()));
      }
    } else {
      reply = std::unexpected(std::move(outcome.error()));
    }
    claim.release(*store);
    return reply;
  });
  co_return reply;
}

std::string no_longer_current(std::string_view kind) {
  return "That " + std::string(kind) + " is no longer current.";
}

// The chat turn's draft when the turn named made it: a build of the assistant's, never a
// revision, so it is drawn like a preview.
std::expected<std::shared_ptr<const DesignBuild>, std::string> draft_build(
    Desktop& desktop, std::string_view id, const DraftSource& draft) {
  auto found = find_turn_draft(desktop, id, draft.turn);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(found->second);
}

// The board of the editor's preview of that generation, drawn on the blocking pool and
// never stored: a preview is no revision.
Task<Outcome> preview_board(Call& call, std::shared_ptr<const DesignBuild> held,
                            std::optional<std::string> known) {
  if (!held->board) {
    auto reason = built_board(*held);
    co_return std::unexpected(reason ? std::string(NO_BOARD_YET) : std::move(reason.error()));
  }
  auto drawing = call.app()->runtime().spawn_blocking(
      [held]() -> std::expected<BoardFile, std::string> { return board_file(*held); });
  auto joining = drawing.join();
  auto drawn = co_await std::move(joining);
  if (!drawn) co_return std::unexpected(stopped_unexpectedly("The build", drawn.error()));
  if (!*drawn) co_return std::unexpected(std::move(drawn->error()));
  if (known) co_return answer_bytes(encode_board_reply((*drawn)->tag, *(*drawn)->bytes, *known));
  co_return answer_bytes(*(*drawn)->bytes);
}

// The circuit of the editor's preview of that generation.
Outcome preview_circuit(Desktop& desktop, std::string_view id, std::uint64_t generation) {
  auto circuit = desktop.editor->preview_circuit_of(id, generation);
  if (!circuit) return std::unexpected(no_longer_current("preview"));
  if (!*circuit) return std::unexpected(std::string(CIRCUIT_UNCHECKED));
  std::string text;
  kv_json::CompactWriter writer(text);
  kv_circuit::write_circuit(writer, **circuit);
  return answer_json_text(std::move(text));
}

Task<Outcome> read_board_body(Call& call) {
  TRY_ARG(args, read_board_args(call));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  if (const auto* draft = std::get_if<DraftSource>(&args->source)) {
    auto held = draft_build(desktop, args->id, *draft);
    if (!held) co_return std::unexpected(std::move(held.error()));
    auto drawing = preview_board(call, std::move(*held), std::move(args->known));
    co_return co_await std::move(drawing);
  }
  if (const auto* preview = std::get_if<PreviewSource>(&args->source)) {
    auto held = desktop.editor->cached_build(args->id, preview->generation);
    if (!held) co_return std::unexpected(no_longer_current("preview"));
    co_return co_await preview_board(call, std::move(held), std::move(args->known));
  }

  std::optional<std::string> revision;
  kv_model::Design design;
  // The stored scene when there is one; otherwise the design to build it from.
  auto stored = co_await on_blocking_pool(call, [&]() -> std::optional<Outcome> {
    StoreLock store(desktop);
    auto project = store->read_project(args->id);
    if (!project) return Outcome(std::unexpected(std::move(project.error())));
    revision = project->current_revision();
    if (args->known) {
      if (auto file = store->current_board_file(*project)) {
        if (file->tag == *args->known)
          return Outcome(answer_bytes(encode_board_reply(file->tag, {}, *args->known)));
        if (auto scene = store->current_board(*project))
          return Outcome(answer_bytes(encode_board_reply(file->tag, *scene, *args->known)));
      }
    } else if (auto scene = store->current_board(*project)) {
      return Outcome(answer_bytes(std::move(*scene)));
    }
    auto current = store->current_design(*project);
    if (!current) return Outcome(std::unexpected(std::move(current.error())));
    design = std::move(*current);
    return std::nullopt;
  });
  if (stored) co_return std::move(*stored);

  Runtime& runtime = call.app()->runtime();
  BuildLibrary library =
      co_await on_blocking_pool(call, [&] { return project_build_library(desktop, args->id); });
  auto building =
      build_design_async(runtime, std::move(design), std::move(library),
                         project_build_context(desktop, args->id), CancellationToken(), false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto shared = std::make_shared<const DesignBuild>(std::move(*built));
  if (!shared->board) {
    auto reason = built_board(*shared);
    co_return std::unexpected(reason ? std::string(NO_BOARD_YET) : std::move(reason.error()));
  }

  // The scene, its key and the compressed board file, drawn on the blocking pool.
  auto drawing = runtime.spawn_blocking([shared]() -> std::expected<BoardFile, std::string> {
    auto file = board_file(*shared);
    if (file) (void)shared->board->scene->compressed_scene();
    return file;
  });
  auto joining = drawing.join();
  auto drawn = co_await std::move(joining);
  if (!drawn) co_return std::unexpected(stopped_unexpectedly("The build", drawn.error()));
  if (!*drawn) co_return std::unexpected(std::move(drawn->error()));
  const BoardFile scene = std::move(**drawn);

  if (revision) {
    co_await on_blocking_pool(call, [&] {
      const auto& packed = shared->board->scene->compressed_scene();
      StoreLock store(desktop);
      // Stored only while the cursor still names the revision the build was made from: a
      // commit in between must not get this older design's board.
      auto project = store->read_project(args->id);
      if (packed && project && project->current_revision() == revision)
        (void)store->store_current_board_file(*project, *packed);
    });
  }
  if (args->known)
    co_return answer_bytes(encode_board_reply(scene.tag, *scene.bytes, *args->known));
  co_return answer_bytes(*scene.bytes);
}

Task<Outcome> read_circuit_body(Call& call) {
  TRY_ARG(args, read_circuit_args(call));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  if (const auto* draft = std::get_if<DraftSource>(&args->source)) {
    auto held = draft_build(desktop, args->id, *draft);
    if (!held) co_return std::unexpected(std::move(held.error()));
    if (!(*held)->circuit) co_return std::unexpected(std::string(CIRCUIT_UNCHECKED));
    std::string text;
    kv_json::CompactWriter writer(text);
    kv_circuit::write_circuit(writer, *(*held)->circuit);
    co_return answer_json_text(std::move(text));
  }
  if (const auto* preview = std::get_if<PreviewSource>(&args->source)) {
    co_return preview_circuit(desktop, args->id, preview->generation);
  }

  std::optional<std::string> revision;
  kv_model::Design design;
  // The stored circuit when there is one; otherwise the design to expand.
  auto stored = co_await on_blocking_pool(call, [&]() -> std::optional<Outcome> {
    StoreLock store(desktop);
    auto project = store->read_project(args->id);
    if (!project) return Outcome(std::unexpected(std::move(project.error())));
    if (auto text = store->read_current_circuit_text(*project))
      return Outcome(answer_json_text(std::move(*text)));
    revision = project->current_revision();
    auto current = store->current_design(*project);
    if (!current) return Outcome(std::unexpected(std::move(current.error())));
    design = std::move(*current);
    return std::nullopt;
  });
  if (stored) co_return std::move(*stored);
  const SharedLibrary library =
      co_await on_blocking_pool(call, [&] { return desktop.design_library(args->id); });
  auto expanding = call.app()->runtime().spawn_blocking(
      [library, design = std::move(design)]() -> std::optional<std::string> {
        auto read = library->read_library();
        auto circuit = kv_board::expand_circuit(design, *read);
        if (!circuit) return std::nullopt;
        std::string text;
        kv_json::CompactWriter writer(text);
        kv_circuit::write_circuit(writer, *circuit);
        return text;
      });
  auto joining = expanding.join();
  auto expanded = co_await std::move(joining);
  if (!expanded) co_return std::unexpected(stopped_unexpectedly("The build", expanded.error()));
  if (!*expanded) co_return std::unexpected(std::string(CIRCUIT_UNCHECKED));
  if (revision) {
    co_await on_blocking_pool(call, [&] {
      StoreLock store(desktop);
      // As for the board: stored only for the revision it was expanded from.
      auto project = store->read_project(args->id);
      if (project && project->current_revision() == revision)
        (void)store->write_current_circuit_text(*project, **expanded);
    });
  }
  co_return answer_json_text(std::move(**expanded));
}

#undef TRY_ARG

}  // namespace

void register_design_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("commit_edit", &commit_edit_body);
  dispatcher.register_task("read_board", &read_board_body);
  dispatcher.register_task("read_circuit", &read_circuit_body);
}

}  // namespace korvane
