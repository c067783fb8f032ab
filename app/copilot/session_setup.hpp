// What an assistant request runs on, taken once when it starts: the back end chosen in the
// settings, the agent's models when that back end is the coding agent, and the handles the
// engine's steps need. A settings change while the request runs does not reach it.
//
//   SessionSetup setup = co_await on_blocking_pool(call, [&] {
//     return setup_assistant_session(desktop, account);
//   });
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/failure/failure.hpp"
#include "brannox-ai/models/models.hpp"
#include "brannox-ai/providers/setup.hpp"
#include "settings/key_store.hpp"
#include "settings/settings.hpp"

namespace brannox_ai::engine {
class Engine;
}

namespace korvane {

class Desktop;
namespace ai {
struct BrannoxAccount;
}

struct SessionSetup {
  AiProvider provider = BrannoxProvider{};
  std::vector<brannox_ai::models::ModelChoice> models;  // the coding agent's; else empty
  std::shared_ptr<brannox_ai::engine::Engine> engine;
  std::shared_ptr<ai::BrannoxAccount> account;  // the hosted service's client and account
  std::shared_ptr<KeyStore> credentials;
};

using TurnFailure = brannox_ai::failure::Failure;
using TurnBackEnd = brannox_ai::failure::ProviderKind;

// The back end the provider names.
TurnBackEnd provider_kind(const AiProvider& provider);

// The provider of the settings as a request takes it: the coding agent's model and effort
// come from the settings keys "model" and "effort", never from the "ai" entry's own members,
// which the settings commands don't keep up to date; every other provider is copied as it is.
AiProvider settings_provider(const Settings& settings);

// Copies the provider under the settings lock and lets go of the lock before the agent is
// asked for its models (without refresh; a failed listing gives none). Blocks while the
// models are listed, so it runs on the blocking pool. Never fails.
SessionSetup setup_assistant_session(Desktop& desktop, std::shared_ptr<ai::BrannoxAccount> account);

// The model a turn runs on: the model's id, or the hosted tier's name; whether it reads
// pictures; the effort asked for; and an own-key connection's key, read only now.
struct TurnModel {
  std::string name;
  bool reads_pictures = false;
  std::optional<std::string> effort;
  std::optional<std::string> api_key;
};

// The turn's model by back end: the coding agent's choice resolved over its listed models
// (the settings' "model" and "effort"); the hosted tier of the settings from the service's
// tier list as last known; an own-key connection's model with its key from the credential
// store; the local model as configured. A connection whose vision is unset is taken not to
// read pictures. An own-key connection is checked again before its key is read, since the
// settings file can be edited by hand: a key never goes over plain http to another computer.
std::expected<TurnModel, TurnFailure> prepare_turn_model(const SessionSetup& setup);

// The engine's form of the back end a turn runs on: the model of `prepare_turn_model` with
// its provider entries; for the hosted service its tier (the settings' tier as last known,
// else a bare entry of that id) and the sign-in token the agent asks for.
brannox_ai::providers::ProviderSetup turn_provider_setup(const SessionSetup& setup,
                                                         const TurnModel& model);

// The refusal of pictures sent to a model that doesn't read them.
TurnFailure pictures_refused(TurnBackEnd back_end, std::string_view name);

}  // namespace korvane
