#include "brannox-ai/providers/connections.hpp"

#include "kv-json/enum.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/source.hpp"

namespace brannox_ai::providers {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::UnknownKeys;

// A token limit is read as a signed 64-bit integer, or null for none. The reader takes
// zero and negative values; a negative one is held as no limit (saving drops every limit
// below 1 anyway).
struct TokenLimit {
  using type = std::optional<std::uint64_t>;
  static kv_json::ReadStatus read(type& out, kv_json::Source& src, const kv_json::Link& link) {
    std::optional<std::int64_t> value;
    if (auto ok = kv_json::OptionalOf<kv_json::Codec<std::int64_t>>::read(value, src, link); !ok) {
      return ok;
    }
    out.reset();
    if (value && *value >= 0) out = static_cast<std::uint64_t>(*value);
    return {};
  }
  static void write(const type& in, kv_json::Sink& sink) {
    kv_json::OptionalOf<kv_json::Codec<std::uint64_t>>::write(in, sink);
  }
};

template <auto M>
constexpr kv_json::FieldInfo token_limit(std::string_view key) {
  return kv_json::field<M, TokenLimit, kv_json::detail::SkipRule::Absent>(
      key, kv_json::Presence::Optional);
}

// A server named by any word other than the four known ones is "custom"; the word may
// also stand as the one key of an object whose value is null.
struct ServerCodec {
  using type = LocalServer;
  static kv_json::ReadStatus read(LocalServer& out, kv_json::Source& src,
                                  const kv_json::Link& link) {
    auto head = src.enum_begin();
    if (!head) return kv_json::fail(src, link, std::move(head.error()));
    const std::uint32_t v = LOCAL_SERVER.find(head->name);
    out = v < LOCAL_SERVER.variant_count() ? static_cast<LocalServer>(v) : LocalServer::custom;
    if (head->has_payload) {
      if (auto ok = src.enter_value(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      if (auto ok = src.enum_unit(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      if (auto ok = src.enum_end(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    }
    return {};
  }
  static void write(const LocalServer& in, kv_json::Sink& sink) {
    kv_json::Codec<LocalServer>::write(in, sink);
  }
};

const FieldInfo BYOK_FIELDS[] = {
    req<&ByokConnection::name>("name"),
    opt<&ByokConnection::preset>("preset"),
    dflt<&ByokConnection::type>("type"),
    req<&ByokConnection::base_url>("baseUrl"),
    opt<&ByokConnection::wire_api>("wireApi"),
    req<&ByokConnection::model>("model"),
    opt<&ByokConnection::model_id>("modelId"),
    opt<&ByokConnection::azure_api_version>("azureApiVersion"),
    opt<&ByokConnection::effort>("effort"),
    opt<&ByokConnection::vision>("vision"),
    token_limit<&ByokConnection::max_prompt_tokens>("maxPromptTokens"),
    token_limit<&ByokConnection::max_output_tokens>("maxOutputTokens"),
};
const RecordInfo BYOK{"struct ByokConnection", BYOK_FIELDS, UnknownKeys::Skip};

const FieldInfo LOCAL_FIELDS[] = {
    kv_json::via<&LocalConnection::server, ServerCodec>("server"),
    req<&LocalConnection::base_url>("baseUrl"),
    req<&LocalConnection::model>("model"),
    opt<&LocalConnection::wire_api>("wireApi"),
    opt<&LocalConnection::vision>("vision"),
    token_limit<&LocalConnection::max_prompt_tokens>("maxPromptTokens"),
    token_limit<&LocalConnection::max_output_tokens>("maxOutputTokens"),
};
const RecordInfo LOCAL{"struct LocalConnection", LOCAL_FIELDS, UnknownKeys::Skip};

const FieldInfo BRANNOX_FIELDS[] = {dflt<&BrannoxProvider::tier>("tier")};
const RecordInfo BRANNOX{"struct variant AiProvider::Brannox", BRANNOX_FIELDS, UnknownKeys::Skip};

const FieldInfo COPILOT_FIELDS[] = {opt<&CopilotProvider::model>("model"),
                                    opt<&CopilotProvider::effort>("effort")};
const RecordInfo COPILOT{"struct variant AiProvider::Copilot", COPILOT_FIELDS, UnknownKeys::Skip};

inline constexpr std::string_view AI_PROVIDER_WORDS[] = {"brannox", "copilot", "byok", "local"};
inline constexpr kv_json::EnumInfo AI_PROVIDER_KINDS{AI_PROVIDER_WORDS};
inline constexpr kv_json::InternallyTagged AI_PROVIDER{"kind", "internally tagged enum AiProvider",
                                                       &AI_PROVIDER_KINDS};

}  // namespace

const RecordInfo& json_record(kv_json::Tag<ByokConnection>) {
  return BYOK;
}
const RecordInfo& json_record(kv_json::Tag<LocalConnection>) {
  return LOCAL;
}
const RecordInfo& json_record(kv_json::Tag<BrannoxProvider>) {
  return BRANNOX;
}
const RecordInfo& json_record(kv_json::Tag<CopilotProvider>) {
  return COPILOT;
}
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<AiProvider>) {
  return AI_PROVIDER;
}

}  // namespace brannox_ai::providers
