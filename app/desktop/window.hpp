#pragma once

// The main window's start-up choices: theme and background from the appearance setting,
// browser arguments from the GPU preference (graphics/graphics.hpp).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace korvane {

class Desktop;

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
