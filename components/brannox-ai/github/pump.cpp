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

std::optional<LoginCode> LoginCodeWatch::feed(std::string_view text) {
  if (found_) return std::nullopt;
  seen_ += text::strip_ansi(text);
  std::optional<text::DevicePrompt> prompt = text::parse_device_prompt(seen_);
  if (!prompt) return std::nullopt;
  found_ = true;
  seen_.clear();
  return LoginCode{std::move(prompt->url), std::move(prompt->code)};
}

void watch_sign_in_output(TextChannel& channel, const std::function<void(const LoginCode&)>& found) {
  LoginCodeWatch watch;
  while (std::optional<std::string> text = channel.receive()) {
    if (std::optional<LoginCode> code = watch.feed(*text)) found(*code);
  }
}

}  // namespace brannox_ai::github
