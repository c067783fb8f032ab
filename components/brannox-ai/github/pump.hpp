// The GitHub sign-in reads its child's output streams as text messages, and tells
// the front end the page and the one-time code.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kv-process/unique_fd.hpp"

namespace brannox_ai::github {

inline constexpr std::size_t PUMP_READ = 2048;

// Texts from any number of senders to one receiver; it closes once every sender
// has gone, and a receiver that closed it drops what is sent afterwards.
class TextChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<TextChannel> channel);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    // False once the receiver closed the channel.
    bool send(std::string text);

   private:
    std::shared_ptr<TextChannel> channel_;
  };
  static std::shared_ptr<TextChannel> make() { return std::make_shared<TextChannel>(); }
  // The next text; none once the channel is closed and empty.
  std::optional<std::string> receive();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
  std::size_t senders_ = 0;
  bool closed_ = false;
};

// Reads the stream 2048 bytes at a time, each read decoded by itself (invalid bytes
// as U+FFFD), until it ends, fails or the receiver closes the channel.
void pump_sign_in_output(kv_process::UniqueFd stream, std::unique_ptr<TextChannel::Sender> sender);

struct LoginCode {
  std::string url;
  std::string code;
};
// {"url","code"}
std::string login_code_payload(const LoginCode& code);

// Follows the sign-in's output texts: each one without its colour codes is added to
// what came before, until the whole holds the page and the code.
class LoginCodeWatch {
 public:
  // The page and code the first time the output holds both; none before and after.
  std::optional<LoginCode> feed(std::string_view text);

 private:
  std::string seen_;
  bool found_ = false;
};

// Receives until the channel closes, calling `found` once, when the code shows up.
void watch_sign_in_output(TextChannel& channel, const std::function<void(const LoginCode&)>& found);

}  // namespace brannox_ai::github
