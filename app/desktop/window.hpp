#pragma once

// The main window's start-up choices: theme and background from the appearance setting,
// browser arguments from the GPU preference and the snapshot of the graphics adapters.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace korvane {

class Desktop;

// An adapter's locally unique identifier, two 32-bit halves.
struct AdapterLuid {
  std::uint32_t low = 0;
  std::int32_t high = 0;
  friend bool operator==(const AdapterLuid&, const AdapterLuid&) = default;
};

struct GpuAdapter {
  AdapterLuid luid;
  std::string name;
  std::string vendor = {};  // empty when the vendor is none of the named ones
  std::uint64_t memory_mib = 0;
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
};

// The adapters in the order given for the high-performance preference, and the first
// adapter for the minimum-power preference.
struct AdapterList {
  std::vector<GpuAdapter> high_performance;
  std::optional<GpuAdapter> minimum_power;
};
using AdapterSource = std::function<AdapterList()>;

// This platform has no adapter preference order to ask, so the list is empty.
AdapterList system_adapters();

struct GpuSnapshot {
  std::vector<GpuAdapter> adapters;
  std::optional<GpuAdapter> minimum_power;
  // Whether the high-performance switch applied when the start-up took the snapshot.
  bool applied = false;

  // Takes a snapshot; `preference` is the start-up's, none for the graphics query.
  static GpuSnapshot take(const AdapterSource& source, std::optional<GpuPreference> preference);
  // Whether the minimum-power adapter exists and is not the first high-performance one.
  bool switch_helps() const;
};

// The process-wide snapshot, taken by the first caller.
const GpuSnapshot& gpu_snapshot(std::optional<GpuPreference> preference,
                                const AdapterSource& source = system_adapters);

inline constexpr std::string_view BASE_BROWSER_ARGS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";
inline constexpr std::string_view HIGH_PERFORMANCE_SWITCH = "--force_high_performance_gpu";

std::string webview_browser_args(GpuPreference preference, const GpuSnapshot& snapshot);
// Over the process-wide snapshot (taken here with this preference on first use).
std::string webview_browser_args(GpuPreference preference);

inline constexpr Rgba LIGHT_BACKGROUND{251, 251, 247, 255};
inline constexpr Rgba DARK_BACKGROUND{24, 24, 27, 255};

// Reads the system's "AppsUseLightTheme" value; none when it is missing or unreadable.
using ThemeReader = std::function<std::optional<std::uint32_t>()>;
// This platform has no such value.
std::optional<std::uint32_t> system_light_theme();

struct WindowLook {
  std::optional<Theme> theme;  // unset: the window follows the system
  Rgba background;
};

// The system's value is read only for the appearance "system".
WindowLook window_look(Appearance appearance, const ThemeReader& read_light_theme);

inline constexpr std::string_view MAIN_WINDOW_MISSING = "The main window isn't configured.";

// Creates the window labelled "main" from the configuration, themed by the settings.
std::expected<void, std::string> create_main_window(
    App& app, Desktop& desktop, const ThemeReader& read_light_theme = system_light_theme);

}  // namespace korvane
