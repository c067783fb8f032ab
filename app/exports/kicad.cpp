#include "exports/kicad.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "boardedit/file_dialog.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/firmware.hpp"
#include "exports/frame.hpp"
#include "imports/project_import.hpp"
#include "kv-kicad/export/project_folder.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace fs = std::filesystem;

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

// Whether the folder can be listed and lists nothing.
bool empty_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  return it == fs::directory_iterator();
}

// Whether the folder holds a KiCad project of that name that an export would replace.
bool holds_project(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  for (const char* extension : {".kicad_pro", ".kicad_sch", ".kicad_pcb"}) {
    if (fs::exists(folder / (std::string(name) + extension), ec)) return true;
  }
  return false;
}

}  // namespace

std::string kicad_project_name_for(std::string_view title) {
  std::string name = file_stem(title);
  if (name.size() > 48) name.resize(48);
  return name;
}

fs::path kicad_export_folder(const fs::path& chosen, std::string_view name) {
  if (empty_folder(chosen)) return chosen;
  if (chosen.filename() == name && !holds_project(chosen, name)) return chosen;
  fs::path candidate = chosen / std::string(name);
  // Bounded: each number is tried once, and a folder holds finitely many entries.
  for (unsigned n = 2; holds_project(candidate, name); ++n)
    candidate = chosen / (std::string(name) + "-" + std::to_string(n));
  return candidate;
}

std::string format_local_timestamp(const std::tm& local, long gmtoff_seconds, int milliseconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = text;
  if (milliseconds != 0) {
    std::snprintf(text, sizeof text, ".%03d", milliseconds);
    out += text;
  }
  // The bias is the offset's negation, in minutes: east of Greenwich is negative.
  const long bias = -gmtoff_seconds / 60;
  long offset = (bias < -840 || bias > 720) ? 0 : -bias;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 60, offset % 60);
  return out + text;
}

std::string local_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    ::gmtime_r(&seconds, &local);
    return format_local_timestamp(local, 0, millis);
  }
  return format_local_timestamp(local, local.tm_gmtoff, millis);
}

Task<Outcome> export_kicad_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  if (!build->circuit) co_return std::unexpected(std::string(NO_CIRCUIT));

  boardedit::DialogRequest dialog{boardedit::DialogKind::folder,
                                  "Choose a folder for the KiCad project", "", {}};
  auto picking = on_blocking_pool(
      call, [&] { return boardedit::run_file_dialog(call.app()->launcher(), dialog); });
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  if (!*picked || (*picked)->empty()) co_return answer_null();
  const std::string name = kicad_project_name_for(build->design.title);
  const fs::path folder = kicad_export_folder(fs::path((**picked).front()), name);

  // A project imported from KiCad goes back with its board where KiCad had it.
  auto reading = on_blocking_pool(call, [&] {
    StoreLock store(**desktop);
    return imports::read_import_origin(*store, *id);
  });
  const std::optional<std::pair<double, double>> origin = co_await std::move(reading);
  auto loading = on_blocking_pool(call, [&] { return (*desktop)->library(); });
  SharedLibrary library = co_await std::move(loading);
  const fs::path library_folder = (*desktop)->data_dir / "library";

  auto writing = run_export_task(
      call, [build, library, folder, name, library_folder, origin]() -> std::expected<SavedExport, std::string> {
        if (!build->circuit) return std::unexpected(std::string(NO_CIRCUIT));
        const std::string date = local_timestamp().substr(0, 10);
        auto held = library->read_library();
        kv_kicad::KicadExportInput input(build->design, *held, *build->circuit);
        if (build->board && build->board->board) {
          input.board = build->board->board.get();
          input.fills = build->board->fills.get();
        }
        input.page_position = origin;
        input.project_name = name;
        input.date = date;
        input.library_folder = library_folder;
        auto written = kv_kicad::export_kicad_project(input, folder);
        if (!written) return std::unexpected(std::move(written.error()));
        SavedExport saved;
        saved.path = folder / (written->project_name + ".kicad_pro");
        saved.folder = folder;
        saved.files = written->files;
        for (const auto& file : written->files) {
          std::error_code ec;
          const auto size = fs::file_size(folder / file, ec);
          if (!ec) saved.bytes += size;
        }
        for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{0}}) {
          for (const auto& note : written->notes) {
            if (note.level == level) saved.notes.push_back({level == 1 ? "warning" : "info", note.text});
          }
        }
        return saved;
      });
  auto saved = co_await std::move(writing);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  (*outputs)->record(saved->path);
  co_return answer_value(*saved);
}

#undef TRY_ARG

}  // namespace korvane::exports
