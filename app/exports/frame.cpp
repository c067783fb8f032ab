#include "exports/frame.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "boardedit/file_dialog.hpp"
#include "kv-fabs/file_names.hpp"
#include "store/files.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace fs = std::filesystem;

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::via;

const FieldInfo NOTE_FIELDS[] = {
    req<&ExportNote::level>("level"),
    req<&ExportNote::text>("text"),
};
const RecordInfo NOTE{"struct ExportNote", NOTE_FIELDS};

const FieldInfo SAVED_FIELDS[] = {
    via<&SavedExport::path, PathText>("path"),
    via<&SavedExport::folder, PathText>("folder"),
    req<&SavedExport::files>("files"),
    req<&SavedExport::bytes>("bytes"),
    req<&SavedExport::notes>("notes"),
    opt<&SavedExport::command>("command"),
};
const RecordInfo SAVED{"struct SavedExport", SAVED_FIELDS};

// The whole file, or the system's text for why it could not be read.
std::expected<std::string, std::string> read_back(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::string bytes;
  char buffer[65536];
  while (true) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) return std::unexpected(std::string(std::strerror(error)));
  return bytes;
}

std::string name_or_default(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.empty() ? std::string("The file") : name;
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<ExportNote>) { return NOTE; }
const RecordInfo& json_record(kv_json::Tag<SavedExport>) { return SAVED; }

Task<std::expected<KeyedBuild, std::string>> export_build(Call& call, Desktop& desktop,
                                                          Outputs& outputs, std::string id,
                                                          BuildSource source) {
  auto getting = BuildCache::get_or_build(call, desktop, outputs, std::move(id), std::move(source));
  co_return co_await std::move(getting);
}

fs::path with_extension_if_none(fs::path chosen, std::string_view extension) {
  // A name whose only "." begins it (".profile") has no extension, as the path rules say.
  if (!chosen.filename().has_extension()) chosen += "." + std::string(extension);
  return chosen;
}

FileWriter atomic_writer() {
  return [](const fs::path& path, std::string_view bytes) { return write_file_atomic(path, bytes); };
}

std::expected<SavedExport, std::string> write_saved_file(const fs::path& path,
                                                         std::string_view bytes,
                                                         const FileWriter& writer) {
  const std::string name = name_or_default(path);
  if (path.parent_path().empty()) return std::unexpected(std::string(NO_FOLDER));
  if (auto written = writer(path, bytes); !written)
    return std::unexpected("Could not save " + name + ": " + written.error());
  auto back = read_back(path);
  if (!back) return std::unexpected("Could not save " + name + ": " + back.error());
  if (*back != bytes)
    return std::unexpected(name +
                           " didn't read back as it was written: save it again, or somewhere else.");
  SavedExport saved;
  saved.path = path;
  saved.folder = path.parent_path();
  saved.files = {path.filename().string()};
  saved.bytes = bytes.size();
  return saved;
}

Task<std::expected<std::optional<SavedExport>, std::string>> save_export(Call& call,
                                                                        Outputs& outputs,
                                                                        SaveRequest request,
                                                                        FileWriter writer) {
  using Result = std::expected<std::optional<SavedExport>, std::string>;
  boardedit::DialogRequest dialog{boardedit::DialogKind::save,
                                  request.title,
                                  request.default_name,
                                  {{request.filter_name, {request.extension}}}};
  auto picking = on_blocking_pool(
      call, [&] { return boardedit::run_file_dialog(call.app()->launcher(), dialog); });
  auto picked = co_await std::move(picking);
  if (!picked) co_return Result(std::unexpected(std::move(picked.error())));
  if (!*picked || (*picked)->empty()) co_return Result(std::optional<SavedExport>());
  fs::path path = with_extension_if_none(fs::path((**picked).front()), request.extension);

  auto writing = run_export_task(
      call, [path, bytes = std::move(request.bytes), writer = std::move(writer)]() {
        return write_saved_file(path, bytes, writer);
      });
  auto saved = co_await std::move(writing);
  if (!saved) co_return Result(std::unexpected(std::move(saved.error())));
  outputs.record(path);
  co_return Result(std::optional<SavedExport>(std::move(*saved)));
}

Outcome answer_saved(std::expected<std::optional<SavedExport>, std::string> saved) {
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (!*saved) return answer_null();
  return answer_value(**saved);
}

std::string file_stem(std::string_view title) { return kv_fabs::file_slug(title); }

}  // namespace korvane::exports
