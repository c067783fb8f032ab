// The export commands: each computes its output on the blocking pool before it asks
// where to save it, writes through the frame's read-back check and remembers the file.

#include "exports/commands.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "boardedit/file_dialog.hpp"
#include "design/access.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/board3d.hpp"
#include "exports/firmware.hpp"
#include "exports/frame.hpp"
#include "exports/freerouting.hpp"
#include "exports/kicad.hpp"
#include "exports/pdf.hpp"
#include "exports/schematic.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/import.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace {

namespace fs = std::filesystem;

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

inline constexpr std::size_t CSV_MAX_BYTES = 20'000'000;
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Why the build has no board: its own sentence, or the generic one.
std::optional<std::string> no_board(const DesignBuild& build) {
  if (build.board && build.board->board) return std::nullopt;
  auto reason = built_board(build);
  if (!reason) return reason.error();
  return std::string("This design has no board yet.");
}

std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string csv_default_name(std::string_view name) {
  std::string base = trimmed(name);
  if (base.ends_with(".csv")) base.resize(base.size() - 4);
  return file_stem(base) + ".csv";
}

namespace {

Task<Outcome> save_csv_body(Call& call) {
  TRY_ARG(name, call.text("name"));
  TRY_ARG(text, call.text("text"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  if (text->size() > CSV_MAX_BYTES) co_return std::unexpected(std::string("That table is too big to save."));
  SaveRequest request{"Save the bill of materials as CSV", csv_default_name(*name),
                      "CSV (comma-separated values)", "csv", std::string(UTF8_BOM) + *text};
  auto saving = save_export(call, **outputs, std::move(request));
  auto saved = co_await std::move(saving);
  co_return answer_saved(std::move(saved));
}

Outcome show_export_body(Call& call) {
  auto path = call.text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto outputs = call.state<Outputs>("outputs");
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  auto desktop = call.state<Desktop>("state");
  if (!desktop) return std::unexpected(std::move(desktop.error()));
  const fs::path file(*path);
  if (!(*outputs)->written.holds(file))
    return std::unexpected(std::string("Only files Korvane saved can be shown from here."));
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::exists(status)) {
    std::string name = file.filename().string();
    if (name.empty()) name = "The file";
    return std::unexpected(name + " is no longer there.");
  }
  if (auto shown = reveal_in_folder(**desktop, file); !shown)
    return std::unexpected(std::move(shown.error()));
  return answer_null();
}

Task<Outcome> export_dsn_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  if (auto reason = no_board(*build)) co_return std::unexpected(std::move(*reason));

  auto writing = run_export_task(
      call, [build]() -> std::expected<kv_specctra::DsnExport, std::string> {
        if (auto reason = no_board(*build)) return std::unexpected(std::move(*reason));
        kv_specctra::DsnOptions options;
        options.name = build->design.title;
        auto written = kv_specctra::write_specctra_design(*build->board->board, options);
        if (!written) {
          return std::unexpected("Korvane couldn't write the board for Freerouting: " +
                                 kv_specctra::specctra_error_text(written.error()));
        }
        return std::move(*written);
      });
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(std::move(written.error()));

  SaveRequest request{"Save the board for Freerouting", file_stem(build->design.title) + ".dsn",
                      "Specctra design", "dsn", written->text};
  auto saving = save_export(call, **outputs, std::move(request));
  auto saved = co_await std::move(saving);
  if (saved && *saved) {
    SavedExport& record = **saved;
    record.command = freerouting_command(record.files.front(), written->router_args);
    record.notes = freerouting_notes(*build, *written);
  }
  co_return answer_saved(std::move(saved));
}

Task<Outcome> import_routes_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  if (auto reason = no_board(*build)) co_return std::unexpected(std::move(*reason));

  boardedit::DialogRequest dialog{boardedit::DialogKind::open,
                                  "Import routes from Freerouting",
                                  "",
                                  {{"Freerouting session or routed design", {"ses", "dsn"}}}};
  auto picking = on_blocking_pool(
      call, [&] { return boardedit::run_file_dialog(call.app()->launcher(), dialog); });
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  if (!*picked || (*picked)->empty()) co_return answer_null();
  const fs::path path((**picked).front());
  auto context = project_build_context(**desktop, *id);

  auto importing = run_export_task(call, [build, path, context]() -> Outcome {
    auto text = read_session_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto reason = no_board(*build)) return std::unexpected(std::move(*reason));
    auto done = kv_specctra::import_specctra_session(*text, build->board->input, context->drawings());
    if (!done) return std::unexpected(kv_specctra::specctra_error_text(done.error()));
    RouteImport reply;
    reply.file = path.filename().string();
    if (reply.file.empty()) reply.file = "The file";
    reply.stats = kv_specctra::session_stats_value(done->stats);
    reply.warnings = done->notes;
    reply.errors = route_errors(done->drc, done->tracks, done->vias);
    reply.changes = std::move(done->changes);
    return answer_json_text(route_import_json(reply));
  });
  co_return co_await std::move(importing);
}

#undef TRY_ARG

}  // namespace

void register_export_commands(Dispatcher& dispatcher) {
  register_schematic_commands(dispatcher);
  dispatcher.register_task("save_csv", &save_csv_body);
  dispatcher.register_task("show_export", &run_blocking<&show_export_body>);
  dispatcher.register_task("export_dsn", &export_dsn_body);
  dispatcher.register_task("import_routes", &import_routes_body);
  dispatcher.register_task("export_firmware", &export_firmware_body);
  dispatcher.register_task("export_options", &export_options_body);
  dispatcher.register_task("export_mechanical", &export_mechanical_body);
  dispatcher.register_task("read_board_3d", &read_board_3d_body);
  dispatcher.register_task("export_kicad", &export_kicad_body);
  dispatcher.register_task("export_pdf", &export_pdf_body);
}

}  // namespace korvane::exports
