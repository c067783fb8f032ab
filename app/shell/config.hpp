#pragma once

// The compiled-in application configuration: a constant of the program, built in full
// before the shell starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Theme : std::uint8_t { light, dark };

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  Rgba background;
  std::optional<Theme> theme;  // unset: the window follows the system
  std::string browser_args;    // the webview's additional browser arguments
};

// The updater's entry: where the release feed is and the key packages are signed for.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;   // base64 of the minisign public key file
  bool allow_http = false;  // set only for an override on this computer
  unsigned first_check_seconds = 60;  // the background check's wait after the start
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<UpdaterConfig> updater;
};

inline constexpr std::string_view PRODUCT_NAME = "Korvane";
inline constexpr std::string_view APP_VERSION = "1.1.0";
inline constexpr std::string_view APP_IDENTIFIER = "com.korvane.desktop";
inline constexpr std::string_view UPDATE_ENDPOINT = "https://korvane.app/releases/latest.json";

// The program's configuration: one window labelled "main".
AppConfig build_app_config();

}  // namespace korvane
