// The drawing commands: the file dialogs for a logo or a drawing, importing a drawing
// file, saving traced SVG as a logo, listing a project's drawings and reading a picture
// for tracing. The store lock is held only while the project is read; file work runs on
// the blocking pool.

#include "boardedit/commands.hpp"

#include <filesystem>
#include <utility>

#include "boardedit/drawings.hpp"
#include "boardedit/file_dialog.hpp"
#include "boardsetup/pool.hpp"
#include "commands/frame.hpp"
#include "desktop/desktop.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::boardedit {

namespace {

namespace fs = std::filesystem;

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

// The one chosen path as text, or null for a cancel. The dialog's child is waited for on
// the blocking pool, never on an async worker.
Task<Outcome> pick_one(Call& call, DialogRequest request) {
  auto picking = on_blocking_pool(
      call, [&] { return run_file_dialog(call.app()->launcher(), request); });
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  if (!*picked) co_return answer_null();
  co_return answer_value((**picked).front());
}

Task<Outcome> pick_drawing_body(Call& call) {
  auto picking = pick_one(
      call, {DialogKind::open, "Import a drawing", "", {{"Drawings (SVG, DXF)", {"svg", "dxf"}}}});
  co_return co_await std::move(picking);
}

Task<Outcome> pick_logo_body(Call& call) {
  auto picking = pick_one(call, {DialogKind::open,
                                 "Import a logo",
                                 "",
                                 {{"Logos (SVG, DXF, PNG, JPEG)", {"svg", "dxf", "png", "jpg", "jpeg"}}}});
  co_return co_await std::move(picking);
}

Task<std::expected<fs::path, std::string>> assets_of(Call& call, Desktop& desktop,
                                                     const std::string& id) {
  auto reading = on_blocking_pool(call, [&] { return existing_project_assets_dir(desktop, id); });
  co_return co_await std::move(reading);
}

Task<Outcome> import_drawing_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(path, call.text("path"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  auto finding = assets_of(call, **desktop, *id);
  auto assets = co_await std::move(finding);
  if (!assets) co_return std::unexpected(std::move(assets.error()));
  auto work = [assets = std::move(*assets), file = fs::path(*path)]() -> Outcome {
    auto saved = import_drawing_worker(assets, file);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return answer_value(*saved);
  };
  auto running = on_pool_or_stopped(call, IMPORT_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> save_logo_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(name, call.text("name"));
  TRY_ARG(svg, call.text("svg"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  auto finding = assets_of(call, **desktop, *id);
  auto assets = co_await std::move(finding);
  if (!assets) co_return std::unexpected(std::move(assets.error()));
  auto work = [assets = std::move(*assets), name = std::move(*name),
               svg = std::move(*svg)]() -> Outcome {
    auto saved = save_logo_worker(assets, name, svg);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return answer_value(*saved);
  };
  auto running = on_pool_or_stopped(call, SAVE_LOGO_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> list_drawings_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  auto finding = assets_of(call, **desktop, *id);
  auto assets = co_await std::move(finding);
  if (!assets) co_return std::unexpected(std::move(assets.error()));
  auto work = [assets = std::move(*assets)]() -> Outcome {
    return answer_value(list_drawings_worker(assets));
  };
  auto running = on_pool_or_stopped(call, LIST_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> read_picture_body(Call& call) {
  TRY_ARG(path, call.text("path"));
  auto work = [file = fs::path(*path)]() -> Outcome {
    auto bytes = read_picture_worker(file);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return answer_bytes(std::move(*bytes));
  };
  auto running = on_pool_or_stopped(call, PICTURE_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

#undef TRY_ARG

}  // namespace

void register_board_edit_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("pick_logo", &pick_logo_body);
  dispatcher.register_task("pick_drawing", &pick_drawing_body);
  dispatcher.register_task("import_drawing", &import_drawing_body);
  dispatcher.register_task("save_logo", &save_logo_body);
  dispatcher.register_task("list_drawings", &list_drawings_body);
  dispatcher.register_task("read_picture", &read_picture_body);
}

}  // namespace korvane::boardedit
