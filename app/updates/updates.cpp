#include "updates/updates.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <charconv>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "desktop/desktop.hpp"
#include "kv-http/address.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/utf8.hpp"
#include "kv-model/text.hpp"
#include "platform/os_error.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"
#include "store/documents.hpp"
#include "updates/package.hpp"
#include "updates/signature.hpp"
#include "updates/version.hpp"

namespace korvane::updates {

namespace fs = std::filesystem;

namespace {

// The feed document and the package are read whole, under these caps.
constexpr std::size_t FEED_CAP = 8'000'000;
constexpr std::size_t PACKAGE_CAP = std::size_t{1} << 30;

struct Checked {
  std::uint64_t checked = 0;
};

const kv_json::FieldInfo CHECKED_FIELDS[] = {kv_json::req<&Checked::checked>("checked")};
const kv_json::RecordInfo CHECKED_RECORD{"struct Checked", CHECKED_FIELDS,
                                         kv_json::UnknownKeys::Skip};

[[maybe_unused]] const kv_json::RecordInfo& json_record(kv_json::Tag<Checked>) {
  return CHECKED_RECORD;
}

UpdaterError no_release() {
  return UpdaterError{UpdaterError::Kind::no_release, "the update feed has no release"};
}

UpdaterError from_http(const kv_http::Failure& failure, UpdaterError::Kind kind) {
  return UpdaterError{kind, failure.message};
}

std::vector<std::string>* kept_arguments() {
  static std::vector<std::string> arguments;
  return &arguments;
}

std::string stderr_line(std::string_view text) {
  std::string line = "Korvane: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return line;
}

}  // namespace

// ---- the release document

bool is_newer(std::string_view version, std::string_view current_version) {
  const auto next = parse_semver(version);
  const auto now = parse_semver(current_version);
  return next && now && compare_semver(*next, *now) > 0;
}

std::expected<UpdateHandle, UpdaterError> read_release(std::string_view document,
                                                       std::string_view current_version) {
  auto parsed = kv_json::parse_json_value(document);
  if (!parsed || !parsed->is_object()) return std::unexpected(no_release());
  const kv_json::Value& root = *parsed;
  const kv_json::Value* version = root.find("version");
  const kv_json::Value* platforms = root.find("platforms");
  const kv_json::Value* entry =
      platforms != nullptr && platforms->is_object() ? platforms->find(PLATFORM_KEY) : nullptr;
  if (version == nullptr || !version->is_string() || !parse_semver(version->string()) ||
      entry == nullptr || !entry->is_object()) {
    return std::unexpected(no_release());
  }
  const kv_json::Value* url = entry->find("url");
  const kv_json::Value* signature = entry->find("signature");
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) {
    return std::unexpected(no_release());
  }
  UpdateHandle out;
  out.version = version->string();
  out.current_version = std::string(current_version);
  if (const kv_json::Value* notes = root.find("notes"); notes != nullptr && notes->is_string()) {
    out.notes = notes->string();
  }
  if (const kv_json::Value* date = root.find("pub_date"); date != nullptr && date->is_string()) {
    out.date = date->string();
  }
  out.raw = std::string(document);
  out.url = url->string();
  out.signature = signature->string();
  return out;
}

// ---- the updater

void configure_update_client(kv_http::Request& request) {
  request.connect_timeout_seconds = 20;
  request.stall_seconds = 60;
  request.timeout_seconds = 0;
}

std::expected<Updater, UpdaterError> Updater::build(const AppConfig& config) {
  if (!config.updater || config.updater->endpoints.empty()) {
    return std::unexpected(
        UpdaterError{UpdaterError::Kind::other, "The updater isn't configured."});
  }
  return Updater(*config.updater, config.version);
}

