#pragma once

// The frame every command body runs in: arguments read by key from the call, state
// objects taken by type, and the body's result answered once.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "commands/invocation.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/tagged.hpp"
#include "kv-json/value.hpp"
#include "platform/runtime.hpp"
#include "platform/task.hpp"
#include "shell/state.hpp"

namespace korvane {

// A body's result: an answer, or a sentence for the user.
using Outcome = std::expected<Answer, std::string>;

// Which build of a project a read command means, tagged by "kind".
struct CurrentRevisionSource {
  friend bool operator==(const CurrentRevisionSource&, const CurrentRevisionSource&) = default;
};
struct PreviewSource {
  std::uint64_t generation = 0;
  friend bool operator==(const PreviewSource&, const PreviewSource&) = default;
};
struct DraftSource {
  std::string turn;
  friend bool operator==(const DraftSource&, const DraftSource&) = default;
};
using BuildSource = std::variant<CurrentRevisionSource, PreviewSource, DraftSource>;

const kv_json::RecordInfo& json_record(kv_json::Tag<CurrentRevisionSource>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PreviewSource>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DraftSource>);
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<BuildSource>);

// The compact writer of a command reply. A member that cannot be written (a path with
// no exact UTF-8 text) fails the reply: the first failure is kept and the text written
// so far is thrown away. Floats that are not finite are written as null, as everywhere.
class ReplyWriter final : public kv_json::Sink {
 public:
  explicit ReplyWriter(std::string& out) noexcept : inner_(out) {}
  void null() override { inner_.null(); }
  void boolean(bool b) override { inner_.boolean(b); }
  void u64(std::uint64_t n) override { inner_.u64(n); }
  void i64(std::int64_t n) override { inner_.i64(n); }
  void f64(double x) override { inner_.f64(x); }
  void string(std::string_view s) override { inner_.string(s); }
  void string_begin() override { inner_.string_begin(); }
  void string_piece(std::string_view piece) override { inner_.string_piece(piece); }
  void string_end() override { inner_.string_end(); }
  void begin_array(std::size_t size_hint = 0) override { inner_.begin_array(size_hint); }
  void end_array() override { inner_.end_array(); }
  void begin_object(std::size_t size_hint = 0) override { inner_.begin_object(size_hint); }
  void key(std::string_view k) override { inner_.key(k); }
  void end_object() override { inner_.end_object(); }
  void value(const kv_json::Value& v) override { inner_.value(v); }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const noexcept { return error_; }

 private:
  kv_json::CompactWriter inner_;
  std::optional<std::string> error_;
};

// A file path member of a reply: its text, or the reply fails with PATH_NOT_UTF8 when
// the path has no exact UTF-8 text. Other targets get the text with each broken
// sequence replaced, so they never hold a malformed string.
struct PathText {
  using type = std::filesystem::path;
  static kv_json::ReadStatus read(std::filesystem::path& out, kv_json::Source& src,
                                  const kv_json::Link& link);
  static void write(const std::filesystem::path& in, kv_json::Sink& sink);
};

inline constexpr std::string_view PATH_NOT_UTF8 = "path contains invalid UTF-8 characters";

Answer answer_null();
Answer answer_json_text(std::string text);  // pre-made JSON, passed through
Answer answer_bytes(std::string bytes);
// The record as the reply's JSON text, or its writer's failure as the call's error.
template <class T, class C = kv_json::Codec<T>>
Outcome answer_value(const T& value) {
  std::string text;
  text.reserve(128);
  ReplyWriter writer(text);
  C::write(value, writer);
  if (writer.error()) return std::unexpected(*writer.error());
  return answer_json_text(std::move(text));
}

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

class Call {
 public:
  // The call with its arguments parsed; the sentence naming the fault when a JSON payload
  // is not JSON or not an object.
  static std::expected<Call, std::string> open(Invocation& invocation);

  std::string_view command() const { return invocation_->command; }
  const AppHandle& app() const { return invocation_->app; }
  // The raw request: the body and headers as received. Never fails.
  const Payload& raw() const { return invocation_->payload; }
  // Overwrites the request's body and every text of its parsed arguments with zeros, for
  // a command whose arguments carry a key, once it has read them: they would otherwise
  // stay readable in freed memory after the call.
  void wipe_request();
  // Takes the call's reply, for a body that answers it later from elsewhere; what the body
  // itself returns then goes nowhere.
  Reply take_reply() { return std::move(invocation_->reply); }

