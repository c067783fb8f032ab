// The hosted service's answers and the application's own turn charge, as JSON
// records. Every reader takes a whole answer body (object or array form, unknown
// keys skipped with their values checked, a repeated key refused before its value
// is read, only blanks after the value) and gives the whole record or the reader's
// error; none returns part of a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/error.hpp"
#include "kv-json/value.hpp"

namespace kv_json {
class Reader;
class Sink;
struct RecordInfo;
template <class T>
struct Tag;
}  // namespace kv_json

namespace brannox_ai::account {

// One model tier of the service.
struct Tier {
  std::string id;
  std::string name;
  std::string description;
  std::string model;
  std::string reasoning_effort;
  bool vision = false;
  std::int64_t min_start_micros = 0;
  std::int64_t max_prompt_tokens = 0;
  std::int64_t max_output_tokens = 0;
  bool operator==(const Tier&) const = default;
};

// The service's tier list, also the content of the tier cache file.
struct TiersResponse {
  std::string default_tier;
  std::vector<Tier> tiers;
  bool operator==(const TiersResponse&) const = default;

  // The tier of that exact id, else the default one, else the first; none for
  // an empty list. Points into the list.
  const Tier* tier(std::string_view id) const;
};

// What the front end is told of a tier.
struct TierChoice {
  std::string id;
  std::string name;
  std::string description;
  bool vision = false;
  std::int64_t min_start_micros = 0;
  bool operator==(const TierChoice&) const = default;
};

struct TierChoices {
  std::string default_tier;
  std::vector<TierChoice> tiers;
  bool operator==(const TierChoices&) const = default;
};

kv_json::ReadResult<TiersResponse> read_tiers_response(std::string_view text);
// Pretty text, two spaces a level: the cache file holds exactly this.
std::string write_tiers_response(const TiersResponse& tiers);
TierChoices tier_choices(const TiersResponse& tiers);
// Compact text: the tiers command's answer.
std::string write_tier_choices(const TierChoices& choices);
// The list used when neither the service, the memory copy nor the file has one.
TiersResponse builtin_tiers();

// The answer to the device authorization request.
struct DeviceAuthorization {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
  bool operator==(const DeviceAuthorization&) const = default;
};

// The answer to the device token request once the user approved the device.
struct DeviceToken {
  std::string custom_token;
  std::string device_id;
  std::string uid;
  bool operator==(const DeviceToken&) const = default;
};

// The identity service's tokens; each key is read under its camelCase and its
// snake_case name. `expires_in` is kept as given, whatever JSON value it is.
struct FirebaseTokens {
  std::string id_token;
  std::string refresh_token;
  kv_json::Value expires_in;
};

struct HandoffResponse {
  std::string url;
  bool operator==(const HandoffResponse&) const = default;
};

kv_json::ReadResult<DeviceAuthorization> read_device_authorization(std::string_view text);
kv_json::ReadResult<DeviceToken> read_device_token(std::string_view text);
kv_json::ReadResult<FirebaseTokens> read_firebase_tokens(std::string_view text);
kv_json::ReadResult<HandoffResponse> read_handoff_response(std::string_view text);

// The service's account of one turn, sent when the turn ends.
struct TurnSummary {
  std::string id;
  std::string product;
  std::string kind;
  std::string tier;
  std::string model;
  std::string status;
  std::optional<std::string> outcome;
  std::int64_t requests = 0;
  std::int64_t input_tokens = 0;
  std::int64_t cached_tokens = 0;
  std::int64_t cache_write_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t reasoning_tokens = 0;
  std::int64_t charged_micros = 0;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;
  bool operator==(const TurnSummary&) const = default;

  // One summary at the reader's place; the reader stands after it on success.
  static kv_json::ReadResult<TurnSummary> read_json(kv_json::Reader& reader);
};

// The answer to the start of a turn.
struct StartedTurn {
  std::string turn_id;
  std::string tier;
  std::string model;
  std::int64_t balance_micros = 0;
  std::string expires_at;  // the service's time text, kept as given
  bool operator==(const StartedTurn&) const = default;

  static kv_json::ReadResult<StartedTurn> read_json(std::string_view text);
};

// The answer to the end of a turn.
struct EndedTurn {
  TurnSummary turn;
  std::int64_t balance_micros = 0;
  bool operator==(const EndedTurn&) const = default;

  static kv_json::ReadResult<EndedTurn> read_json(std::string_view text);
};

// What a hosted turn cost and the balance after it; the chat keeps it with
// the turn's message.
struct Cost {
  std::int64_t charged_micros = 0;
  std::int64_t balance_micros = 0;
  bool operator==(const Cost&) const = default;

  // A cost at the reader's place inside a larger text: null is none.
  static kv_json::ReadResult<std::optional<Cost>> read_json(kv_json::Reader& reader);
  // Compact, both keys always.
  void write_json(kv_json::Sink& sink) const;
  std::string to_text() const;
};
// The chat history keeps a Cost inside its own records through this table.
const kv_json::RecordInfo& json_record(kv_json::Tag<Cost>);

// The signed-in account's profile.
struct Me {
  std::string uid;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::int64_t balance_micros = 0;
  std::string status;
  bool is_admin = false;
  std::optional<std::string> created_at;
  bool operator==(const Me&) const = default;

  static kv_json::ReadResult<Me> read_json(std::string_view text);
};

}  // namespace brannox_ai::account