std::expected<std::optional<UpdateHandle>, UpdaterError> Updater::check() const {
  std::optional<UpdaterError> last;
  for (const std::string& endpoint : config_.endpoints) {
    kv_http::Request request;
    request.url = endpoint;
    request.headers.push_back({"Accept", "application/json"});
    request.body_cap = FEED_CAP;
    configure_update_client(request);
    auto response = kv_http::get(std::move(request));
    if (!response) {
      last = from_http(response.error(), UpdaterError::Kind::other);
      continue;
    }
    if (response->body_over_cap) {
      last = UpdaterError{UpdaterError::Kind::other, "the update feed's answer is too large"};
      continue;
    }
    if (response->status == 204) return std::optional<UpdateHandle>{};
    if (response->status < 200 || response->status > 299) {
      last = UpdaterError{UpdaterError::Kind::other, "the update feed answered with HTTP status " +
                                                         std::to_string(response->status)};
      continue;
    }
    auto release = read_release(response->body, current_version_);
    if (!release) return std::unexpected(std::move(release.error()));
    if (!is_newer(release->version, current_version_)) return std::optional<UpdateHandle>{};
    return std::optional<UpdateHandle>(std::move(*release));
  }
  return std::unexpected(last ? std::move(*last) : no_release());
}

std::expected<std::string, UpdaterError> Updater::download(
    const UpdateHandle& release, const kv_http::PieceCallback& on_piece) const {
  kv_http::Request request;
  request.url = release.url;
  request.headers.push_back({"Accept", "application/octet-stream"});
  request.body_cap = PACKAGE_CAP;
  request.on_piece = on_piece;
  configure_update_client(request);
  auto response = kv_http::get(std::move(request));
  if (!response) return std::unexpected(from_http(response.error(), UpdaterError::Kind::download));
  if (response->body_over_cap) {
    return std::unexpected(UpdaterError{UpdaterError::Kind::download, "the package is too large"});
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(
        UpdaterError{UpdaterError::Kind::download,
                     "Download request failed with status: " + std::to_string(response->status)});
  }
  if (auto verified = verify(release, response->body); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  return std::move(response->body);
}

std::expected<void, UpdaterError> Updater::verify(const UpdateHandle& release,
                                                  std::string_view bytes) const {
  if (auto ok = verify_package(bytes, release.signature, config_.public_key, release.version);
      !ok) {
    return std::unexpected(UpdaterError{UpdaterError::Kind::signature, std::move(ok.error())});
  }
  return {};
}

std::expected<fs::path, UpdaterError> Updater::install(const UpdateHandle& release,
                                                       std::string_view bytes,
                                                       const fs::path& data_dir) const {
  const fs::path root = data_dir / "app";
  auto folder = unpack_package(bytes, root, release.version);
  if (!folder) return std::unexpected(UpdaterError{UpdaterError::Kind::other, folder.error()});
  if (auto switched = switch_current(root, release.version); !switched) {
    return std::unexpected(UpdaterError{UpdaterError::Kind::other, switched.error()});
  }
  return *folder / std::string(PACKAGE_PROGRAM);
}

// ---- hooks and the restart

UpdateHooks UpdateHooks::system() {
  UpdateHooks hooks;
  hooks.wall_seconds = [] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return seconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
  };
  hooks.monotonic = [] { return std::chrono::steady_clock::now(); };
  hooks.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  hooks.restart = restart_program;
  return hooks;
}

void keep_program_arguments(int argc, char** argv) {
  auto* kept = kept_arguments();
  kept->clear();
  for (int i = 1; i < argc; ++i) kept->emplace_back(argv[i]);
}

std::string restart_program(const fs::path& program) {
  std::vector<std::string> args;
  args.push_back(program.string());
  for (const std::string& a : *kept_arguments()) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing but the standard streams passes to the new program: the instance lock is
  // taken again by it, and the server's connections end with this image.
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
      int fd = -1;
      const std::string name = entry.path().filename().string();
      if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc() && fd > 2) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
  }
  ::execv(program.c_str(), argv.data());
  return os_error_text(errno);
}

