// The agent program's own device-code sign-in, run as a child: its output is watched
// for the page and the code, and its end decides the outcome. Blocks its thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brannox-ai/account/sign_in.hpp"
#include "brannox-ai/github/pump.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::github {

inline constexpr std::string_view SIGN_IN_CANCELLED = "Sign-in cancelled.";
inline constexpr std::string_view SIGN_IN_EXPIRED = "The sign-in code expired. Start again.";

struct AgentLogin {
  std::filesystem::path program;
  std::string web_address = std::string(text::AGENT_WEB_ADDRESS);
  // The child's whole environment.
  std::vector<std::pair<std::string, std::string>> env;
  std::chrono::milliseconds code_lifetime{960'000};
};

// Runs `program login --device-code --host <web address>` until it ends, the token is
// cancelled or the code's lifetime passes (the last two kill it). `found` is called
// once, when the output first holds the page and the code. Success is exit code 0;
// otherwise the sentence for the user.
std::expected<void, std::string> run_agent_login(kv_process::ProcessLauncher& launcher, const AgentLogin& login,
                                                 account::SignInCancel& cancel,
                                                 const std::function<void(const LoginCode&)>& found);

// "GitHub sign-in did not finish: " and the output's last three non-empty lines, or,
// when it has none, "GitHub sign-in did not finish (exit code: N)." (hexadecimal
// after "0x" when the code's highest bit is set).
std::string unfinished_sign_in(std::string_view output, const kv_process::ExitStatus& status);

}  // namespace brannox_ai::github
