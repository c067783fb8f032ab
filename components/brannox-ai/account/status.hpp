// What the account commands answer and do: the account's status, signing out,
// the one running sign-in, and the account's web pages.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/sign_in.hpp"

namespace brannox_ai::account {

struct AccountStatus {
  bool configured = false;
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::int64_t> balance_micros;
  bool suspended = false;
  bool offline = false;
  std::optional<std::string> error;
  bool operator==(const AccountStatus&) const = default;
};
// All eight keys, always; a missing value is null.
std::string write_account_status(const AccountStatus& status);

// Asks the service for the profile of the stored account; never fails.
AccountStatus account_status(AccountClient& client);
// Without any request: whether an account is stored.
AccountStatus local_account_status(const AccountClient& client);

inline constexpr std::string_view CHANGE_RUNNING =
    "Wait for the current change to finish before signing out.";
inline constexpr long SIGN_OUT_SECONDS = 5;

// Signs this device out: refused while a change runs; the service is told within
// five seconds (whatever it answers); the tokens and the stored account go.
AccountResult<AccountStatus> sign_out(AccountClient& client, bool change_running);

// The one running sign-in.
class SignInSlot {
 public:
  // The new sign-in's cancellation, or none while another runs (left alone).
  std::shared_ptr<SignInCancel> begin();
  void cancel();
  void clear();

 private:
  std::mutex mutex_;
  std::shared_ptr<SignInCancel> running_;
};

// The path of a page of the account's website, or "`name` isn't a Brannox page Korvane opens.".
std::expected<std::string, std::string> account_page_path(std::string_view page);
// Whether the text, trimmed, begins with the website's base address and "/".
bool under_web_base(const AccountClient& client, std::string_view text);
// The address to open for a page: the service's handoff when an account is
// stored, the unsigned page when none is or the handoff fails.
std::expected<std::string, std::string> account_page_address(AccountClient& client,
                                                             std::string_view page);

}  // namespace brannox_ai::account