  // Whether a JSON payload carries the key (with any value, null included).
  bool has(std::string_view key) const {
    return invocation_->payload.kind == Payload::Kind::json && args_.find(key) != nullptr;
  }
  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
  std::expected<std::int32_t, std::string> i32(std::string_view key) const;
  // Absent and null both mean not given, which reads as false.
  std::expected<bool, std::string> flag(std::string_view key) const;
  std::expected<BuildSource, std::string> build_source(std::string_view key) const;
  // Absent and null mean none.
  std::expected<std::optional<BuildSource>, std::string> optional_build_source(
      std::string_view key) const;

  // Any declared type, through its reader; its messages are the reasons.
  template <class T, class C = kv_json::Codec<T>>
  std::expected<T, std::string> value(std::string_view key) const {
    auto arg = argument(key);
    if (!arg) return std::unexpected(std::move(arg.error()));
    auto read = kv_json::from_value<T, C>(**arg);
    if (!read) return std::unexpected(invalid_args(key, command(), read.error().text()));
    return std::move(*read);
  }

  // The managed state object of type T; `key` names the body's parameter in the error.
  template <ManagedState T>
  std::expected<std::shared_ptr<T>, std::string> state(std::string_view key) const {
    auto object = app()->states().template get<T>();
    if (!object) return std::unexpected(state_not_managed(key, T::TYPE_NAME));
    return object;
  }

 private:
  Call(Invocation& invocation, kv_json::Value args)
      : invocation_(&invocation), args_(std::move(args)) {}
  // The argument's value: the bytes-payload or missing-key error otherwise.
  std::expected<const kv_json::Value*, std::string> argument(std::string_view key) const;
  std::string state_not_managed(std::string_view key, std::string_view type) const;

  Invocation* invocation_;
  kv_json::Value args_;  // an object for a JSON payload, null for bytes
};

// Answers the call with the body's outcome (or with the frame's own error).
void answer(Invocation& invocation, Outcome outcome);
// "The command `{name}` stopped unexpectedly ({cause})." for a body that failed.
std::string command_stopped(std::string_view command, std::uint64_t call_id,
                            std::string_view message);

using ImmediateBody = Outcome (*)(Call& call);
using TaskBody = Task<Outcome> (*)(Call& call);

// A task body that runs a synchronous body on the runtime's blocking pool. Bodies that
// wait for the store lock or write files run there, so that however many of them queue
// up, the async workers stay free for light commands such as "get_settings". A body
// that throws fails the call as it would on a worker.
template <Outcome (*Body)(Call&)>
Task<Outcome> run_blocking(Call& call) {
  // The call outlives the work: this task awaits it before its frame ends.
  auto handle =
      call.app()->runtime().spawn_blocking([&call]() -> std::expected<Outcome, std::exception_ptr> {
        try {
          return Body(call);
        } catch (...) {
          return std::unexpected(std::current_exception());
        }
      });
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  if (!joined) {
    co_return std::unexpected(
        stopped_unexpectedly("The command `" + std::string(call.command()) + "`", joined.error()));
  }
  if (!*joined) std::rethrow_exception(joined->error());
  co_return std::move(**joined);
}

// Runs one section of a task body on the blocking pool and awaits its result. Sections
// that take the store lock or may load the library go there, so a long save holding the
// lock keeps a pool thread waiting, never an async worker. A section that throws fails
// the call as if it had thrown on the worker.
template <class Work>
Task<std::invoke_result_t<Work&>> on_blocking_pool(Call& call, Work work) {
  using Result = std::invoke_result_t<Work&>;
  using Kept = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
  // The work outlives the section: this task awaits it before its frame ends.
  auto handle = call.app()->runtime().spawn_blocking(
      [&work]() -> std::expected<Kept, std::exception_ptr> {
        try {
          if constexpr (std::is_void_v<Result>) {
            work();
            return Kept{};
          } else {
            return work();
          }
        } catch (...) {
          return std::unexpected(std::current_exception());
        }
      });
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  if (!joined) throw std::runtime_error(joined.error().describe());
  if (!*joined) std::rethrow_exception(joined->error());
  if constexpr (!std::is_void_v<Result>) co_return std::move(**joined);
}

// Runs an immediate body on the calling thread, inside the frame.
void run_immediate(Invocation& invocation, ImmediateBody body);
// The task that runs a body on the runtime: the payload is parsed on the worker.
Task<void> run_task(Invocation invocation, TaskBody body);

}  // namespace korvane