// ---- UpdateInfo

UpdateInfo update_info(const UpdateHandle& release) {
  UpdateInfo info;
  info.version = release.version;
  info.current_version = release.current_version;
  if (release.notes && !kv_model::trim_white_space(*release.notes).empty())
    info.notes = release.notes;
  info.date = release.date;
  return info;
}

std::string update_info_json(const UpdateInfo& info) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("version");
  w.string(info.version);
  w.key("currentVersion");
  w.string(info.current_version);
  for (auto [key, value] : {std::pair{"notes", &info.notes}, {"date", &info.date}}) {
    w.key(key);
    if (*value) {
      w.string(**value);
    } else {
      w.null();
    }
  }
  w.end_object();
  return out;
}

std::optional<UpdateInfo> read_update_info(std::string_view json) {
  auto parsed = kv_json::parse_json_value(json);
  if (!parsed || !parsed->is_object() || parsed->object().size() != 4) return std::nullopt;
  UpdateInfo info;
  const kv_json::Value* version = parsed->find("version");
  const kv_json::Value* current = parsed->find("currentVersion");
  if (version == nullptr || !version->is_string() || current == nullptr || !current->is_string())
    return std::nullopt;
  info.version = version->string();
  info.current_version = current->string();
  for (auto [key, slot] : {std::pair{"notes", &info.notes}, {"date", &info.date}}) {
    const kv_json::Value* v = parsed->find(key);
    if (v == nullptr || !(v->is_null() || v->is_string())) return std::nullopt;
    if (v->is_string()) *slot = v->string();
  }
  return info;
}

// ---- Updates

std::optional<UpdateInfo> Updates::pending_info() const {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return update_info(*pending_);
}

std::optional<PendingCopy> Updates::pending_clone() const {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return PendingCopy{*pending_, download_};
}

void Updates::keep_download(std::string_view version, SharedBytes bytes) {
  std::lock_guard lock(mutex_);
  if (pending_ && pending_->version == version) download_ = std::move(bytes);
}

void Updates::replace_pending(std::optional<UpdateHandle> release) {
  std::lock_guard lock(mutex_);
  const bool same = pending_ && release && pending_->version == release->version;
  if (!same) download_.reset();
  pending_ = std::move(release);
}

// ---- sentences

std::string with_reason(std::string_view context, std::string_view reason) {
  std::string text(kv_model::trim_white_space(reason));
  while (text.ends_with('.')) text.pop_back();
  if (kv_json::is_utf8(text) && !text.empty()) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    UChar32 first = 0;
    U8_NEXT(s, i, length, first);
    const std::int32_t first_end = i;
    if (first_end < length && u_isupper(first)) {
      UChar32 second = 0;
      U8_NEXT(s, i, length, second);
      if (!u_isupper(second)) {
        const UChar32 lowered = u_tolower(first);
        std::uint8_t buffer[U8_MAX_LENGTH];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(buffer, n, U8_MAX_LENGTH, lowered, error);
        if (!error) {
          text.replace(0, static_cast<std::size_t>(first_end), reinterpret_cast<char*>(buffer),
                       static_cast<std::size_t>(n));
        }
      }
    }
  }
  std::string out(context);
  out += ": ";
  out += text;
  out += '.';
  return out;
}

std::string update_error_message(std::string_view context, const UpdaterError& error) {
  switch (error.kind) {
    case UpdaterError::Kind::signature:
      return with_reason(
          "The download didn't pass Korvane's signature check, so it wasn't installed", error.text);
    case UpdaterError::Kind::no_release:
      return std::string(context) + ": the update feed has no release.";
    case UpdaterError::Kind::download:
    case UpdaterError::Kind::other:
      break;
  }
  return with_reason(context, error.text);
}

// ---- "updates.json"

