// The end of a chat turn: the exchange written into the project's history and, when the
// assistant's tools changed the design, one new revision with its build kept for the board
// views. The project's draft goes and the turn's change is released whatever the outcome.
//
//   auto view = commit_chat_design(desktop, outputs, ticket, ChatChanged{build, reply},
//                                  user, store_entry, options);
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brannox-ai/failure/failure.hpp"
#include "design/build.hpp"
#include "store/project_store.hpp"

namespace korvane {

class Desktop;
namespace exports {
struct Outputs;
}

struct ChatFailed {
  brannox_ai::failure::Failure failure;
};
struct ChatUnchanged {
  std::string reply;
};
struct ChatChanged {
  DesignBuild build;
  std::string reply;
};
using ChatOutcome = std::variant<ChatFailed, ChatUnchanged, ChatChanged>;

// The user's line: the message and the names of what was attached to it.
struct ChatUserLine {
  std::string text;
  std::vector<std::string> attachments;
};

// How a failure is recorded, and what the assistant's line is marked with. Account
// failures (a refused sign-in or key, no credit left, an account on hold, an application
// too old for the service) are kept out of the history unless `record_all_failures` says
// the back end had already taken the message; `record_no_failure` keeps every failure out.
struct ChatCommitOptions {
  bool record_all_failures = false;
  bool record_no_failure = false;
  ProviderKind provider = ProviderKind::copilot;
  std::optional<Cost> cost;
};

inline constexpr std::string_view WARNING_PREFIX = "\u26a0 ";

// Whether the failure is one of the account kinds a commit leaves out by default.
bool is_account_failure(const brannox_ai::failure::Failure& failure);

// The project's record of a failure: its reason word and its detail.
Failure stored_failure(const brannox_ai::failure::Failure& failure);

// The store's provider word of the engine's back end.
ProviderKind stored_provider(brannox_ai::failure::ProviderKind kind);

// Removes the project's draft, then under the store lock writes the outcome: a failure's
// two lines ("⚠ " and its text; store errors dropped) and the failure's text as the
// answer; an unchanged turn's two lines; a changed design's revision with its two lines
// ("Design updated." for a blank reply), its build cached under the new revision. Then the
// change is released when the slot still holds it, and the project is answered.
std::expected<OpenedProject, std::string> commit_chat_design(Desktop& desktop,
                                                             exports::Outputs& outputs,
                                                             const ChangeTicket& ticket,
                                                             ChatOutcome outcome, ChatUserLine user,
                                                             RevisionInfo entry,
                                                             const ChatCommitOptions& options);

}  // namespace korvane
