// The sample commands. "list_samples" answers on the main thread from a list made at
// start-up; the thumbnails are built and drawn once per run; "open_sample" makes a new
// project of a sample, with or without the guided lesson's stray via.

#include "samples/commands.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/frame.hpp"
#include "design/build.hpp"
#include "design/thumbnail.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "platform/async_sync.hpp"
#include "platform/sync.hpp"
#include "samples/samples.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::samples {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

OnceCell<std::string>& summaries() {
  static OnceCell<std::string> cell;
  return cell;
}

const OnceCell<std::string>::Outcome& made_summaries() {
  return summaries().get_or_init([]() -> OnceCell<std::string>::Outcome { return sample_list_json(); });
}

Answer list_answer(const OnceCell<std::string>::Outcome& list) {
  if (!list) return Answer{Answer::Kind::error, list.error()};
  return answer_json_text(*list);
}

// The main thread never makes the list: until the warm-up has, a pool thread waits for
// it and answers.
Outcome list_samples_body(Call& call) {
  if (const auto* list = summaries().get()) return list_answer(*list);
  (void)call.app()->runtime().spawn_blocking(
      [reply = call.take_reply()]() mutable { reply.send(list_answer(made_summaries())); });
  return answer_null();  // goes nowhere: the reply was taken
}

struct ThumbnailCell {
  AsyncMutex filling;
  std::mutex mutex;
  std::shared_ptr<const std::string> bytes;

  std::shared_ptr<const std::string> get() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

std::array<ThumbnailCell, SAMPLE_COUNT>& thumbnail_cells() {
  static std::array<ThumbnailCell, SAMPLE_COUNT> cells;
  return cells;
}

std::atomic<ThumbnailDrawer> drawer_seam{nullptr};
std::atomic<std::uint64_t> builds_started{0};

// The board, or the schematic when the board cannot be drawn, or the generic drawing.
std::expected<std::string, std::string> draw_thumbnail(const DesignBuild& build,
                                                       const LibraryState& library) {
  if (ThumbnailDrawer seam = drawer_seam.load(); seam != nullptr) return seam(build);
  return make_thumbnail(build, &library);
}

// A sample's design built alone: a new, empty project library and a context of its own.
Task<std::expected<DesignBuild, std::string>> build_sample_design(Runtime& runtime,
                                                                  kv_model::Design design,
                                                                  SharedLibrary library) {
  BuildLibrary libraries{std::move(library), std::make_shared<ProjectLibrary>()};
  auto building = build_design_async(runtime, std::move(design), std::move(libraries),
                                     BuildContext::detached(), CancellationToken(), false);
  co_return co_await std::move(building);
}

Task<Outcome> read_sample_thumbnail_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(index, sample_index(*id));
  ThumbnailCell& cell = thumbnail_cells()[*index];
  if (auto bytes = cell.get()) co_return answer_bytes(*bytes);
  auto locking = cell.filling.lock();
  auto guard = co_await std::move(locking);
  // Another request may have filled it while this one waited.
  if (auto bytes = cell.get()) co_return answer_bytes(*bytes);

  const Sample& sample = sample_table()[*index];
  auto design = read_named_sample_design(sample);
  if (!design) co_return std::unexpected(std::move(design.error()));
  SharedLibrary library = co_await on_blocking_pool(call, [&] { return (*desktop)->library(); });
  builds_started.fetch_add(1);
  auto building = build_sample_design(call.app()->runtime(), std::move(*design), library);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto drawing = call.app()->runtime().spawn_blocking(
      [build = std::move(*built), library]() { return draw_thumbnail(build, *library); });
  auto joining = drawing.join();
  auto drawn = co_await std::move(joining);
  if (!drawn) co_return std::unexpected(stopped_unexpectedly("Drawing the sample", drawn.error()));
  // A failure leaves the cell empty: the next request tries again.
  if (!*drawn) co_return std::unexpected(std::move(drawn->error()));
  auto bytes = std::make_shared<const std::string>(std::move(**drawn));
  {
    std::lock_guard lock(cell.mutex);
    cell.bytes = bytes;
  }
  co_return answer_bytes(*bytes);
}

// The drill and diameter of the design's first via, as written; 0.3 and 0.6 without one.
std::pair<kv_json::Value, kv_json::Value> first_via_size(std::string_view text) {
  std::pair<kv_json::Value, kv_json::Value> size{kv_json::Value(0.3), kv_json::Value(0.6)};
  auto document = kv_json::parse_json_value(text);
  if (!document || !document->is_object()) return size;
  const kv_json::Value* layout = document->find("layout");
  const kv_json::Value* vias = layout && layout->is_object() ? layout->find("vias") : nullptr;
  if (!vias || !vias->is_array() || vias->array().empty() || !vias->array().front().is_object())
    return size;
  const kv_json::Value& via = vias->array().front();
  if (const auto* drill = via.find("drill")) size.first = *drill;
  if (const auto* diameter = via.find("diameter")) size.second = *diameter;
  return size;
}

