#include "brannox-ai/github/pump.hpp"

#include <errno.h>
#include <unistd.h>

#include "brannox-ai/text/text.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/text.hpp"

namespace brannox_ai::github {

TextChannel::Sender::Sender(std::shared_ptr<TextChannel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex_);
  ++channel_->senders_;
}

TextChannel::Sender::~Sender() {
  {
    std::lock_guard lock(channel_->mutex_);
    --channel_->senders_;
  }
  channel_->ready_.notify_all();
}

bool TextChannel::Sender::send(std::string text) {
  {
    std::lock_guard lock(channel_->mutex_);
    if (channel_->closed_) return false;
    channel_->texts_.push_back(std::move(text));
  }
  channel_->ready_.notify_one();
  return true;
}

std::optional<std::string> TextChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !texts_.empty() || senders_ == 0 || closed_; });
  if (texts_.empty()) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

TextChannel::Received TextChannel::receive_until(std::chrono::steady_clock::time_point deadline,
                                                std::string& text) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_until(lock, deadline, [&] { return !texts_.empty() || senders_ == 0 || closed_; })) {
    return Received::timed_out;
  }
  if (texts_.empty()) return Received::closed;
  text = std::move(texts_.front());
  texts_.pop_front();
  return Received::text;
}

void TextChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    texts_.clear();
  }
  ready_.notify_all();
}

void pump_sign_in_output(kv_process::UniqueFd stream, std::unique_ptr<TextChannel::Sender> sender) {
  char buffer[PUMP_READ];
  for (;;) {
    const ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!sender->send(kv_model::lossy_utf8(std::string_view(buffer, static_cast<std::size_t>(n))))) return;
  }
}

std::string login_code_payload(const LoginCode& code) {
  kv_json::Object o;
  o.insert("url", kv_json::Value(code.url));
  o.insert("code", kv_json::Value(code.code));
  return kv_json::to_compact(kv_json::Value(std::move(o)));
}

namespace {

// The open word is looked at again after each text only while it is short: a code or
// an address is a few dozen bytes, and a long word is looked at once it ends.
constexpr std::size_t OPEN_WORD_LOOK = 4096;

bool ascii_white_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

void LoginCodeWatch::keep(std::string_view clean) {
  kept_ += clean;
  // Trimmed in steps of the kept size, so each byte is moved at most once or twice.
  if (kept_.size() > 2 * SIGN_IN_OUTPUT_KEPT) kept_.erase(0, kept_.size() - output().size());
}

std::string_view LoginCodeWatch::output() const {
  std::string_view all(kept_);
  if (all.size() <= SIGN_IN_OUTPUT_KEPT) return all;
  std::size_t cut = all.size() - SIGN_IN_OUTPUT_KEPT;
  while (cut < all.size() && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80) ++cut;
  return all.substr(cut);
}

bool LoginCodeWatch::take_word(std::string_view word) {
  if (!url_) {
    if (std::string_view t = text::trim_url_end(word); text::is_verification_url(t, web_address_)) url_ = std::string(t);
  }
  if (!code_) {
    if (std::string_view t = text::trim_code_word(word); text::is_user_code(t)) code_ = std::string(t);
  }
  return url_ && code_;
}

void LoginCodeWatch::end_word() {
  if (!word_.empty() && !word_too_long_) take_word(word_);
  word_.clear();
  word_too_long_ = false;
}

void LoginCodeWatch::add(std::string_view text) { keep(text::strip_ansi(text)); }

std::optional<LoginCode> LoginCodeWatch::feed(std::string_view text) {
  const std::string clean = text::strip_ansi(text);
  keep(clean);
  if (found_) return std::nullopt;
  // Words that begin and end inside this text are looked at where they stand; only the
  // open word is copied.
  std::size_t i = 0;
  std::size_t part = 0;  // where this text's part of the open word begins
  const auto add_part = [&](std::size_t end) {
    const std::size_t size = end - part;
    if (word_too_long_ || word_.size() + size > SIGN_IN_OUTPUT_KEPT) {
      word_too_long_ = true;  // no address or code is this long
    } else {
      word_.append(clean, part, size);
    }
  };
  while (i < clean.size() && !(url_ && code_)) {
    const auto byte = static_cast<unsigned char>(clean[i]);
    if (byte < 0x80 && !ascii_white_space(byte)) {
      ++i;
      continue;
    }
    std::size_t size = 1;
    bool white = true;
    if (byte >= 0x80) {
      const kv_model::Utf8Char c = kv_model::decode_utf8(clean, i);
      size = c.size;
      white = kv_model::is_white_space(c.code);
    }
    if (white) {
      if (word_.empty() && !word_too_long_) {
        if (i > part && i - part <= SIGN_IN_OUTPUT_KEPT) take_word(std::string_view(clean).substr(part, i - part));
      } else {
        add_part(i);
        end_word();
      }
      part = i + size;
    }
    i += size;
  }
  if (!(url_ && code_)) add_part(clean.size());
  // The whole output so far ends inside the open word: it counts as a word now.
  const bool both = (url_ && code_) || (!word_too_long_ && !word_.empty() && word_.size() <= OPEN_WORD_LOOK &&
                                        [&] {
                                          const auto url = url_;
                                          const auto code = code_;
                                          if (take_word(word_)) return true;
                                          url_ = url;  // the open word may still grow
                                          code_ = code;
                                          return false;
                                        }());
  if (!both) return std::nullopt;
  found_ = true;
  word_.clear();
  return LoginCode{std::move(*url_), std::move(*code_)};
}

void watch_sign_in_output(TextChannel& channel, const std::function<void(const LoginCode&)>& found) {
  LoginCodeWatch watch;
  while (std::optional<std::string> text = channel.receive()) {
    if (std::optional<LoginCode> code = watch.feed(*text)) found(*code);
  }
}

}  // namespace brannox_ai::github
