#include "brannox-ai/providers/setup.hpp"

#include "brannox-ai/account/errors.hpp"

namespace brannox_ai::providers {
namespace {

using account::trim_blanks;

bool slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void put_text(kv_json::Object& o, std::string_view key, const std::optional<std::string>& text) {
  if (text) o.insert(key, kv_json::Value(*text));
}

kv_json::Value header_map(const std::map<std::string, std::string>& headers) {
  kv_json::Object o;
  for (const auto& [name, value] : headers) o.insert(name, kv_json::Value(value));
  return kv_json::Value(std::move(o));
}

}  // namespace

kv_json::Value provider_entry_json(const ProviderEntry& e) {
  kv_json::Object o;
  o.insert("name", kv_json::Value(e.name));
  o.insert("type", kv_json::Value(e.type));
  put_text(o, "wireApi", e.wire_api);
  put_text(o, "modelProvider", e.model_provider);
  o.insert("baseUrl", kv_json::Value(e.base_url));
  put_text(o, "apiKey", e.api_key);
  if (e.azure_api_version) {
    kv_json::Object azure;
    azure.insert("apiVersion", kv_json::Value(*e.azure_api_version));
    o.insert("azure", kv_json::Value(std::move(azure)));
  }
  if (e.headers) o.insert("headers", header_map(*e.headers));
  if (e.token_request) o.insert("bearerTokenRequest", kv_json::Value(true));
  return kv_json::Value(std::move(o));
}

kv_json::Value model_entry_json(const ModelEntry& m) {
  kv_json::Object o;
  o.insert("id", kv_json::Value(m.id));
  o.insert("provider", kv_json::Value(m.provider));
  o.insert("wireModel", kv_json::Value(m.wire_model));
  put_text(o, "modelId", m.model_id);
  put_text(o, "name", m.name);
  if (m.max_prompt_tokens) o.insert("maxPromptTokens", kv_json::Value(*m.max_prompt_tokens));
  if (m.max_output_tokens) o.insert("maxOutputTokens", kv_json::Value(*m.max_output_tokens));
  kv_json::Object supports;
  supports.insert("toolCalls", kv_json::Value(true));
  supports.insert("vision", kv_json::Value(m.vision));
  kv_json::Object caps;
  caps.insert("supports", kv_json::Value(std::move(supports)));
  o.insert("capabilities", kv_json::Value(std::move(caps)));
  return kv_json::Value(std::move(o));
}

std::string byok_provider_name(std::string_view name) {
  const std::string_view trimmed = trim_blanks(name);
  if (trimmed.empty() || trimmed.size() > 64) return "byok";
  for (char c : trimmed) {
    if (!name_char(c)) return "byok";
  }
  return std::string(trimmed);
}

std::string slug_model_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(slug_char(static_cast<char>(c)) ? static_cast<char>(c) : '-');
      ++i;
      continue;
    }
    // One "-" for each character beyond ASCII: skip its continuation bytes.
    out.push_back('-');
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string model_slug(std::string_view text) {
  std::string slug = slug_model_chars(trim_blanks(text));
  if (slug.find_first_not_of('-') == std::string::npos) return "model";
  return slug;
}

bool is_auto_model(std::string_view text) {
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "auto"[i]) return false;
  }
  return true;
}

std::optional<ReasoningEffort> parse_effort(std::string_view text) {
  static constexpr std::string_view WORDS[] = {"none", "low", "medium", "high", "xhigh", "max"};
  for (std::size_t i = 0; i < 6; ++i) {
    if (WORDS[i] == text) return static_cast<ReasoningEffort>(i);
  }
  return std::nullopt;
}

std::optional<std::string> local_model_provider(LocalServer server) {
  switch (server) {
    case LocalServer::ollama:
      return "ollama";
    case LocalServer::lm_studio:
      return "lm_studio";
    case LocalServer::foundry_local:
      return "foundry_local";
    case LocalServer::llama_cpp:
      return "llama_cpp";
    case LocalServer::custom:
      break;
  }
  return std::nullopt;
}