std::optional<std::uint64_t> read_last_check(const fs::path& data_dir) {
  auto record = read_json_document<Checked>(data_dir / "updates.json");
  if (!record) return std::nullopt;
  return record->checked;
}

void note_update_check(const fs::path& data_dir, std::uint64_t seconds) {
  if (auto written = write_json_document(data_dir / "updates.json", Checked{seconds}); !written) {
    stderr_line("couldn't note the update check: " + written.error());
  }
}

bool check_due(bool setting_on, std::optional<std::uint64_t> last_check, std::uint64_t now) {
  if (!setting_on) return false;
  return !last_check || now < *last_check || now - *last_check >= CHECK_INTERVAL_SECONDS;
}

// ---- the check

std::expected<std::optional<UpdateInfo>, std::string> check_for_updates_now(App& app,
                                                                            Updates& updates) {
  auto desktop = app.states().get<Desktop>();
  if (!desktop) throw std::logic_error("the desktop state isn't managed");
  const fs::path data_dir = desktop->data_dir;
  auto updater = Updater::build(app.config());
  if (!updater) return std::unexpected(update_error_message(CHECK_CONTEXT, updater.error()));
  auto found = updater->check();
  if (!found) return std::unexpected(update_error_message(CHECK_CONTEXT, found.error()));
  note_update_check(data_dir, updates.hooks.wall_seconds());
  std::optional<UpdateInfo> info;
  if (*found) info = update_info(**found);
  updates.replace_pending(std::move(*found));
  return info;
}

void update_check_pass(App& app, Updates& updates) {
  auto desktop = app.states().get<Desktop>();
  if (!desktop) return;
  bool on = false;
  {
    auto held = desktop->settings.lock();
    if (held.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
    on = held->check_for_updates;
  }
  const auto last = read_last_check(desktop->data_dir);
  if (!check_due(on, last, updates.hooks.wall_seconds())) return;
  auto checked = check_for_updates_now(app, updates);
  if (!checked) {
    stderr_line(checked.error());
  } else if (*checked) {
    (void)app.emit("update-available", update_info_json(**checked));
  }
}

Task<void> update_check_loop(std::shared_ptr<App> app) {
  const unsigned first = app->config().updater ? app->config().updater->first_check_seconds : 60;
  co_await sleep_for(std::chrono::seconds(first));
  auto updates = app->states().get<Updates>();
  if (!updates) co_return;
  while (true) {
    auto pass = app->runtime().spawn_blocking([&] {
      try {
        update_check_pass(*app, *updates);
      } catch (const std::exception& e) {
        stderr_line(e.what());
      }
    });
    (void)co_await pass.join();
    (void)co_await with_timeout(updates->wake.notified(), std::chrono::seconds(3600));
  }
}

// ---- the endpoint override

std::optional<std::string> apply_update_endpoint_override(AppConfig& config, const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view given(value);
  if (!kv_json::is_utf8(given)) return std::nullopt;
  const std::string_view trimmed = kv_model::trim_white_space(given);
  if (trimmed.empty() || !config.updater) return std::nullopt;
  std::optional<std::string> reason;
  auto address = kv_http::normal_address(trimmed);
  if (!address) {
    reason = "`" + std::string(given) + "` isn't a web address (" + address.error() + ").";
  } else if (address->scheme != "https" &&
             !(address->scheme == "http" && kv_http::is_loopback_address(trimmed))) {
    reason = kv_http::clear_text_refusal(given);
  }
  if (reason) {
    stderr_line("KORVANE_UPDATE_ENDPOINT is ignored: " + *reason);
    return reason;
  }
  config.updater->endpoints = {address->text};
  config.updater->allow_http = address->scheme == "http";
  return std::nullopt;
}

void apply_update_endpoint_override(AppConfig& config) {
  (void)apply_update_endpoint_override(config, std::getenv("KORVANE_UPDATE_ENDPOINT"));
}

}  // namespace korvane::updates
