#include "brannox-ai/agent/protocol.hpp"

#include <utility>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace brannox_ai::agent {
namespace {

constexpr std::string_view END_OF_HEADER = "\r\n\r\n";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string compact(kv_json::Object o) {
  return kv_json::to_compact(kv_json::Value(std::move(o)));
}

kv_json::Object envelope() {
  kv_json::Object o;
  o.insert("jsonrpc", kv_json::Value("2.0"));
  return o;
}

}  // namespace

std::string frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::expected<void, std::string> FrameReader::take_header(std::string_view header) {
  std::optional<std::size_t> length;
  while (!header.empty()) {
    const std::size_t end = header.find("\r\n");
    const std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected("a header line without a colon");
    if (!ascii_iequal(trim_spaces(line.substr(0, colon)), "content-length")) continue;
    if (length) return std::unexpected("the length is given twice");
    const std::string_view digits = trim_spaces(line.substr(colon + 1));
    if (digits.empty()) return std::unexpected("an empty length");
    std::size_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::unexpected("a length that is not a number");
      n = n * 10 + static_cast<std::size_t>(c - '0');
      if (n > BODY_LIMIT) return std::unexpected("a message larger than Korvane reads");
    }
    length = n;
  }
  if (!length) return std::unexpected("a message without a length");
  body_size_ = *length;
  return {};
}

std::expected<void, std::string> FrameReader::feed(std::string_view bytes,
                                                   std::vector<std::string>& out) {
  if (failed_) return std::unexpected("the connection already broke the protocol");
  buffer_.append(bytes);
  std::size_t start = 0;
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    failed_ = true;
    buffer_.clear();
    body_size_.reset();
    return std::unexpected(std::move(why));
  };
  for (;;) {
    if (body_size_) {
      if (buffer_.size() - start < *body_size_) break;
      out.emplace_back(buffer_, start, *body_size_);
      start += *body_size_;
      body_size_.reset();
      continue;
    }
    const std::size_t end = buffer_.find(END_OF_HEADER, start);
    if (end == std::string::npos) {
      if (buffer_.size() - start > HEADER_LIMIT) return fail("a header larger than Korvane reads");
      break;
    }
    if (end + END_OF_HEADER.size() - start > HEADER_LIMIT) return fail("a header larger than Korvane reads");
    if (auto taken = take_header(std::string_view(buffer_).substr(start, end - start)); !taken) {
      return fail(std::move(taken.error()));
    }
    start = end + END_OF_HEADER.size();
  }
  buffer_.erase(0, start);
  return {};
}

std::expected<Message, std::string> decode_message(std::string_view body) {
  auto parsed = kv_json::parse_json_value(body);
  if (!parsed) return std::unexpected("a message that is not JSON: " + parsed.error().text());
  if (!parsed->is_object()) return std::unexpected("a message that is not an object");
  kv_json::Object& o = parsed->object();
  Message m;
  kv_json::Value* id = o.find("id");
  const bool has_id = id && (id->is_string() || id->is_u64() || id->is_i64());
  if (id && !id->is_null() && !has_id) return std::unexpected("a message with an id of the wrong kind");
  if (kv_json::Value* method = o.find("method")) {
    if (!method->is_string()) return std::unexpected("a method that is not a text");
    m.method = std::move(method->string());
    m.kind = has_id ? Message::Kind::Request : Message::Kind::Notification;
    if (has_id) m.id = std::move(*id);
    if (kv_json::Value* params = o.find("params")) m.params = std::move(*params);
    return m;
  }
  if (!has_id) return std::unexpected("an answer without an id");
  m.kind = Message::Kind::Response;
  m.id = std::move(*id);
  if (kv_json::Value* error = o.find("error"); error && !error->is_null()) {
    if (!error->is_object()) return std::unexpected("an error that is not an object");
    m.has_error = true;
    if (const kv_json::Value* code = error->find("code")) {
      if (code->is_i64()) m.error_code = code->as_i64();
      if (code->is_u64()) m.error_code = static_cast<std::int64_t>(code->as_u64() & 0x7FFFFFFFFFFFFFFF);
    }
    if (const kv_json::Value* text = error->find("message"); text && text->is_string()) {
      m.error_message = text->string();
    }
    return m;
  }
  kv_json::Value* result = o.find("result");
  if (!result) return std::unexpected("an answer without a result or an error");
  m.result = std::move(*result);
  return m;
}

std::string encode_request(std::uint64_t id, std::string_view method, const kv_json::Value& params) {
  kv_json::Object o = envelope();
  o.insert("id", kv_json::Value(id));
  o.insert("method", kv_json::Value(method));
  o.insert("params", params);
  return compact(std::move(o));
}

std::string encode_notification(std::string_view method, const kv_json::Value& params) {
  kv_json::Object o = envelope();
  o.insert("method", kv_json::Value(method));
  o.insert("params", params);
  return compact(std::move(o));
}

std::string encode_result(const kv_json::Value& id, const kv_json::Value& result) {
  kv_json::Object o = envelope();
  o.insert("id", id);
  o.insert("result", result);
  return compact(std::move(o));
}

std::string encode_error(const kv_json::Value& id, std::int64_t code, std::string_view message) {
  kv_json::Object o = envelope();
  o.insert("id", id);
  kv_json::Object e;
  e.insert("code", kv_json::Value(code));
  e.insert("message", kv_json::Value(message));
  o.insert("error", kv_json::Value(std::move(e)));
  return compact(std::move(o));
}

}  // namespace brannox_ai::agent
