#pragma once

// The hosted AI service's account commands: status, sign-in and its cancel,
// sign-out, the tier list, and the account's web pages.

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/sign_in.hpp"
#include "brannox-ai/account/status.hpp"
#include "commands/dispatcher.hpp"
#include "shell/app.hpp"

namespace korvane::ai {

// The process's one account client with the running sign-in and the code it shows.
struct BrannoxAccount {
  static constexpr std::string_view TYPE_NAME = "korvane::ai::BrannoxAccount";
  explicit BrannoxAccount(std::shared_ptr<brannox_ai::account::AccountClient> c)
      : client(std::move(c)) {}
  std::shared_ptr<brannox_ai::account::AccountClient> client;
  // The one sign-in slot of the application, shared with the agent's sign-in once the
  // engine exists, so either sign-in refuses while the other runs.
  std::shared_ptr<brannox_ai::account::SignInSlot> sign_in_slot =
      std::make_shared<brannox_ai::account::SignInSlot>();
  std::mutex pending_lock;
  std::optional<brannox_ai::account::SignInCode> pending_sign_in;
};

// The build's service configuration: hosts under ".invalid" and no key unless
// the build names them.
brannox_ai::account::AccountConfig built_in_account_config();
// Builds the client over libcurl and the key store, with the tiers kept in
// `data_dir`/cache, and manages it.
void manage_brannox_account(App& app, std::shared_ptr<brannox_ai::account::KeyStore> keys,
                            const std::filesystem::path& data_dir);

void register_account_commands(Dispatcher& dispatcher);

}  // namespace korvane::ai
