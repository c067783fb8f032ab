#pragma once

// The AI coding agent's commands: its sign-in status, the device-code sign-in and its
// cancel, the sign-out, and the model picker's list; the Part wizard's proposal and
// the read of a chat turn's working design.

#include <expected>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/frame.hpp"
#include "shell/managed.hpp"

namespace korvane::ai {

// "propose_part"'s arguments in their order: "draft" (any value), "datasheet" (a
// string) and "request" (a string; absent or null is none).
std::expected<copilot::part::PartProposalRequest, std::string> read_proposal_args(const Call& call);

// One sign-in at a time, the agent's or the hosted service's: the account's slot (when the
// account is managed) becomes the engine's own, kept alive by the engine.
void share_sign_in_slot(App& app, Desktop& desktop);

void register_agent_commands(Dispatcher& dispatcher);

}  // namespace korvane::ai
