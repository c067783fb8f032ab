// Small text functions of the two sign-ins: colour codes removed from the agent's
// sign-in output, and the verification page and one-time code found in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brannox_ai::text {

// The agent service's website; the agent's sign-in is run against it, and its pages
// count as verification addresses.
inline constexpr std::string_view AGENT_WEB_ADDRESS = "https://github.com";

// The text without ANSI escape sequences: an escape is dropped, and after "ESC ["
// everything up to and including the first ASCII letter (the rest when none comes).
std::string strip_ansi(std::string_view text);

// The text without leading and trailing characters other than ASCII letters, digits and "-".
std::string_view trim_code_word(std::string_view text);

// The word without its trailing ".", ",", ")" and ";".
std::string_view trim_url_end(std::string_view word);
// Whether a trimmed word is a verification address: a page of the web address, or an
// https address with the device path.
bool is_verification_url(std::string_view word, std::string_view web_address);
// Whether a trimmed word is a user code: four upper-case letters or digits, "-", four more.
bool is_user_code(std::string_view word);

struct DevicePrompt {
  std::string url;
  std::string code;  // four characters, "-", four more
  bool operator==(const DevicePrompt&) const = default;
};

// The verification address and the user code once the text holds both; none before.
std::optional<DevicePrompt> parse_device_prompt(std::string_view text,
                                                std::string_view web_address = AGENT_WEB_ADDRESS);

}  // namespace brannox_ai::text
