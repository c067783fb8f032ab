#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "settings/settings.hpp"

namespace korvane {

// The settings, own-key connection, system, graphics, link and edit and job control
// commands.
void register_settings_commands(Dispatcher& dispatcher);

// The parsed https address with a host in its normal written form, or
// "Only https web addresses can be opened from here.".
std::expected<std::string, std::string> check_web_address(std::string_view text);

inline constexpr std::string_view GITHUB_DEVICE_PAGE = "https://github.com/login/device";
inline constexpr std::string_view GITHUB_OAUTH_PAGE = "https://github.com/login/oauth";
inline constexpr std::string_view COPILOT_PLANS_PAGE = "https://github.com/features/copilot/plans";

}  // namespace korvane
