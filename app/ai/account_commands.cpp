#include "ai/account_commands.hpp"

#include <chrono>

#include "brannox-ai/account/curl_transport.hpp"
#include "commands/frame.hpp"
#include "commands/settings.hpp"
#include "desktop/desktop.hpp"
#include "shell/opener.hpp"

#ifndef BRANNOX_API_URL
#define BRANNOX_API_URL "https://api.brannox.invalid"
#endif
#ifndef BRANNOX_SITE_URL
#define BRANNOX_SITE_URL "https://brannox.invalid"
#endif
#ifndef BRANNOX_FIREBASE_API_KEY
#define BRANNOX_FIREBASE_API_KEY ""
#endif

namespace korvane::ai {

namespace account = brannox_ai::account;

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::expected<std::shared_ptr<BrannoxAccount>, std::string> account_of(Call& call) {
  return call.state<BrannoxAccount>("state");
}

Outcome status_answer(const account::AccountStatus& s) {
  return answer_json_text(account::write_account_status(s));
}

Outcome brannox_status(Call& call) {
  TRY_ARG(state, account_of(call));
  TRY_ARG(local, call.flag("local"));
  if (*local) return status_answer(account::local_account_status(*(*state)->client));
  return status_answer(account::account_status(*(*state)->client));
}

Outcome brannox_sign_in(Call& call) {
  TRY_ARG(state, account_of(call));
  BrannoxAccount& s = **state;
  auto cancel = s.sign_in_slot->begin();
  if (!cancel) {
    return std::unexpected(account::sign_in_message(
        account::AccountError::of(account::AccountError::Kind::InProgress)));
  }
  AppHandle app = call.app();
  auto done = account::device_sign_in(
      *s.client, account::describe_device(), *cancel, [&](const account::SignInCode& code) {
        {
          std::lock_guard lock(s.pending_lock);
          s.pending_sign_in = code;
        }
        (void)app->emit("brannox-code", account::sign_in_code_payload(code));
      });
  s.sign_in_slot->clear();
  {
    std::lock_guard lock(s.pending_lock);
    s.pending_sign_in.reset();
  }
  if (!done) return std::unexpected(account::sign_in_message(done.error()));
  return status_answer(account::account_status(*s.client));
}

Outcome brannox_cancel_sign_in(Call& call) {
  TRY_ARG(state, account_of(call));
  (*state)->sign_in_slot->cancel();
  return answer_null();
}

Outcome brannox_sign_out(Call& call) {
  TRY_ARG(state, account_of(call));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  bool running = false;
  {
    auto held = (*desktop)->store.lock();
    running = *held && (*held)->active_change().has_value();
  }
  auto out = account::sign_out(*(*state)->client, running);
  if (!out) return std::unexpected(account::sign_in_message(out.error()));
  return status_answer(*out);
}

Outcome brannox_tiers(Call& call) {
  TRY_ARG(state, account_of(call));
  return answer_json_text(
      account::write_tier_choices(account::tier_choices((*state)->client->tiers())));
}

// Issue 35's address check plus the website's own pages under its base address.
std::expected<std::string, std::string> page_address_check(const account::AccountClient& client,
                                                           std::string_view text) {
  if (auto https = check_web_address(text)) return https;
  if (account::under_web_base(client, text)) return std::string(account::trim_blanks(text));
  return std::unexpected(std::string("Only https web addresses can be opened from here."));
}

Outcome open_checked(Call& call, const account::AccountClient& client, std::string_view address) {
  TRY_ARG(checked, page_address_check(client, address));
  if (auto opened = open_with_system(call.app()->launcher(), *checked); !opened) {
    return std::unexpected("Could not open the browser: " + opened.error());
  }
  return answer_null();
}

Outcome open_brannox_page(Call& call) {
  TRY_ARG(state, account_of(call));
  TRY_ARG(page, call.text("page"));
  TRY_ARG(address, account::account_page_address(*(*state)->client, *page));
  return open_checked(call, *(*state)->client, *address);
}

Outcome open_brannox_sign_in(Call& call) {
  TRY_ARG(state, account_of(call));
  std::string address;
  {
    std::lock_guard lock((*state)->pending_lock);
    if (!(*state)->pending_sign_in) {
      return std::unexpected(std::string("No Brannox sign-in is waiting for approval."));
    }
    address = (*state)->pending_sign_in->verification_uri_complete;
  }
  return open_checked(call, *(*state)->client, address);
}

}  // namespace

account::AccountConfig built_in_account_config() {
  account::AccountConfig config{BRANNOX_API_URL, BRANNOX_SITE_URL, std::nullopt, std::nullopt};
  const std::string_view key = account::trim_blanks(BRANNOX_FIREBASE_API_KEY);
  if (!key.empty()) config.firebase_api_key = std::string(key);
  return config.normalized();
}

void manage_brannox_account(App& app, std::shared_ptr<account::KeyStore> keys,
                            const std::filesystem::path& data_dir) {
  auto client = std::make_shared<account::AccountClient>(
      built_in_account_config(), std::make_shared<account::CredentialStore>(std::move(keys)),
      account::curl_transport(), &wall_ms);
  client->set_cache_dir(data_dir / "cache");
  app.states().manage(std::make_shared<BrannoxAccount>(std::move(client)));
}

void register_account_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("brannox_status", &run_blocking<brannox_status>);
  dispatcher.register_task("brannox_sign_in", &run_blocking<brannox_sign_in>);
  dispatcher.register_task("brannox_sign_out", &run_blocking<brannox_sign_out>);
  dispatcher.register_task("brannox_tiers", &run_blocking<brannox_tiers>);
  dispatcher.register_immediate("brannox_cancel_sign_in", &brannox_cancel_sign_in);
  dispatcher.register_task("open_brannox_page", &run_blocking<open_brannox_page>);
  dispatcher.register_task("open_brannox_sign_in", &run_blocking<open_brannox_sign_in>);
}

}  // namespace korvane::ai
