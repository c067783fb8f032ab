#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "desktop/window.hpp"
#include "settings/settings.hpp"

namespace korvane {

// The settings, own-key connection, system, graphics, link and edit and job control
// commands.
void register_settings_commands(Dispatcher& dispatcher);

// The registry values a Windows description is built from; each may be missing.
struct WindowsVersion {
  std::optional<std::string> current_build;
  std::optional<std::uint32_t> ubr;
  std::optional<std::string> edition_id;
  std::optional<std::string> display_version;
};
// "Windows 11 Pro 23H2 (build 22631.4317)", or "Windows (version unknown)".
std::string describe_windows(const WindowsVersion& version);

// The graphics record of a snapshot and a preference.
std::string graphics_info_json(const GpuSnapshot& snapshot, GpuPreference preference);

// The parsed https address with a host in its normal written form, or
// "Only https web addresses can be opened from here.".
std::expected<std::string, std::string> check_web_address(std::string_view text);

inline constexpr std::string_view GITHUB_DEVICE_PAGE = "https://github.com/login/device";
inline constexpr std::string_view GITHUB_OAUTH_PAGE = "https://github.com/login/oauth";
inline constexpr std::string_view COPILOT_PLANS_PAGE = "https://github.com/features/copilot/plans";

}  // namespace korvane
