#pragma once

// Where own-key connections' keys live: never in "settings.json". A store answers a
// stored secret, none, or a failure; a failure counts as no key.

#include <memory>
#include <string>
#include <string_view>

#include "brannox-ai/account/key_store.hpp"

namespace korvane {

// The stores live with the account code; these names stay for the settings code.
using KeyStore = brannox_ai::account::KeyStore;
using UnavailableKeyStore = brannox_ai::account::UnavailableKeyStore;
using MemoryKeyStore = brannox_ai::account::MemoryKeyStore;

// The desktop's Secret Service (the stand-in here for the Windows Credential Manager):
// generic items with the attributes "target" and "user". A read never unlocks a
// collection or prompts; a locked item or a missing service reads as a failure.
std::unique_ptr<KeyStore> secret_service_key_store();

// The key store entry of an own-key connection.
std::string byok_credential_target(std::string_view connection_name);

}  // namespace korvane
