#include "commands/frame.hpp"

#include <string.h>

#include <exception>
#include <utility>

#include "kv-json/parse.hpp"
#include "kv-json/utf8.hpp"
#include "kv-model/text.hpp"
#include "platform/blocking_pool.hpp"

namespace korvane {

namespace {

using kv_json::FieldInfo;
using kv_json::RecordInfo;
using kv_json::UnknownKeys;

const RecordInfo REVISION_SOURCE{"struct variant BuildSource::Revision", {}, UnknownKeys::Skip};
const FieldInfo PREVIEW_FIELDS[] = {kv_json::req<&PreviewSource::generation>("generation")};
const RecordInfo PREVIEW_SOURCE{"struct variant BuildSource::Preview", PREVIEW_FIELDS,
                                UnknownKeys::Skip};
const FieldInfo DRAFT_FIELDS[] = {kv_json::req<&DraftSource::turn>("turn")};
const RecordInfo DRAFT_SOURCE{"struct variant BuildSource::Draft", DRAFT_FIELDS, UnknownKeys::Skip};
inline constexpr std::string_view BUILD_SOURCE_WORDS[] = {"revision", "preview", "draft"};
inline constexpr kv_json::EnumInfo BUILD_SOURCE_KINDS{BUILD_SOURCE_WORDS};
inline constexpr kv_json::InternallyTagged BUILD_SOURCE{
    "kind", "internally tagged enum BuildSource", &BUILD_SOURCE_KINDS};

// The found-value words of the readers, for a payload that is JSON but no object.
std::string describe_value(const kv_json::Value& v) {
  switch (v.kind()) {
    case kv_json::Kind::Null:
      return std::string(kv_json::FOUND_NULL);
    case kv_json::Kind::Bool:
      return kv_json::describe_bool(v.as_bool());
    case kv_json::Kind::U64:
      return kv_json::describe_integer(v.as_u64());
    case kv_json::Kind::I64:
      return kv_json::describe_integer(v.as_i64());
    case kv_json::Kind::F64:
      return kv_json::describe_float(v.as_f64());
    case kv_json::Kind::String:
      return kv_json::describe_string(v.string());
    case kv_json::Kind::Array:
      return std::string(kv_json::FOUND_SEQUENCE);
    case kv_json::Kind::Object:
      return std::string(kv_json::FOUND_MAP);
  }
  return {};
}

std::string bad_payload(std::string_view command, std::string_view reason) {
  std::string out = "invalid args for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<CurrentRevisionSource>) {
  return REVISION_SOURCE;
}
const RecordInfo& json_record(kv_json::Tag<PreviewSource>) {
  return PREVIEW_SOURCE;
}
const RecordInfo& json_record(kv_json::Tag<DraftSource>) {
  return DRAFT_SOURCE;
}
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<BuildSource>) {
  return BUILD_SOURCE;
}

kv_json::ReadStatus PathText::read(std::filesystem::path& out, kv_json::Source& src,
                                   const kv_json::Link& link) {
  std::string text;
  if (auto ok = kv_json::Codec<std::string>::read(text, src, link); !ok) return ok;
  out = std::filesystem::path(std::move(text));
  return {};
}

void PathText::write(const std::filesystem::path& in, kv_json::Sink& sink) {
  const std::string& text = in.native();
  if (kv_json::is_utf8(text)) return sink.string(text);
  if (auto* reply = dynamic_cast<ReplyWriter*>(&sink)) reply->fail(std::string(PATH_NOT_UTF8));
  sink.string(kv_model::lossy_utf8(text));
}

Answer answer_null() {
  return Answer{Answer::Kind::json, "null"};
}
Answer answer_json_text(std::string text) {
  return Answer{Answer::Kind::json, std::move(text)};
}
Answer answer_bytes(std::string bytes) {
  return Answer{Answer::Kind::bytes, std::move(bytes)};
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

std::expected<Call, std::string> Call::open(Invocation& invocation) {
  if (invocation.payload.kind == Payload::Kind::bytes) return Call(invocation, kv_json::Value());
  const std::string& body = invocation.payload.body;
  if (body.empty()) return Call(invocation, kv_json::Value(kv_json::Object{}));
  auto parsed = kv_json::parse_json_value(body);
  if (!parsed) return std::unexpected(bad_payload(invocation.command, parsed.error().text()));
  if (!parsed->is_object()) {
    return std::unexpected(bad_payload(
        invocation.command, kv_json::invalid_type(describe_value(*parsed), kv_json::EXPECT_MAP)));
  }
  return Call(invocation, std::move(*parsed));
}

std::expected<const kv_json::Value*, std::string> Call::argument(std::string_view key) const {
  if (invocation_->payload.kind == Payload::Kind::bytes) {
    std::string reason = "command ";
    reason += command();
    reason += " expected a value for key ";
    reason += key;
    reason += " but the IPC call used a bytes payload";
    return std::unexpected(invalid_args(key, command(), reason));
  }
  const kv_json::Value* v = args_.find(key);
  if (v == nullptr) {
    std::string reason = "command ";
    reason += command();
    reason += " missing required key ";
    reason += key;
    return std::unexpected(invalid_args(key, command(), reason));
  }
  return v;
}

std::string Call::state_not_managed(std::string_view key, std::string_view type) const {
  std::string out = "state not managed for field `";
  out += key;
  out += "` on command `";
  out += command();
  out += "`: ";
  out += type;
  out += " isn't registered";
  return out;
}

namespace {
void wipe_texts(kv_json::Value& value) {
  if (std::string* text = value.is_string() ? &value.string() : nullptr) {
    if (!text->empty()) explicit_bzero(text->data(), text->size());
    text->clear();
  } else if (auto* items = value.if_array()) {
    for (kv_json::Value& item : *items) wipe_texts(item);
  } else if (auto* members = value.if_object()) {
    for (std::size_t i = 0; i < members->size(); ++i) wipe_texts(members->value_at(i));
  }
}
}  // namespace

void Call::wipe_request() {
  std::string& body = invocation_->payload.body;
  if (!body.empty()) explicit_bzero(body.data(), body.size());
  body.clear();
  wipe_texts(args_);
}

std::expected<std::string, std::string> Call::text(std::string_view key) const {
  return value<std::string>(key);
}

std::expected<std::uint64_t, std::string> Call::u64(std::string_view key) const {
  return value<std::uint64_t>(key);
}

std::expected<std::int32_t, std::string> Call::i32(std::string_view key) const {
  return value<std::int32_t>(key);
}

std::expected<bool, std::string> Call::flag(std::string_view key) const {
  if (invocation_->payload.kind == Payload::Kind::json) {
    const kv_json::Value* v = args_.find(key);
    if (v == nullptr || v->is_null()) return false;
  }
  return value<bool>(key);
}

std::expected<BuildSource, std::string> Call::build_source(std::string_view key) const {
  return value<BuildSource>(key);
}

std::expected<std::optional<BuildSource>, std::string> Call::optional_build_source(
    std::string_view key) const {
  if (invocation_->payload.kind == Payload::Kind::json) {
    const kv_json::Value* v = args_.find(key);
    if (v == nullptr || v->is_null()) return std::optional<BuildSource>{};
  }
  auto source = value<BuildSource>(key);
  if (!source) return std::unexpected(std::move(source.error()));
  return std::optional<BuildSource>{std::move(*source)};
}

std::string command_stopped(std::string_view command, std::uint64_t call_id,
                            std::string_view message) {
  JoinError error{call_id, JoinError::Kind::panicked, std::nullopt};
  if (!message.empty()) error.message = std::string(message);
  std::string what = "The command `";
  what += command;
  what += "`";
  return stopped_unexpectedly(what, error);
}

void answer(Invocation& invocation, Outcome outcome) {
  if (outcome) {
    invocation.reply.send(std::move(*outcome));
  } else {
    invocation.reply.send(Answer{Answer::Kind::error, std::move(outcome.error())});
  }
}

namespace {
std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return {};
}
}  // namespace

void run_immediate(Invocation& invocation, ImmediateBody body) {
  try {
    auto call = Call::open(invocation);
    if (!call) return answer(invocation, std::unexpected(std::move(call.error())));
    answer(invocation, body(*call));
  } catch (...) {
    answer(invocation, std::unexpected(command_stopped(invocation.command, invocation.id,
                                                       exception_text(std::current_exception()))));
  }
}

Task<void> run_task(Invocation invocation, TaskBody body) {
  std::exception_ptr failure;
  try {
    auto call = Call::open(invocation);
    if (!call) {
      answer(invocation, std::unexpected(std::move(call.error())));
      co_return;
    }
    // A named awaitable: g++ 12 destroys a temporary of a co_await operand twice when
    // the await throws.
    auto running = body(*call);
    Outcome outcome = co_await std::move(running);
    answer(invocation, std::move(outcome));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    answer(invocation, std::unexpected(command_stopped(invocation.command, invocation.id,
                                                       exception_text(failure))));
  }
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    drop();
    command_ = std::move(other.command_);
    call_id_ = other.call_id_;
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Reply::~Reply() {
  drop();
}

void Reply::send(Answer answer) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(answer));
}

void Reply::drop() {
  if (!sink_) return;
  // The body let go of its call without answering: the runtime's word for a task that
  // ended without a result.
  JoinError error{call_id_, JoinError::Kind::cancelled, std::nullopt};
  std::string what = "The command `";
  what += command_;
  what += "`";
  send(Answer{Answer::Kind::error, stopped_unexpectedly(what, error)});
}

}  // namespace korvane
