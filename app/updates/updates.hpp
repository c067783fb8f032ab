#pragma once

// The program keeping itself current: the release feed, the state of a found release,
// the check (from a background loop and on request), and the sentences of every failure.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-http/client.hpp"
#include "platform/async_sync.hpp"
#include "platform/task.hpp"
#include "shell/config.hpp"

namespace korvane {
class App;
class Desktop;
}  // namespace korvane

namespace korvane::updates {

// The key of this system's entry in the release document's "platforms".
inline constexpr std::string_view PLATFORM_KEY = "linux-x86_64";

// A newer release as the feed announced it.
struct UpdateHandle {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;  // as given, untrimmed
  std::optional<std::string> date;   // "pub_date" when it is text
  std::string raw;                   // the release document
  std::string url;                   // of the package
  std::string signature;             // base64 of the signature file
};

struct UpdaterError {
  enum class Kind : std::uint8_t { signature, no_release, download, other };
  Kind kind = Kind::other;
  std::string text;
};

// The release document: {"version", "notes", "pub_date", "platforms": {PLATFORM_KEY:
// {"url", "signature"}}}. A document without a release for this system, or with a
// version that isn't a semantic version, is no release.
std::expected<UpdateHandle, UpdaterError> read_release(std::string_view document,
                                                       std::string_view current_version);
// Whether the release's version orders after the running one.
bool is_newer(std::string_view version, std::string_view current_version);

using SharedBytes = std::shared_ptr<const std::string>;

// Sets the feed client's limits: 20 s to connect, a read that waits 60 s for data fails,
// no limit on the whole request.
void configure_update_client(kv_http::Request& request);

// The desktop shell's updater over the compiled-in configuration.
class Updater {
 public:
  static std::expected<Updater, UpdaterError> build(const AppConfig& config);

  // A handle when the feed announces a newer version; none when it does not.
  std::expected<std::optional<UpdateHandle>, UpdaterError> check() const;
  // The whole package, verified against its signature; `on_piece` sees each piece.
  std::expected<std::string, UpdaterError> download(const UpdateHandle& release,
                                                    const kv_http::PieceCallback& on_piece) const;
  std::expected<void, UpdaterError> verify(const UpdateHandle& release,
                                           std::string_view bytes) const;
  // Unpacks into "app/{version}" of the data folder and switches "app/current" to it;
  // answers the new program's path.
  std::expected<std::filesystem::path, UpdaterError> install(
      const UpdateHandle& release, std::string_view bytes,
      const std::filesystem::path& data_dir) const;

 private:
  Updater(UpdaterConfig config, std::string current_version)
      : config_(std::move(config)), current_version_(std::move(current_version)) {}
  UpdaterConfig config_;
  std::string current_version_;
};

// The clocks, the sleep and the restart of the update module, replaceable in tests.
struct UpdateHooks {
  std::function<std::uint64_t()> wall_seconds;  // since 1970; 0 before
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  std::function<void(std::chrono::milliseconds)> sleep;  // blocks the calling thread
  // Replaces the process with the program; answers only on failure.
  std::function<std::string(const std::filesystem::path&)> restart;
  static UpdateHooks system();
};

// The program's arguments, kept by main for the restart.
void keep_program_arguments(int argc, char** argv);
// execv of the program with the kept arguments; answers the failure's text.
std::string restart_program(const std::filesystem::path& program);

// The payload of "update-available" and the reply of "check_for_update" and
// "pending_update".
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};
UpdateInfo update_info(const UpdateHandle& release);
// {"version", "currentVersion", "notes", "date"}, all four always written.
std::string update_info_json(const UpdateInfo& info);
std::optional<UpdateInfo> read_update_info(std::string_view json);

struct PendingCopy {
  UpdateHandle release;
  SharedBytes download;
};

class Updates {
 public:
  static constexpr std::string_view TYPE_NAME = "korvane::updates::Updates";

  explicit Updates(UpdateHooks hooks = UpdateHooks::system()) : hooks(std::move(hooks)) {}

  // Raised when the update check should look again at once; a signal raised with nobody
  // waiting is kept for the next wait.
  Notify wake;
  // Chat turns running now; a turn adds one while it runs.
  std::atomic<std::uint64_t> chat_turns{0};
  // True while an install runs.
  std::atomic<bool> installing{false};
  const UpdateHooks hooks;

  std::optional<UpdateInfo> pending_info() const;
  std::optional<PendingCopy> pending_clone() const;
  // Keeps the bytes when the pending release's version is `version`, byte for byte.
  void keep_download(std::string_view version, SharedBytes bytes);
  // The answer of a successful check: the download stays only when both the old and the
  // new release exist and have the same version.
  void replace_pending(std::optional<UpdateHandle> release);

 private:
  mutable std::mutex mutex_;
  std::optional<UpdateHandle> pending_;
  SharedBytes download_;
};

// "{context}: {reason}." with the reason trimmed, its trailing full stops removed and its
// first letter lowered unless the second is a capital too.
std::string with_reason(std::string_view context, std::string_view reason);
// The failure sentence of an updater error under a context.
std::string update_error_message(std::string_view context, const UpdaterError& error);

inline constexpr std::string_view CHECK_CONTEXT = "Couldn't check for updates";
inline constexpr std::string_view DOWNLOAD_CONTEXT = "Couldn't download the update";
inline constexpr std::string_view START_CONTEXT = "Couldn't start the update";

// "updates.json": {"checked": seconds}. Anything unreadable counts as no check.
std::optional<std::uint64_t> read_last_check(const std::filesystem::path& data_dir);
// A failed write goes to the standard error stream only.
void note_update_check(const std::filesystem::path& data_dir, std::uint64_t seconds);

inline constexpr std::uint64_t CHECK_INTERVAL_SECONDS = 86'400;
// Whether the loop checks now: the setting is on and there is no recorded check, or the
// clock reads earlier than it, or a day has passed since it.
bool check_due(bool setting_on, std::optional<std::uint64_t> last_check, std::uint64_t now);

// One check, shared by the loop and "check_for_update": notes the check and replaces the
// pending release; emits nothing. Blocks on the network.
std::expected<std::optional<UpdateInfo>, std::string> check_for_updates_now(App& app,
                                                                            Updates& updates);

// One pass of the loop: reads the setting and "updates.json" and checks when due; a found
// release is emitted as "update-available", a failure written to the standard error.
void update_check_pass(App& app, Updates& updates);
// The start-up task: 60 s, then a pass at each hourly or signalled wake-up. Never returns.
Task<void> update_check_loop(std::shared_ptr<App> app);

// KORVANE_UPDATE_ENDPOINT: a valid https address, or http on this computer, replaces
// the feed endpoint; anything else is reported on the standard error stream and ignored.
// `value` is the variable (nullptr: unset). Answers the reason when one was written.
std::optional<std::string> apply_update_endpoint_override(AppConfig& config, const char* value);
void apply_update_endpoint_override(AppConfig& config);

}  // namespace korvane::updates
