#include "brannox-ai/account/hosted_turn.hpp"

namespace brannox_ai::account {

HostedTurn::HostedTurn(std::shared_ptr<AccountClient> client, StartedTurn started, Spawner spawner)
    : client_(std::move(client)), started_(std::move(started)), spawner_(std::move(spawner)) {}

HostedTurn::~HostedTurn() {
  if (!open_.exchange(false) || !spawner_) return;
  spawner_([client = client_, id = started_.turn_id] {
    (void)client->end_turn(id, TurnOutcome::Cancelled);
  });
}

std::optional<Cost> HostedTurn::end(TurnOutcome outcome) {
  // Closed first: a drop during the request sends nothing more.
  if (!open_.exchange(false)) return std::nullopt;
  auto ended = client_->end_turn(started_.turn_id, outcome);
  if (!ended) return std::nullopt;
  return Cost{ended->turn.charged_micros, ended->balance_micros};
}

AccountResult<std::unique_ptr<HostedTurn>> start_hosted_turn(std::shared_ptr<AccountClient> client,
                                                             std::string_view tier,
                                                             std::string_view kind,
                                                             Spawner spawner) {
  auto started = client->start_turn(tier, kind);
  if (!started) return std::unexpected(std::move(started.error()));
  return std::make_unique<HostedTurn>(std::move(client), std::move(*started), std::move(spawner));
}

void emit_turn_cost(const std::function<void(std::string_view, std::string_view)>& emit,
                    std::string_view turn_kind, const std::optional<Cost>& cost) {
  if (!cost) return;
  emit(COST_EVENT, turn_cost_payload(turn_kind, *cost));
}

}  // namespace brannox_ai::account
