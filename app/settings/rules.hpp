#pragma once

// The rules by which settings change: cleaned texts, the checks of tiers, addresses,
// model names, wire APIs, board houses and own-key connections, choosing the assistant
// back end, and keeping the connections. Each works on a copy of the record; the caller
// saves it and puts it in place.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace korvane {

// Trimmed of Unicode white space and kept when 1 to 100 bytes without a control
// character (below U+0020, U+007F to U+009F); otherwise none.
std::optional<std::string> normalize_setting_text(const std::optional<std::string>& text);

std::expected<std::string, std::string> check_tier(std::string_view tier);
// http or https with a host, trailing "/" removed; the text itself is the answer.
std::expected<std::string, std::string> check_base_url(std::string_view address);
std::expected<std::string, std::string> check_model_name(std::string_view model);
std::expected<std::optional<std::string>, std::string> check_wire_api(
    const std::optional<std::string>& api);
// One of the four board houses, exactly.
std::expected<std::string, std::string> check_fab(std::string_view fab);
std::string default_tier();
// 1 to 64 ASCII letters, digits, "-" and "_".
bool check_connection_name(std::string_view name);

// The cleaned connection, or the first message in the order of the checks. An own-key
// connection carries a key, so plain http is allowed only to this computer.
std::expected<ByokConnection, std::string> check_connection(const ByokConnection& connection);

void set_model(Settings& settings, const std::optional<std::string>& model,
               const std::optional<std::string>& effort);
std::expected<void, std::string> choose_provider(Settings& settings, const AiProvider& choice);
std::expected<ByokConnection, std::string> save_connection(Settings& settings,
                                                           const ByokConnection& connection);
// Every connection of that name goes; a back end using it falls back to the hosted
// service with the stored tier.
void remove_connection(Settings& settings, std::string_view name);

inline constexpr std::size_t MAX_CONNECTIONS = 20;

// The view the front end is given: no "gpu"; "hasKey" per connection from `has_key`.
std::string settings_view_json(const Settings& settings,
                               const std::function<bool(std::string_view name)>& has_key);

}  // namespace korvane
