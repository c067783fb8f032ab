#pragma once

// One command call as the shell hands it over: the name, the payload, the application
// handle and a one-shot reply.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace korvane {

struct Header {
  std::string name;
  std::string value;
};

// The call's arguments: JSON text holding an object (the common case), or raw bytes with
// the request's headers as named headers.
struct Payload {
  enum class Kind : std::uint8_t { json, bytes };
  Kind kind = Kind::json;
  std::string body;
  std::vector<Header> headers;
};

// What a call is answered with: JSON text, raw bytes, or a sentence for the user; or a
// refusal that is a JSON object rather than a sentence (error_json, its JSON text).
struct Answer {
  enum class Kind : std::uint8_t { json, bytes, error, error_json };
  Kind kind = Kind::json;
  std::string body;
};

using ReplySink = std::move_only_function<void(Answer)>;

// Answers a call at most once. A reply dropped unanswered (its body ended or failed
// without answering) answers "The command `{name}` stopped unexpectedly (...)." itself.
class Reply {
 public:
  Reply() = default;
  Reply(std::string command, std::uint64_t call_id, ReplySink sink)
      : command_(std::move(command)), call_id_(call_id), sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept
      : command_(std::move(other.command_)),
        call_id_(other.call_id_),
        sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  // The first answer goes out; later ones are ignored.
  void send(Answer answer);
  bool answered() const { return !sink_; }
  // Lets go of the call without answering (the shell answers an unknown name itself).
  void release() { sink_ = nullptr; }

 private:
  void drop();
  std::string command_;
  std::uint64_t call_id_ = 0;
  ReplySink sink_;
};

struct Invocation {
  std::string command;
  Payload payload;
  AppHandle app;
  Reply reply;
  std::uint64_t id = 0;  // numbers the call in failure texts ("task N panicked")
};

}  // namespace korvane
