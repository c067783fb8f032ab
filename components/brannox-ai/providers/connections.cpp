#include "brannox-ai/providers/connections.hpp"

#include "kv-json/record_io.hpp"

namespace brannox_ai::providers {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::UnknownKeys;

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
    opt<&ByokConnection::max_prompt_tokens>("maxPromptTokens"),
    opt<&ByokConnection::max_output_tokens>("maxOutputTokens"),
};
const RecordInfo BYOK{"struct ByokConnection", BYOK_FIELDS, UnknownKeys::Skip};

const FieldInfo LOCAL_FIELDS[] = {
    req<&LocalConnection::server>("server"),
    req<&LocalConnection::base_url>("baseUrl"),
    req<&LocalConnection::model>("model"),
    opt<&LocalConnection::wire_api>("wireApi"),
    opt<&LocalConnection::vision>("vision"),
    opt<&LocalConnection::max_prompt_tokens>("maxPromptTokens"),
    opt<&LocalConnection::max_output_tokens>("maxOutputTokens"),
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
