#include "brannox-ai/github/sign_in.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "kv-model/text.hpp"
#include "kv-process/os_error.hpp"

namespace brannox_ai::github {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a wait for output lasts before cancellation and the lifetime are looked at
// again, and how long the streams may take to reach their end once the program ended.
constexpr auto LOOK_AGAIN = 20ms;
constexpr auto STREAMS_AFTER_EXIT = 2s;

std::string exit_status_text(const kv_process::ExitStatus& status) {
  if (status.code) {
    const auto code = static_cast<std::uint32_t>(*status.code);
    if ((code & 0x8000'0000u) != 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
      return "exit code: 0x" + std::string(hex);
    }
    return "exit code: " + std::to_string(*status.code);
  }
  if (status.signal) return "signal: " + std::to_string(*status.signal);
  return "exit code: unknown";
}

}  // namespace

std::string unfinished_sign_in(std::string_view output, const kv_process::ExitStatus& status) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = kv_model::trim_white_space(line);
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) return "GitHub sign-in did not finish (" + exit_status_text(status) + ").";
  std::string text;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += lines[i];
  }
  return "GitHub sign-in did not finish: " + text;
}

std::expected<void, std::string> run_agent_login(kv_process::ProcessLauncher& launcher, const AgentLogin& login,
                                                 account::SignInCancel& cancel,
                                                 const std::function<void(const LoginCode&)>& found) {
  kv_process::ProcessSpec launch;
  launch.program = login.program;
  launch.args = {"login", "--device-code", "--host", login.web_address};
  launch.drop_env_prefixes = {""};  // the given environment is the child's whole one
  launch.env = login.env;
  launch.in = kv_process::Stdio::pipe;
  launch.out = kv_process::Stdio::pipe;
  launch.err = kv_process::Stdio::pipe;
  auto child = launcher.spawn(launch);
  if (!child) return std::unexpected("Could not start Copilot sign-in: " + child.error());
  const Clock::time_point deadline = Clock::now() + login.code_lifetime;

  // The input stays open and unwritten until the end. The readers own their streams
  // and senders; once this function returns the channel is closed and they stop at
  // their next send, or at the end of their stream.
  kv_process::UniqueFd input = std::move(child->stdin_pipe());
  auto channel = TextChannel::make();
  struct CloseAtEnd {
    std::shared_ptr<TextChannel> channel;
    ~CloseAtEnd() { channel->close(); }
  } close_at_end{channel};
  std::thread(pump_sign_in_output, std::move(child->stdout_pipe()), std::make_unique<TextChannel::Sender>(channel))
      .detach();
  std::thread(pump_sign_in_output, std::move(child->stderr_pipe()), std::make_unique<TextChannel::Sender>(channel))
      .detach();

  const auto stop_child = [&] {
    child->kill_group();
    (void)child->wait();
  };
  LoginCodeWatch watch(login.web_address);
  bool streams_open = true;
  std::string text;
  std::optional<kv_process::ExitStatus> status;
  for (;;) {
    if (cancel.cancelled()) {
      stop_child();
      return std::unexpected(std::string(SIGN_IN_CANCELLED));
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      stop_child();
      return std::unexpected(std::string(SIGN_IN_EXPIRED));
    }
    if (streams_open) {
      switch (channel->receive_until(std::min(now + LOOK_AGAIN, deadline), text)) {
        case TextChannel::Received::text:
          if (std::optional<LoginCode> code = watch.feed(text)) found(*code);
          break;
        case TextChannel::Received::closed:
          streams_open = false;
          break;
        case TextChannel::Received::timed_out:
          break;
      }
    } else {
      (void)cancel.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(LOOK_AGAIN).count());
    }
    // Whatever the program left running in its group goes with it, so its streams end.
    if ((status = child->try_wait_ending_group())) break;
  }
  if (!status->code && !status->signal) return std::unexpected(kv_process::os_error_text(status->error));
  // What the readers still hold is added unsearched; they reach the end of their
  // streams soon after the program's end, and the failure text needs its last lines.
  const Clock::time_point streams_end = Clock::now() + STREAMS_AFTER_EXIT;
  while (streams_open && channel->receive_until(streams_end, text) == TextChannel::Received::text) watch.add(text);
  if (status->success()) return {};
  return std::unexpected(unfinished_sign_in(watch.output(), *status));
}

}  // namespace brannox_ai::github