std::expected<kv_model::Design, std::string> changed(const kv_model::Design& design,
                                                     const std::string& change) {
  auto value = kv_json::parse_json_value(change);
  if (!value) return std::unexpected(value.error().text());
  auto parsed = kv_model::parse_changes(*value);
  if (!parsed) return std::unexpected(kv_model::to_string(parsed.error()));
  auto applied = kv_model::apply_changes(design, std::move(*parsed));
  if (!applied) return std::unexpected(kv_model::to_string(applied.error()));
  return std::move(*applied);
}

std::string number_text(double mm) {
  return kv_json::to_compact(kv_json::Value(mm));
}

Task<Outcome> open_sample_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(lesson, call.flag("lesson"));
  TRY_ARG(desktop_state, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  Desktop& desktop = **desktop_state;
  Runtime& runtime = call.app()->runtime();
  TRY_ARG(index, sample_index(*id));
  const Sample& sample = sample_table()[*index];
  SharedLibrary library = co_await on_blocking_pool(call, [&] { return desktop.library(); });
  auto design = read_named_sample_design(sample);
  if (!design) co_return std::unexpected(std::move(design.error()));

  if (*lesson) {
    auto building = build_sample_design(runtime, *design, library);
    auto built = co_await std::move(building);
    if (!built) co_return std::unexpected(std::move(built.error()));
    if (!built->board || !built->board->board) co_return std::unexpected(std::string(NO_LESSON_BOARD));
    auto spot = lesson_spot(*built->board->board);
    if (!spot) co_return std::unexpected(std::string(NO_LESSON_ROOM));
    const auto [drill, diameter] = first_via_size(sample.design);
    auto strayed = changed(*design, R"({"layout":{"vias":[{"id":"v_stray","net":"LED_5V","at":[)" +
                                        number_text(spot->first) + "," + number_text(spot->second) +
                                        R"(],"drill":)" + kv_json::to_compact(drill) +
                                        R"(,"diameter":)" + kv_json::to_compact(diameter) + "}]}}");
    if (!strayed) co_return std::unexpected(std::move(strayed.error()));
    design = std::move(strayed);
  }

  std::string name = co_await on_blocking_pool(call, [&] {
    StoreLock store(desktop);
    auto free = store->unique_project_name(sample.name);
    return free ? std::move(*free) : std::string(sample.name);
  });
  if (name != design->title) {
    auto titled = changed(*design, R"({"title":)" + kv_json::to_compact(kv_json::Value(name)) + "}");
    if (!titled) co_return std::unexpected(std::move(titled.error()));
    design = std::move(titled);
  }

  auto building = build_sample_design(runtime, std::move(*design), library);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto kept = std::make_shared<const DesignBuild>(*built);
  const std::string label = std::string(*lesson ? "Lesson" : "Sample") + ": " + std::string(sample.name);

  auto created = co_await on_blocking_pool(call, [&]() -> std::expected<Project, std::string> {
    StoreLock store(desktop);
    auto project = store->create_project(name);
    if (!project) return project;
    auto claim = store->begin_change(project->id, project->epoch);
    std::expected<Project, std::string> committed = std::unexpected(std::string());
    if (claim) {
      committed = store->commit_revision(claim->ticket, built->store_view(),
                                         store->history_entry(label, RevisionSource::sample), {},
                                         std::nullopt);
      store->release_change(claim->ticket.change_id);
    } else {
      committed = std::unexpected(std::move(claim.error()));
    }
    if (!committed) (void)store->delete_project(project->id);
    return committed;
  });
  if (!created) co_return std::unexpected(std::move(created.error()));
  if (auto revision = created->current_revision())
    (*outputs)->builds.insert(build_key(created->id, revision), std::move(kept));
  // Opening clears every preview the editor holds, then answers the current revision.
  auto opened = co_await on_blocking_pool(call, [&] { return open_project(desktop, created->id); });
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return answer_value(*opened);
}

#undef TRY_ARG

}  // namespace

void register_sample_commands(Dispatcher& dispatcher) {
  dispatcher.register_immediate("list_samples", &list_samples_body);
  dispatcher.register_task("read_sample_thumbnail", &read_sample_thumbnail_body);
  dispatcher.register_task("open_sample", &open_sample_body);
}

void start_sample_warm_up(Runtime& runtime) {
  (void)runtime.spawn_blocking([] { (void)made_summaries(); });
}

void set_thumbnail_drawer_for_tests(ThumbnailDrawer drawer) { drawer_seam.store(drawer); }

std::uint64_t thumbnail_builds() { return builds_started.load(); }

}  // namespace korvane::samples
