#include "copilot/chat_turn.hpp"

#include "kv-model/text.hpp"
#include "updates/updates.hpp"

namespace korvane {

RunningChat::RunningChat(updates::Updates& updates) : updates_(updates) {
  ++updates_.chat_turns;
}

RunningChat::~RunningChat() {
  --updates_.chat_turns;
}

std::string connecting_line(TurnBackEnd back_end) {
  return "Connecting to " + std::string(brannox_ai::failure::inner_name(back_end)) + "…";
}

std::string starting_line(TurnBackEnd back_end) {
  return "Starting " + std::string(brannox_ai::failure::inner_name(back_end)) + "…";
}

TurnFailure chat_cancelled() {
  return brannox_ai::failure::other_failure(std::string(CHANGE_CANCELLED));
}

TurnFailure chat_too_slow(TurnBackEnd back_end) {
  TurnFailure f;
  f.reason = brannox_ai::failure::FailureReason::Slow;
  f.message = std::string(brannox_ai::failure::sentence_name(back_end)) +
              " took longer than 60 minutes; the saved design was kept.";
  return f;
}

int hosted_finish_status(bool replied, bool cancelled) {
  if (replied) return 0;
  return cancelled ? 2 : 1;
}

std::string assistant_line(std::string_view reply, bool design_changed) {
  if (!design_changed) return std::string(reply);
  const std::string_view trimmed = kv_model::trim_white_space(reply);
  return trimmed.empty() ? std::string(DESIGN_UPDATED) : std::string(trimmed);
}

}  // namespace korvane
