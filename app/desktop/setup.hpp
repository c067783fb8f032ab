#pragma once

// Start-up: the data folder, the single-instance lock, the settings and Desktop, run once
// on the main thread before any request is served.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "shell/app.hpp"

namespace korvane {

struct Folders {
  std::filesystem::path data_dir;
  std::filesystem::path cache_base;
};

// KORVANE_DATA_DIR names both; else the user's data and cache folders (XDG_DATA_HOME,
// else ~/.local/share; XDG_CACHE_HOME, else ~/.cache) joined with the identifier.
std::expected<Folders, std::string> find_folders();

inline constexpr std::string_view ALREADY_OPEN = "Korvane is already open for this user.";
inline constexpr std::string_view LOCK_FILE = "instance.lock";

// Opens "instance.lock" in the folder (created if missing, never truncated) and locks it
// exclusively without waiting. The descriptor is closed on exec, so no child keeps the
// lock after this process ends.
std::expected<UniqueFd, std::string> take_instance_lock(const std::filesystem::path& data_dir);

// Shows a start-up failure ("Korvane: <text>" on the error stream) and ends the process
// with exit code 1.
[[noreturn]] void show_startup_failure(std::string_view text);

// The setup hook: early failures end the process through show_startup_failure; the main
// window's error is returned to the shell.
std::expected<void, std::string> setup(const AppHandle& app);

}  // namespace korvane
