// One turn open at the service: started before the assistant runs, ended once
// with its outcome. A turn dropped while open reports "cancelled" once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brannox-ai/account/client.hpp"

namespace brannox_ai::account {

// Runs work away from the caller; empty when there is nowhere to run it.
using Spawner = std::function<void(std::function<void()>)>;

class HostedTurn {
 public:
  HostedTurn(std::shared_ptr<AccountClient> client, StartedTurn started, Spawner spawner = {});
  HostedTurn(const HostedTurn&) = delete;
  HostedTurn& operator=(const HostedTurn&) = delete;
  ~HostedTurn();

  const StartedTurn& started() const { return started_; }
  bool is_open() const { return open_.load(); }

  // Ends the turn (once; later calls give none). A failed end gives none too:
  // no charge is known, and the failure is not the turn's.
  std::optional<Cost> end(TurnOutcome outcome);

 private:
  std::shared_ptr<AccountClient> client_;
  StartedTurn started_;
  Spawner spawner_;
  std::atomic<bool> open_{true};
};

// Starts a turn on the tier for the kind of turn ("design", "part", "other").
AccountResult<std::unique_ptr<HostedTurn>> start_hosted_turn(std::shared_ptr<AccountClient> client,
                                                             std::string_view tier,
                                                             std::string_view kind,
                                                             Spawner spawner = {});

// Sends "brannox-cost" through `emit` when the turn's end gave a cost.
void emit_turn_cost(const std::function<void(std::string_view, std::string_view)>& emit,
                    std::string_view turn_kind, const std::optional<Cost>& cost);

}  // namespace brannox_ai::account
