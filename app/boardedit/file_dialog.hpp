#pragma once

// The file dialog on this platform: a child program run by its argument list, never
// through a shell, whose standard output names the chosen path or paths, one a line.
//
// - KORVANE_DIALOG, an absolute path, names the program. It is run as
//     {program} {kind} {title} {default name} {filter}...
//   with the kind "open", "open-many", "save" or "folder", and each filter written
//   "{name}|*.{ext} *.{ext}...".
// - Otherwise zenity is used when DISPLAY or WAYLAND_DISPLAY is set.
// - Exit status 1 with nothing printed (or status 0 with nothing) is a cancel.
// - Without either there is no dialog: NO_FILE_DIALOG.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace korvane::boardedit {

inline constexpr std::string_view NO_FILE_DIALOG =
    "Korvane can't show a file dialog here: set KORVANE_DIALOG to a dialog program.";

enum class DialogKind : std::uint8_t { open, open_many, save, folder };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  DialogKind kind = DialogKind::open;
  std::string title;
  std::string default_name;
  std::vector<DialogFilter> filters;
};

// The program and arguments the request runs, or none when this machine has no dialog.
std::optional<ProcessSpec> dialog_spec(const DialogRequest& request);

// Shows the dialog and waits for the user (blocking: run it off the async workers). The
// chosen paths, none for a cancel, or a sentence.
std::expected<std::optional<std::vector<std::string>>, std::string> run_file_dialog(
    ProcessLauncher& launcher, const DialogRequest& request);

}  // namespace korvane::boardedit
