// Attachments. Every file named by the front end goes through the capped reader: regular
// files only, the size refused before anything is read, so a FIFO or a device never
// holds the command.

#include "imports/attachments.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "boardedit/file_dialog.hpp"
#include "commands/frame.hpp"
#include "datasheets/project.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "store/files.hpp"
#include "updates/signature.hpp"

namespace korvane::imports {

namespace {

constexpr std::string_view UNKNOWN_REQUEST = "Unknown file request.";
constexpr std::string_view ONE_TO_SIX = "Attach one to six pictures or datasheets at a time.";

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

Outcome pick_files_body(Call& call) {
  TRY_ARG(purpose, call.text("purpose"));
  if (*purpose != "attach") return std::unexpected(std::string(UNKNOWN_REQUEST));
  boardedit::DialogRequest request;
  request.kind = boardedit::DialogKind::open_many;
  request.title = "Attach pictures or datasheets";
  request.filters = {
      {"Pictures and datasheets (PDF)", {"png", "jpg", "jpeg", "webp", "gif", "pdf"}}};
  auto chosen = boardedit::run_file_dialog(call.app()->launcher(), request);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::string out;
  ReplyWriter w(out);
  w.begin_array();
  if (*chosen) {
    for (const std::string& path : **chosen) w.string(path);
  }
  w.end_array();
  return answer_json_text(std::move(out));
}

Outcome attach_files_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(paths, call.value<std::vector<std::string>>("paths"));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  std::filesystem::path assets;
  {
    StoreLock store(desktop);
    if (auto project = store->read_project(*id); !project) {
      return std::unexpected(std::move(project.error()));
    }
    auto folder = project_assets_dir(store->root(), *id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    assets = std::move(*folder);
  }
  if (paths->empty() || paths->size() > MOST_ATTACHED) {
    return std::unexpected(std::string(ONE_TO_SIX));
  }
  std::string out;
  ReplyWriter w(out);
  w.begin_array();
  for (const std::string& text : *paths) {
    const std::filesystem::path path(text);
    std::string name = path.filename().string();
    if (name.empty()) name = "The file";
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = kv_model::ascii_lower(extension);
    if (auto mime = picture_type(extension)) {
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("Could not read " + name + ": " + std::strerror(errno));
      }
      if (static_cast<std::uint64_t>(info.st_size) > PICTURE_LIMIT) {
        return std::unexpected(name + " is larger than 5 MB.");
      }
      auto bytes = read_file_capped(path, PICTURE_LIMIT);
      if (!bytes) return std::unexpected("Could not read " + name + ": " + bytes.error());
      w.begin_object();
      w.key("kind");
      w.string("image");
      w.key("name");
      w.string(name);
      w.key("mime");
      w.string(*mime);
      w.key("data");
      w.string(updates::encode_base64(*bytes));
      w.end_object();
    } else if (extension == "pdf") {
      auto bytes = datasheets::read_datasheet_file(path, name);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      auto stored = datasheets::store_project_datasheet(assets, name, *bytes);
      if (!stored) return std::unexpected(std::move(stored.error()));
      w.begin_object();
      w.key("kind");
      w.string("datasheet");
      w.key("name");
      w.string(name);
      w.key("asset");
      w.string(stored->id);
      w.key("pages");
      if (stored->pages) {
        w.u64(*stored->pages);
      } else {
        w.null();
      }
      w.key("bytes");
      w.u64(stored->bytes);
      w.end_object();
    } else {
      return std::unexpected(name + ": attach PNG, JPEG, WebP or GIF pictures, or PDF datasheets.");
    }
  }
  w.end_array();
  if (w.error()) return std::unexpected(*w.error());
  return answer_json_text(std::move(out));
}

#undef TRY_ARG

}  // namespace

std::optional<std::string_view> picture_type(std::string_view extension) {
  const std::string lower = kv_model::ascii_lower(extension);
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "webp") return "image/webp";
  if (lower == "gif") return "image/gif";
  return std::nullopt;
}

void register_attachment_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("pick_files", &run_blocking<pick_files_body>);
  dispatcher.register_task("attach_files", &run_blocking<attach_files_body>);
}

}  // namespace korvane::imports
