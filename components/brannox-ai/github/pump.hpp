// The GitHub sign-in reads its child's output streams as text messages, and tells
// the front end the page and the one-time code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/text/text.hpp"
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
  enum class Received { text, closed, timed_out };
  // The next text, waiting until the deadline at most.
  Received receive_until(std::chrono::steady_clock::time_point deadline, std::string& text);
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

// How much of the sign-in's output is kept: the page and the code are a few dozen
// bytes, and the last lines are all a failure shows, so a child that prints without
// end cannot grow the buffer.
inline constexpr std::size_t SIGN_IN_OUTPUT_KEPT = std::size_t{1} << 20;

// Follows the sign-in's output texts, each one without its colour codes, and finds
// the page and the code as a search of the whole output so far would: the words
// already ended are looked at once, and only the word still open at the end of the
// output is looked at again when more comes.
class LoginCodeWatch {
 public:
  explicit LoginCodeWatch(std::string_view web_address = text::AGENT_WEB_ADDRESS)
      : web_address_(web_address) {}
  // The page and code the first time the output holds both; none before and after.
  std::optional<LoginCode> feed(std::string_view text);
  // Output kept for the failure text but not searched.
  void add(std::string_view text);
  // The last SIGN_IN_OUTPUT_KEPT bytes (or fewer) of the output, cut between characters.
  std::string_view output() const;

 private:
  void keep(std::string_view clean);
  void end_word();
  bool take_word(std::string_view word);

  std::string web_address_;
  std::string kept_;
  std::string word_;  // the open word, up to SIGN_IN_OUTPUT_KEPT bytes
  bool word_too_long_ = false;
  std::optional<std::string> url_;
  std::optional<std::string> code_;
  bool found_ = false;
};

// Receives until the channel closes, calling `found` once, when the code shows up.
void watch_sign_in_output(TextChannel& channel, const std::function<void(const LoginCode&)>& found);

}  // namespace brannox_ai::github
