#pragma once

// The JLCPCB Parts API keys: checked as typed, kept in the secret store as one entry whose
// owner is the App ID and whose secret is {"accessKey","secretKey"}, read back at start-up
// and on every settings change, and handed to the catalogue. The keys never reach a
// reply or a log; every copy made here is zeroed before its memory goes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-catalog/providers/jlcpcb.hpp"
#include "settings/key_store.hpp"

namespace kv_json {
struct RecordInfo;
template <class T>
struct Tag;
}  // namespace kv_json

namespace kv_catalog {
class Catalog;
}

namespace korvane {

// The "keys" argument of "set_catalog_settings", as typed.
struct Keys {
  std::string app_id;
  std::string access_key;
  std::string secret_key;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Keys>);

// The secret half of the stored entry.
struct Secret {
  std::string access_key;
  std::string secret_key;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Secret>);

inline constexpr std::string_view JLCPCB_KEYS_TARGET = "Korvane/JLCPCB Parts API";
inline constexpr std::string_view KEYS_UNREADABLE =
    "The JLCPCB keys in Credential Manager can't be read: enter them again in Settings › "
    "Libraries.";

// Zeroes the three texts.
void wipe_keys(kv_catalog::JlcpcbKeys& keys) noexcept;

// Writes the entry; the store's sentence on failure.
std::expected<void, std::string> store_jlcpcb_keys(KeyStore& store,
                                                   const kv_catalog::JlcpcbKeys& keys);
// None when nothing is stored; KEYS_UNREADABLE when the secret can't be read or isn't a
// `Secret`; the store's sentence when the owner can't be read.
std::expected<std::optional<kv_catalog::JlcpcbKeys>, std::string> read_jlcpcb_keys(KeyStore& store);
// Stores the given keys, or forgets the stored ones, or reads them back (unreadable keys
// count as none), then configures the catalogue with them and the online switch. A failed
// store or delete answers its sentence and leaves the catalogue as it was.
std::expected<void, std::string> apply_jlcpcb_keys(kv_catalog::Catalog& catalog, KeyStore& store,
                                                   std::optional<kv_catalog::JlcpcbKeys> keys,
                                                   bool online_lookups, bool forget);

}  // namespace korvane
