#include "brannox-ai/agent/error.hpp"

namespace brannox_ai::agent {

std::string AgentError::display() const {
  switch (kind) {
    case Kind::Io:
      return "the connection to the agent program failed: " + text;
    case Kind::Exited:
      return text.empty() ? std::string("the agent program exited before it answered")
                          : "the agent program exited before it answered: " + text;
    case Kind::SessionNotFound:
      return "session not found: " + text;
    case Kind::Answer:
      return text;
    case Kind::Protocol:
      return "the agent program broke the protocol: " + text;
    case Kind::Start:
      return text;
  }
  return text;
}

}  // namespace brannox_ai::agent
