#include "brannox-ai/account/records.hpp"

#include <array>

#include "kv-json/record_io.hpp"

namespace brannox_ai::account {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;
using kv_json::UnknownKeys;

// Declared ahead of the tables: a record's table names the records it holds.
const RecordInfo& json_record(Tag<Tier>);
const RecordInfo& json_record(Tag<TiersResponse>);
const RecordInfo& json_record(Tag<TierChoice>);
const RecordInfo& json_record(Tag<TierChoices>);
const RecordInfo& json_record(Tag<DeviceAuthorization>);
const RecordInfo& json_record(Tag<DeviceToken>);
const RecordInfo& json_record(Tag<HandoffResponse>);
const RecordInfo& json_record(Tag<TurnSummary>);
const RecordInfo& json_record(Tag<StartedTurn>);
const RecordInfo& json_record(Tag<EndedTurn>);
const RecordInfo& json_record(Tag<Cost>);
const RecordInfo& json_record(Tag<Me>);

namespace {

constexpr FieldInfo TIER_FIELDS[] = {
    req<&Tier::id>("id"),
    req<&Tier::name>("name"),
    req<&Tier::description>("description"),
    req<&Tier::model>("model"),
    req<&Tier::reasoning_effort>("reasoningEffort"),
    req<&Tier::vision>("vision"),
    req<&Tier::min_start_micros>("minStartMicros"),
    req<&Tier::max_prompt_tokens>("maxPromptTokens"),
    req<&Tier::max_output_tokens>("maxOutputTokens"),
};
constexpr RecordInfo TIER{"struct Tier", TIER_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo TIERS_RESPONSE_FIELDS[] = {
    req<&TiersResponse::default_tier>("default"),
    req<&TiersResponse::tiers>("tiers"),
};
constexpr RecordInfo TIERS_RESPONSE{"struct TiersResponse", TIERS_RESPONSE_FIELDS,
                                    UnknownKeys::Skip};

constexpr FieldInfo TIER_CHOICE_FIELDS[] = {
    req<&TierChoice::id>("id"),
    req<&TierChoice::name>("name"),
    req<&TierChoice::description>("description"),
    req<&TierChoice::vision>("vision"),
    req<&TierChoice::min_start_micros>("minStartMicros"),
};
constexpr RecordInfo TIER_CHOICE{"struct TierChoice", TIER_CHOICE_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo TIER_CHOICES_FIELDS[] = {
    req<&TierChoices::default_tier>("default"),
    req<&TierChoices::tiers>("tiers"),
};
constexpr RecordInfo TIER_CHOICES{"struct TierChoices", TIER_CHOICES_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo DEVICE_AUTHORIZATION_FIELDS[] = {
    req<&DeviceAuthorization::device_code>("deviceCode"),
    req<&DeviceAuthorization::user_code>("userCode"),
    req<&DeviceAuthorization::verification_uri>("verificationUri"),
    req<&DeviceAuthorization::verification_uri_complete>("verificationUriComplete"),
    req<&DeviceAuthorization::expires_in>("expiresIn"),
    req<&DeviceAuthorization::interval>("interval"),
};
constexpr RecordInfo DEVICE_AUTHORIZATION{"struct DeviceAuthorization",
                                          DEVICE_AUTHORIZATION_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo DEVICE_TOKEN_FIELDS[] = {
    req<&DeviceToken::custom_token>("customToken"),
    req<&DeviceToken::device_id>("deviceId"),
    req<&DeviceToken::uid>("uid"),
};
constexpr RecordInfo DEVICE_TOKEN{"struct DeviceToken", DEVICE_TOKEN_FIELDS, UnknownKeys::Skip};

// The array form and the camelCase names; the object form also takes the
// snake_case names (FirebaseTokensCodec).
constexpr FieldInfo FIREBASE_TOKENS_FIELDS[] = {
    req<&FirebaseTokens::id_token>("idToken"),
    req<&FirebaseTokens::refresh_token>("refreshToken"),
    req<&FirebaseTokens::expires_in>("expiresIn"),
};
constexpr std::array<std::string_view, 3> FIREBASE_SNAKE_NAMES = {"id_token", "refresh_token",
                                                                   "expires_in"};
constexpr RecordInfo FIREBASE_TOKENS{"struct FirebaseTokens", FIREBASE_TOKENS_FIELDS,
                                     UnknownKeys::Skip};

constexpr FieldInfo HANDOFF_RESPONSE_FIELDS[] = {req<&HandoffResponse::url>("url")};
constexpr RecordInfo HANDOFF_RESPONSE{"struct HandoffResponse", HANDOFF_RESPONSE_FIELDS,
                                      UnknownKeys::Skip};

constexpr FieldInfo TURN_SUMMARY_FIELDS[] = {
    req<&TurnSummary::id>("id"),
    req<&TurnSummary::product>("product"),
    req<&TurnSummary::kind>("kind"),
    req<&TurnSummary::tier>("tier"),
    req<&TurnSummary::model>("model"),
    req<&TurnSummary::status>("status"),
    opt<&TurnSummary::outcome>("outcome"),
    dflt<&TurnSummary::requests>("requests"),
    dflt<&TurnSummary::input_tokens>("inputTokens"),
    dflt<&TurnSummary::cached_tokens>("cachedTokens"),
    dflt<&TurnSummary::cache_write_tokens>("cacheWriteTokens"),
    dflt<&TurnSummary::output_tokens>("outputTokens"),
    dflt<&TurnSummary::reasoning_tokens>("reasoningTokens"),
    req<&TurnSummary::charged_micros>("chargedMicros"),
    opt<&TurnSummary::started_at>("startedAt"),
    opt<&TurnSummary::ended_at>("endedAt"),
};
constexpr RecordInfo TURN_SUMMARY{"struct TurnSummary", TURN_SUMMARY_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo STARTED_TURN_FIELDS[] = {
    req<&StartedTurn::turn_id>("turnId"),
    req<&StartedTurn::tier>("tier"),
    req<&StartedTurn::model>("model"),
    req<&StartedTurn::balance_micros>("balanceMicros"),
    req<&StartedTurn::expires_at>("expiresAt"),
};
constexpr RecordInfo STARTED_TURN{"struct StartedTurn", STARTED_TURN_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo ENDED_TURN_FIELDS[] = {
    req<&EndedTurn::turn>("turn"),
    req<&EndedTurn::balance_micros>("balanceMicros"),
};
constexpr RecordInfo ENDED_TURN{"struct EndedTurn", ENDED_TURN_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo COST_FIELDS[] = {
    req<&Cost::charged_micros>("chargedMicros"),
    req<&Cost::balance_micros>("balanceMicros"),
};
constexpr RecordInfo COST{"struct Cost", COST_FIELDS, UnknownKeys::Skip};

constexpr FieldInfo ME_FIELDS[] = {
    req<&Me::uid>("uid"),
    opt<&Me::email>("email"),
    opt<&Me::display_name>("displayName"),
    req<&Me::balance_micros>("balanceMicros"),
    req<&Me::status>("status"),
    dflt<&Me::is_admin>("isAdmin"),
    opt<&Me::created_at>("createdAt"),
};
constexpr RecordInfo ME{"struct Me", ME_FIELDS, UnknownKeys::Skip};

// Reads both names of each key; a second name of a key already given is a
// repeat, named by its camelCase name. The array form is the table's.
struct FirebaseTokensCodec {
  using type = FirebaseTokens;
  static kv_json::ReadStatus read(FirebaseTokens& out, kv_json::Source& src,
                                  const kv_json::Link& link) {
    auto next = src.peek();
    if (!next) return kv_json::fail(src, link, std::move(next.error()));
    if (*next != kv_json::Next::Object) return kv_json::read_record(FIREBASE_TOKENS, &out, src, link);
    std::array<bool, 3> seen{};
    auto member = [&](std::string_view key) -> kv_json::ReadStatus {
      std::size_t i = 0;
      while (i < seen.size() && key != FIREBASE_TOKENS_FIELDS[i].key &&
             key != FIREBASE_SNAKE_NAMES[i]) {
        ++i;
      }
      if (i == seen.size()) {
        if (auto ok = src.enter_value(); !ok) return ok;
        return src.skip();
      }
      const FieldInfo& f = FIREBASE_TOKENS_FIELDS[i];
      if (seen[i]) return kv_json::fail(src, link, src.error(kv_json::duplicate_field(f.key)));
      seen[i] = true;
      if (auto ok = src.enter_value(); !ok) return ok;
      return f.ops->read(f.member(&out), src, link.entry(f.key));
    };
    auto at_end = [&]() -> kv_json::ReadStatus {
      for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i]) {
          return kv_json::fail(src, link,
                               src.error(kv_json::missing_field(FIREBASE_TOKENS_FIELDS[i].key)));
        }
      }
      return {};
    };
    return kv_json::read_members(src, link, member, at_end);
  }
  static void write(const FirebaseTokens& in, kv_json::Sink& sink) {
    kv_json::write_record(FIREBASE_TOKENS, &in, sink);
  }
};

}  // namespace

const RecordInfo& json_record(Tag<Tier>) { return TIER; }
const RecordInfo& json_record(Tag<TiersResponse>) { return TIERS_RESPONSE; }
const RecordInfo& json_record(Tag<TierChoice>) { return TIER_CHOICE; }
const RecordInfo& json_record(Tag<TierChoices>) { return TIER_CHOICES; }
const RecordInfo& json_record(Tag<DeviceAuthorization>) { return DEVICE_AUTHORIZATION; }
const RecordInfo& json_record(Tag<DeviceToken>) { return DEVICE_TOKEN; }
const RecordInfo& json_record(Tag<HandoffResponse>) { return HANDOFF_RESPONSE; }
const RecordInfo& json_record(Tag<TurnSummary>) { return TURN_SUMMARY; }
const RecordInfo& json_record(Tag<StartedTurn>) { return STARTED_TURN; }
const RecordInfo& json_record(Tag<EndedTurn>) { return ENDED_TURN; }
const RecordInfo& json_record(Tag<Cost>) { return COST; }
const RecordInfo& json_record(Tag<Me>) { return ME; }

const Tier* TiersResponse::tier(std::string_view id) const {
  if (tiers.empty()) return nullptr;
  for (const Tier& t : tiers) {
    if (t.id == id) return &t;
  }
  for (const Tier& t : tiers) {
    if (t.id == default_tier) return &t;
  }
  return &tiers.front();
}

kv_json::ReadResult<TiersResponse> read_tiers_response(std::string_view text) {
  return kv_json::from_text<TiersResponse>(text);
}

std::string write_tiers_response(const TiersResponse& tiers) {
  return kv_json::to_json_pretty(tiers);
}

TierChoices tier_choices(const TiersResponse& tiers) {
  TierChoices out;
  out.default_tier = tiers.default_tier;
  out.tiers.reserve(tiers.tiers.size());
  for (const Tier& t : tiers.tiers) {
    out.tiers.push_back({t.id, t.name, t.description, t.vision, t.min_start_micros});
  }
  return out;
}

std::string write_tier_choices(const TierChoices& choices) {
  return kv_json::to_json_text(choices);
}

TiersResponse builtin_tiers() {
  auto row = [](std::string id, std::string name, std::string description, std::string model,
                std::string effort, std::int64_t min_start) {
    return Tier{std::move(id),     std::move(name), std::move(description), std::move(model),
                std::move(effort), true,            min_start,              260000,
                32000};
  };
  TiersResponse out;
  out.default_tier = "balanced";
  out.tiers.push_back(row("fast", "Fast",
                          "Quick and inexpensive. Good for small edits, questions and simple "
                          "designs.",
                          "gpt-6-luna", "medium", 50000));
  out.tiers.push_back(row("balanced", "Balanced",
                          "Strong results at a moderate price. The right choice for most designs.",
                          "gpt-6.2-sol", "high", 250000));
  out.tiers.push_back(row("smart", "Smart",
                          "The most capable model, for complex designs. Costs the most.",
                          "gpt-6.2-astra", "high", 1000000));
  return out;
}

kv_json::ReadResult<DeviceAuthorization> read_device_authorization(std::string_view text) {
  return kv_json::from_text<DeviceAuthorization>(text);
}

kv_json::ReadResult<DeviceToken> read_device_token(std::string_view text) {
  return kv_json::from_text<DeviceToken>(text);
}

kv_json::ReadResult<FirebaseTokens> read_firebase_tokens(std::string_view text) {
  return kv_json::from_text<FirebaseTokens, FirebaseTokensCodec>(text);
}

kv_json::ReadResult<HandoffResponse> read_handoff_response(std::string_view text) {
  return kv_json::from_text<HandoffResponse>(text);
}

kv_json::ReadResult<TurnSummary> TurnSummary::read_json(kv_json::Reader& reader) {
  kv_json::TextSource src(reader);
  return kv_json::from_source<TurnSummary>(src);
}

kv_json::ReadResult<StartedTurn> StartedTurn::read_json(std::string_view text) {
  return kv_json::from_text<StartedTurn>(text);
}

kv_json::ReadResult<EndedTurn> EndedTurn::read_json(std::string_view text) {
  return kv_json::from_text<EndedTurn>(text);
}

kv_json::ReadResult<std::optional<Cost>> Cost::read_json(kv_json::Reader& reader) {
  kv_json::TextSource src(reader);
  return kv_json::from_source<std::optional<Cost>>(src);
}

void Cost::write_json(kv_json::Sink& sink) const { kv_json::write_json(*this, sink); }

std::string Cost::to_text() const { return kv_json::to_json_text(*this); }

kv_json::ReadResult<Me> Me::read_json(std::string_view text) {
  return kv_json::from_text<Me>(text);
}

}  // namespace brannox_ai::account
