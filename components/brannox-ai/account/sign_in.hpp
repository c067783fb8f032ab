// The device sign-in: the service gives a code the user approves on the website,
// the device polls until it is approved, then trades the service's custom token
// for the identity service's tokens and keeps the account.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brannox-ai/account/client.hpp"

namespace brannox_ai::account {

// What the user is shown.
struct SignInCode {
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;
  bool operator==(const SignInCode&) const = default;
};
// The "brannox-code" event: {userCode, verificationUri, verificationUriComplete, expiresIn}.
std::string sign_in_code_payload(const SignInCode& code);

struct DeviceInfo {
  std::string device_name;
  std::optional<std::string> os;
};
inline constexpr std::string_view UNNAMED_COMPUTER = "This computer";
inline constexpr std::size_t MACHINE_NAME_CHARS = 80;
// The first of COMPUTERNAME and HOSTNAME that is set and valid UTF-8 (the system's
// host name when neither is), trimmed and cut to 80 characters; "This computer"
// when none gives a name.
std::string machine_name_from(const char* computer_name, const char* host_name, std::string_view system_name);
std::string machine_name();
DeviceInfo describe_device();

// A cancellation a waiting flow sees at once.
class SignInCancel {
 public:
  void cancel();
  bool cancelled() const;
  // Waits up to `ms`; false when cancelled first.
  bool wait_for(std::int64_t ms);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
};

struct SignedIn {
  std::string uid;
  std::string device_id;
};

// `show` puts the code where the front end asks for it and sends the event; it is
// called once per flow. The flow never clears what `show` put.
AccountResult<SignedIn> device_sign_in(AccountClient& client, const DeviceInfo& device,
                                       SignInCancel& cancel,
                                       const std::function<void(const SignInCode&)>& show);

}  // namespace brannox_ai::account
