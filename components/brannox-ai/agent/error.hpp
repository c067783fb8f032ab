// The failures of the agent client: how a request to the agent program ended
// when it gave no result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brannox_ai::agent {

struct AgentError {
  enum class Kind : std::uint8_t {
    Io,               // the channel to the program failed
    Exited,           // the request was cancelled because the program exited
    SessionNotFound,  // `text` is the session's id
    Answer,           // the program answered with an error; `text` is its message
    Protocol,         // the program broke the protocol
    Start,            // the program could not be started
  };
  Kind kind = Kind::Io;
  std::string text;
  std::optional<std::int64_t> code;  // an error answer's code

  static AgentError of(Kind kind, std::string text) { return {kind, std::move(text), {}}; }

  // Whether the connection to the program is gone with this failure.
  bool lost() const { return kind == Kind::Io || kind == Kind::Exited; }
  // The failure as one text: an error answer's own message, else what happened.
  std::string display() const;
};

}  // namespace brannox_ai::agent
