#include "exports/schematic.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "commands/frame.hpp"
#include "copilot/drafts.hpp"
#include "design/build.hpp"
#include "design/editor.hpp"
#include "design/expand.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/schematic_json.hpp"
#include "kv-schematic/lib.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace {

std::atomic<std::uint64_t> made{0};

std::string no_longer_current(std::string_view what) {
  return "That " + std::string(what) + " is no longer current.";
}

}  // namespace

std::string iso_date(std::uint64_t seconds) {
  const auto days = std::chrono::sys_days(
      std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(
          std::chrono::seconds(static_cast<std::int64_t>(seconds)))));
  const std::chrono::year_month_day ymd(days);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::string today_iso_date() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return iso_date(seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0);
}

std::uint64_t schematics_made() { return made.load(); }

SchematicResult schematic_of(const kv_model::Design& design, const kv_circuit::Circuit* circuit,
                             const kv_library::Library& library, std::string_view date) {
  std::optional<kv_circuit::Circuit> expanded;
  if (circuit == nullptr) {
    auto built = expand_design_circuit(design, library);
    if (!built) return std::unexpected(std::string(NO_SCHEMATIC));
    expanded = std::move(*built);
    circuit = &*expanded;
  }
  const kv_schematic::GeneratedSchematic doc = kv_schematic::generate_schematic(
      *circuit, library, design.schematic, {design.title, std::string(date), false});
  return std::make_shared<const std::string>(schematic_json_text(doc));
}

SchematicResult schematic_for_build(const SchematicSource& source, const SharedLibrary& library) {
  return source.slot->get_or_make(source.date, library, [&]() -> SchematicResult {
    made.fetch_add(1);
    if (source.circuit_failed) return std::unexpected(std::string(NO_SCHEMATIC));
    auto held = library->read_library();
    return schematic_of(source.design, source.circuit.get(), *held, source.date);
  });
}

std::expected<RevisionSchematic, std::string> revision_schematic_source(Desktop& desktop,
                                                                        std::string_view id) {
  StoreLock store(desktop);
  auto project = store->read_project(id);
  if (!project) return std::unexpected(std::move(project.error()));
  auto current = store->current_design_with_slots(*project);
  if (!current) return std::unexpected(std::move(current.error()));
  RevisionSchematic out;
  out.revision = project->current_revision();
  std::uint64_t time = 0;
  if (out.revision && project->cursor > 0 && project->cursor <= project->history.size())
    time = project->history[project->cursor - 1].time;
  out.source.date = time != 0 ? iso_date(time) : today_iso_date();
  out.source.design = std::move(current->design);
  if (current->circuit) out.source.circuit = current->circuit->built();
  out.source.slot = std::move(current->schematic);
  return out;
}

void prebuild_schematic(const AppHandle& app, std::string id, std::string revision) {
  if (!app) return;
  std::weak_ptr<App> weak = app;
  (void)app->runtime().spawn_blocking([weak, id = std::move(id), revision = std::move(revision)] {
    try {
      const AppHandle held = weak.lock();
      if (!held) return;
      const std::shared_ptr<Desktop> desktop = held->states().get<Desktop>();
      if (!desktop) return;
      const SharedLibrary library = desktop->design_library(id);
      auto found = revision_schematic_source(*desktop, id);
      if (!found || found->revision != revision) return;
      (void)schematic_for_build(found->source, library);
    } catch (...) {
      // Preparing ahead is only a head start: the read makes it again and says why.
    }
  });
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

// The source of a preview or a draft: the build's own design, circuit and slot.
SchematicSource build_source(const DesignBuild& build, std::string date) {
  SchematicSource source;
  source.design = build.design;
  source.circuit = build.circuit;
  source.circuit_failed = !build.circuit;
  source.date = std::move(date);
  source.slot = build.schematic;
  return source;
}

Task<Outcome> read_schematic_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(kind, call.build_source("source"));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;

  std::expected<SchematicSource, std::string> source = std::unexpected(std::string());
  if (const auto* draft = std::get_if<DraftSource>(&*kind)) {
    auto found = find_turn_draft(desktop, *id, draft->turn);
    if (!found) co_return std::unexpected(std::move(found.error()));
    source = build_source(*found->second, today_iso_date());
  } else if (const auto* preview = std::get_if<PreviewSource>(&*kind)) {
    auto held = desktop.editor->cached_build(*id, preview->generation);
    if (!held) co_return std::unexpected(no_longer_current("preview"));
    source = build_source(*held, today_iso_date());
  } else {
    auto found = co_await on_blocking_pool(call, [&] { return revision_schematic_source(desktop, *id); });
    if (!found) co_return std::unexpected(std::move(found.error()));
    source = std::move(found->source);
  }
  const SharedLibrary library =
      co_await on_blocking_pool(call, [&] { return desktop.design_library(*id); });

  auto making = call.app()->runtime().spawn_blocking(
      [library, source = std::move(*source)] { return schematic_for_build(source, library); });
  auto joining = making.join();
  auto result = co_await std::move(joining);
  if (!result) co_return std::unexpected(stopped_unexpectedly("The schematic", result.error()));
  if (!*result) co_return std::unexpected(std::move(result->error()));
  co_return answer_json_text(std::string(***result));
}

#undef TRY_ARG

}  // namespace

void register_schematic_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("read_schematic", &read_schematic_body);
}

}  // namespace korvane::exports