ProviderSetup copilot_setup(const CopilotProvider& choice, std::span<const models::ModelChoice> list) {
  const models::ResolvedModel resolved = models::resolve_model_and_effort(choice.model, choice.effort, list);
  ProviderSetup s;
  s.model = resolved.model;
  s.effort = resolved.effort;
  s.vision = resolved.vision;
  s.kind = ProviderKind::Copilot;
  return s;
}

ProviderSetup brannox_setup(const account::AccountClient& client, const account::Tier& tier, TokenSource token) {
  ProviderEntry p;
  p.name = "brannox";
  p.type = "openai";
  p.wire_api = "responses";
  p.base_url = client.config().api_url + "/v1";
  p.token_request = true;
  std::map<std::string, std::string> headers;
  for (const account::HttpHeader& h : client.service_headers()) headers[h.name] = h.value;
  p.headers = std::move(headers);
  ModelEntry m;
  m.id = tier.id;
  m.wire_model = tier.id;
  m.provider = "brannox";
  m.model_id = tier.model;
  m.name = tier.name;
  m.max_prompt_tokens = static_cast<std::uint64_t>(std::max<std::int64_t>(tier.max_prompt_tokens, 0));
  m.max_output_tokens = static_cast<std::uint64_t>(std::max<std::int64_t>(tier.max_output_tokens, 0));
  m.vision = tier.vision;
  ProviderSetup s;
  s.model = "brannox/" + tier.id;
  s.providers.push_back(std::move(p));
  s.models.push_back(std::move(m));
  if (!tier.reasoning_effort.empty()) s.effort = tier.reasoning_effort;
  s.vision = tier.vision;
  s.web_address = client.config().api_url;
  s.kind = ProviderKind::Brannox;
  s.token = std::move(token);
  return s;
}

ProviderSetup byok_setup(const ByokConnection& c, const std::optional<std::string>& api_key) {
  const std::string provider = byok_provider_name(c.name);
  const std::string slug = model_slug(c.model);
  ProviderEntry p;
  p.name = provider;
  p.base_url = std::string(trim_blanks(c.base_url));
  p.type = c.type;
  p.wire_api = c.wire_api;
  if (api_key) {
    const std::string_view key = trim_blanks(*api_key);
    if (!key.empty()) p.api_key = std::string(key);
  }
  p.azure_api_version = c.azure_api_version;
  ModelEntry m;
  m.id = slug;
  m.provider = provider;
  m.wire_model = std::string(trim_blanks(c.model));
  m.model_id = c.model_id;
  m.max_prompt_tokens = c.max_prompt_tokens;
  m.max_output_tokens = c.max_output_tokens;
  m.vision = c.vision.value_or(true);
  ProviderSetup s;
  s.model = provider + "/" + slug;
  s.vision = m.vision;
  s.providers.push_back(std::move(p));
  s.models.push_back(std::move(m));
  s.effort = c.effort;
  s.kind = ProviderKind::Byok;
  return s;
}

ProviderSetup local_setup(const LocalConnection& c) {
  const std::string slug = model_slug(c.model);
  ProviderEntry p;
  p.name = "local";
  p.type = "openai";
  p.base_url = std::string(trim_blanks(c.base_url));
  p.wire_api = c.wire_api;
  p.model_provider = local_model_provider(c.server);
  ModelEntry m;
  m.id = slug;
  m.provider = "local";
  m.wire_model = std::string(trim_blanks(c.model));
  m.max_prompt_tokens = c.max_prompt_tokens;
  m.max_output_tokens = c.max_output_tokens;
  m.vision = c.vision.value_or(false);
  ProviderSetup s;
  s.model = "local/" + slug;
  s.vision = m.vision;
  s.providers.push_back(std::move(p));
  s.models.push_back(std::move(m));
  s.kind = ProviderKind::Local;
  return s;
}

ProviderSetup add_turn_header(ProviderSetup setup, std::string_view turn_id) {
  const std::string name(TURN_HEADER);
  setup.headers[name] = std::string(turn_id);
  for (ProviderEntry& p : setup.providers) {
    if (!p.headers) p.headers.emplace();
    (*p.headers)[name] = std::string(turn_id);
  }
  return setup;
}

}  // namespace brannox_ai::providers
