#pragma once

// Own-key connections' keys and the connection test. A key is written only to the key
// store, never to "settings.json", a log or a reply, and the memory that held it is
// wiped after use.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/account/credentials.hpp"
#include "kv-http/client.hpp"
#include "settings/key_store.hpp"
#include "settings/settings.hpp"

namespace kv_json {
class Value;
}

namespace korvane {

// Overwrites the text's bytes with zeros (in a way the compiler keeps), then empties it.
using brannox_ai::account::wipe;

// Keys are one line of at most 2,000 bytes; the trimmed key, or the refusal.
std::expected<std::string, std::string> check_api_key(std::string_view key);

// Keys go through the credential store: {"apiKey": key} under the connection's entry,
// its trimmed name as the user, at most KEY_BLOB_LIMIT bytes, wiped after use.
using CredentialStore = brannox_ai::account::CredentialStore;

// The trimmed key under the connection's entry.
std::expected<void, std::string> write_byok_api_key(const CredentialStore& store,
                                                    std::string_view name, std::string_view key);
// The stored key (a text, or the first text of "apiKey", "api_key" and "key", trimmed),
// none when there is no entry or no such text, or the store's sentence: a read that
// failed, or a secret that is not JSON.
std::expected<std::optional<std::string>, std::string> read_byok_api_key(
    const CredentialStore& store, std::string_view name);
// A missing entry counts as deleted.
std::expected<void, std::string> delete_credential(const CredentialStore& store,
                                                   std::string_view target);

struct ConnectionTest {
  bool ok = false;
  std::string message;
};
std::string connection_test_json(const ConnectionTest& test);

// The model-list request, by the connection's type.
kv_http::Request byok_test_request(const ByokConnection& connection,
                                   const std::optional<std::string>& key);

// Sends the request (15-second limits) and reads the answer into a verdict.
// A test answer's body is read up to this size; a longer one counts as unreadable, so a
// service that streams without end cannot fill the memory within the time limits.
inline constexpr std::size_t TEST_ANSWER_CAP = std::size_t{16} << 20;

ConnectionTest run_connection_test(const ByokConnection& connection,
                                   std::optional<std::string> key);

// The verdict on a status and a body (for the model comparison).
// The "id" texts of the model list answer's "data" array, in order; elements that
// aren't objects with a text "id" are skipped, and an answer without such an
// array gives none.
std::vector<std::string> listed_model_ids(const kv_json::Value& answer);
ConnectionTest judge_answer(const ByokConnection& connection, long status, std::string_view body);

inline constexpr std::size_t KEY_BLOB_LIMIT = brannox_ai::account::KEY_BLOB_LIMIT;

}  // namespace korvane
