#include "copilot/session_setup.hpp"

#include <type_traits>

#include "ai/account_commands.hpp"
#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "desktop/desktop.hpp"
#include "settings/byok.hpp"
#include "settings/rules.hpp"

namespace korvane {

TurnBackEnd provider_kind(const AiProvider& provider) {
  return std::visit(
      [](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, CopilotProvider>) return TurnBackEnd::Copilot;
        if constexpr (std::is_same_v<P, BrannoxProvider>) return TurnBackEnd::Brannox;
        if constexpr (std::is_same_v<P, ByokConnection>) return TurnBackEnd::Byok;
        if constexpr (std::is_same_v<P, LocalConnection>) return TurnBackEnd::Local;
      },
      provider);
}

AiProvider settings_provider(const Settings& settings) {
  if (std::holds_alternative<CopilotProvider>(settings.ai))
    return CopilotProvider{.model = settings.model, .effort = settings.effort};
  return settings.ai;
}

SessionSetup setup_assistant_session(Desktop& desktop,
                                     std::shared_ptr<ai::BrannoxAccount> account) {
  SessionSetup setup;
  {
    auto settings = desktop.settings.lock();
    setup.provider = settings_provider(*settings);
  }
  setup.engine = desktop.engine;
  setup.account = std::move(account);
  setup.credentials = desktop.credentials;
  if (provider_kind(setup.provider) == TurnBackEnd::Copilot && setup.engine != nullptr) {
    auto listed = brannox_ai::engine::fetch_model_list(*setup.engine, desktop.model_cache, false);
    if (listed) setup.models = std::move(*listed);
  }
  return setup;
}

std::expected<TurnModel, TurnFailure> prepare_turn_model(const SessionSetup& setup) {
  using brannox_ai::failure::other_failure;
  if (const auto* copilot = std::get_if<CopilotProvider>(&setup.provider)) {
    const auto resolved =
        brannox_ai::models::resolve_model_and_effort(copilot->model, copilot->effort, setup.models);
    return TurnModel{.name = resolved.model,
                     .reads_pictures = resolved.vision,
                     .effort = resolved.effort,
                     .api_key = std::nullopt};
  }
  if (const auto* hosted = std::get_if<BrannoxProvider>(&setup.provider)) {
    TurnModel model{.name = hosted->tier,
                    .reads_pictures = false,
                    .effort = std::nullopt,
                    .api_key = std::nullopt};
    if (setup.account != nullptr && setup.account->client != nullptr) {
      const auto tiers = setup.account->client->fallback_tiers();
      if (const auto* tier = tiers.tier(hosted->tier)) {
        model.name = tier->name;
        model.reads_pictures = tier->vision;
      }
    }
    return model;
  }
  if (const auto* own = std::get_if<ByokConnection>(&setup.provider)) {
    const auto checked = check_connection(*own);
    if (!checked) return std::unexpected(other_failure(checked.error()));
    TurnModel model{.name = checked->model,
                    .reads_pictures = own->vision.value_or(false),
                    .effort = checked->effort,
                    .api_key = std::nullopt};
    auto key = read_byok_api_key(CredentialStore(setup.credentials), checked->name);
    if (!key) return std::unexpected(other_failure(key.error()));
    model.api_key = std::move(*key);
    return model;
  }
  const auto& local = std::get<LocalConnection>(setup.provider);
  return TurnModel{.name = local.model,
                   .reads_pictures = local.vision.value_or(false),
                   .effort = std::nullopt,
                   .api_key = std::nullopt};
}

brannox_ai::providers::ProviderSetup turn_provider_setup(const SessionSetup& setup,
                                                         const TurnModel& model) {
  namespace providers = brannox_ai::providers;
  if (const auto* copilot = std::get_if<CopilotProvider>(&setup.provider))
    return providers::copilot_setup(*copilot, setup.models);
  if (const auto* hosted = std::get_if<BrannoxProvider>(&setup.provider)) {
    brannox_ai::account::Tier tier;
    tier.id = hosted->tier;
    tier.name = model.name;
    tier.vision = model.reads_pictures;
    std::shared_ptr<brannox_ai::account::AccountClient> client =
        setup.account != nullptr ? setup.account->client : nullptr;
    if (client == nullptr) {
      providers::ProviderSetup bare;
      bare.model = "brannox/" + tier.id;
      bare.kind = TurnBackEnd::Brannox;
      bare.vision = tier.vision;
      return bare;
    }
    const auto tiers = client->fallback_tiers();
    if (const auto* known = tiers.tier(hosted->tier)) tier = *known;
    providers::TokenSource token = [client]() -> std::expected<std::string, std::string> {
      auto id = client->id_token();
      if (!id) return std::unexpected(brannox_ai::account::sign_in_message(id.error()));
      return std::move(*id);
    };
    return providers::brannox_setup(*client, tier, std::move(token));
  }
  if (const auto* own = std::get_if<ByokConnection>(&setup.provider))
    return providers::byok_setup(*own, model.api_key);
  return providers::local_setup(std::get<LocalConnection>(setup.provider));
}

TurnFailure pictures_refused(TurnBackEnd back_end, std::string_view name) {
  TurnFailure f;
  f.reason = brannox_ai::failure::FailureReason::Model;
  if (back_end == TurnBackEnd::Brannox) {
    f.message = "Brannox AI's " + std::string(name) +
                " tier doesn't read pictures. Choose a tier that does, or send the message "
                "without them.";
  } else {
    f.message = "The model `" + std::string(name) +
                "` doesn't read pictures. Choose a model that does, or send the message without "
                "them.";
  }
  return f;
}

}  // namespace korvane
