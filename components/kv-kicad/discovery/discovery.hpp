// Finding KiCad on the user's machine: its version, its install folder, its
// command-line program and its symbol, footprint and 3D model folders.
//
// KiCad's installer is Windows-shaped (bin\kicad-cli.exe, uninstall entries in
// the registry, APPDATA settings), so the logic works on Windows path texts
// ("\" and "/" both separate) and sees the machine only through a `KicadHost`.
// A host answering from a table reproduces any machine:
//
//   std::vector<KicadInstall> found = locate_kicad(SystemKicadHost{});
//   if (!found.empty()) run(found.front().cli);
//
// Nothing here reports an error: what isn't found is simply absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/order.hpp"

namespace kv_kicad {

// One KiCad entry of the Windows uninstall lists.
struct UninstallEntry {
  std::string key_name;                         // "KiCad 9.0"
  std::optional<std::string> install_location;  // as stored, maybe in double quotes
  std::optional<std::string> display_version;   // as stored
  friend bool operator==(const UninstallEntry&, const UninstallEntry&) = default;
};

// The six read-only looks at the machine. None fails: absence and every error
// are none, false or an empty list.
class KicadHost {
 public:
  virtual ~KicadHost() = default;
  virtual std::vector<UninstallEntry> uninstall_entries() const = 0;
  // The value of a set, non-empty, valid UTF-8 variable.
  virtual std::optional<std::string> env_var(std::string_view name) const = 0;
  // An existing entry that is not a folder (links followed).
  virtual bool is_file(const std::string& path) const = 0;
  virtual bool is_dir(const std::string& path) const = 0;
  // The full paths of the folder's sub-folders, in listing order.
  virtual std::vector<std::string> list_dir(const std::string& path) const = 0;
  // The whole file as UTF-8 text.
  virtual std::optional<std::string> read_to_string(const std::string& path) const = 0;
};

// Whether an uninstall sub-key is KiCad's: at least five bytes, beginning
// with "KiCad" exactly (a Windows host keeps only these).
bool is_kicad_uninstall_key(std::string_view name);

// The machine's own host. On Linux there is no registry, so it lists no
// uninstall entries; the rest reads the real environment and files. Its file
// reads take regular files of at most `KICAD_SETTINGS_MAX_BYTES` only (the
// only file it is asked for is KiCad's settings file); larger ones count as
// unreadable.
class SystemKicadHost final : public KicadHost {
 public:
  std::vector<UninstallEntry> uninstall_entries() const override;
  std::optional<std::string> env_var(std::string_view name) const override;
  bool is_file(const std::string& path) const override;
  bool is_dir(const std::string& path) const override;
  std::vector<std::string> list_dir(const std::string& path) const override;
  std::optional<std::string> read_to_string(const std::string& path) const override;
};

inline constexpr std::uint64_t KICAD_SETTINGS_MAX_BYTES = 16'777'216;

// How an installation was found, in the order discovery looks.
enum class KicadInstallSource : std::uint8_t { Configured, Registry, InstallFolder, SearchPath };

struct KicadInstall {
  std::string version;  // as found: "9.0.2" from the registry, "9.0" from a folder name
  std::string root;     // the folder holding "bin"
  std::string cli;      // root\bin\kicad-cli.exe; it existed
  std::optional<std::string> models_dir;
  std::optional<std::string> symbol_dir;
  std::optional<std::string> footprint_dir;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  KicadInstallSource source = KicadInstallSource::Configured;
  friend bool operator==(const KicadInstall&, const KicadInstall&) = default;
};

// Versions are read by `parse_kicad_version` (order.hpp).

// A library folder of an installation the way KiCad resolves it: the variable
// KICAD{major}_{suffix} of the environment (an existing folder, else straight
// to the fallback), else the same variable under environment.vars of the
// file kicad_common.json in APPDATA\kicad\{major}.{minor}, else the folder
// root\share\kicad\{folder}.
std::optional<std::string> kicad_library_dir(const KicadHost& host, std::string_view root,
                                             std::uint32_t major, std::uint32_t minor,
                                             std::string_view suffix, std::string_view folder);

// A usable installation at `root`: bin\kicad-cli.exe must be a file and a
// version must be readable from the hint or, failing that, the folder's name.
std::optional<KicadInstall> check_kicad_candidate(const KicadHost& host, std::string root,
                                                  std::optional<std::string> hint,
                                                  KicadInstallSource source);

// Every installation found, best first: the configured one (`explicit_path`,
// else the variable KORVANE_KICAD_CLI; a path ending in kicad-cli.exe stands
// for the folder two levels up) stays first, the rest newest first in the
// order found. No two share a root (compared component by component, case
// counting).
std::vector<KicadInstall> locate_kicad(const KicadHost& host,
                                       std::optional<std::string> explicit_path = std::nullopt);

// The first installation of the machine's own host.
std::optional<KicadInstall> find_kicad(std::optional<std::string> explicit_path = std::nullopt);

// The kicad-cli to run. When KORVANE_KICAD_CLI is in the process environment,
// even empty, it alone decides: its file when that exists, else none. Only
// without it is the first installation's program answered.
std::optional<std::string> kicad_cli_path();

// Windows path texts, "\" and "/" both separating.
namespace winpath {
// The path and the name, joined by "\" unless the path already ends in a
// separator or is empty.
std::string join(std::string_view path, std::string_view name);
// The last component; none for a root ("C:\", "\") or an empty path.
std::optional<std::string> file_name(std::string_view path);
// The path without its last component; none when nothing is left ("bin",
// "C:\", "").
std::optional<std::string> parent(std::string_view path);
// Equal component by component, case counting; trailing and repeated
// separators make no difference.
bool same_path(std::string_view a, std::string_view b);
// The folders of a PATH value: ";" separates, double quotes group and are
// dropped, empty entries are left out.
std::vector<std::string> split_path_list(std::string_view value);
}  // namespace winpath

}  // namespace kv_kicad
