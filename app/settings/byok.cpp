#include "settings/byok.hpp"

#include <string.h>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"

namespace korvane {

std::expected<std::string, std::string> check_api_key(std::string_view key) {
  const std::string_view trimmed = kv_model::trim_white_space(key);
  bool ok = trimmed.size() <= 2000;
  std::size_t i = 0;
  while (ok && i < trimmed.size()) {
    const auto c = kv_model::decode_utf8(trimmed, i);
    ok = !(c.code < 0x20 || (c.code >= 0x7f && c.code <= 0x9f));
    i += c.size;
  }
  if (!ok) {
    return std::unexpected(std::string(
        "That doesn't look like an API key: it's one line of at most 2,000 characters."));
  }
  return std::string(trimmed);
}

std::expected<void, std::string> write_byok_api_key(const CredentialStore& store,
                                                    std::string_view name, std::string_view key) {
  kv_json::Object secret;
  secret.insert("apiKey", kv_json::Value(std::string(kv_model::trim_white_space(key))));
  kv_json::Value value(std::move(secret));
  auto written = store.write(byok_credential_target(name), kv_model::trim_white_space(name), value);
  wipe(value.object().value_at(0).string());
  return written;
}

namespace {

// The key a stored secret holds: a text itself, or the first text of "apiKey",
// "api_key" and "key"; empty when there is none.
std::string key_of(const kv_json::Value& value) {
  if (value.is_string()) return std::string(kv_model::trim_white_space(value.string()));
  if (!value.is_object()) return {};
  for (const char* field : {"apiKey", "api_key", "key"}) {
    if (const auto* text = value.find(field); text != nullptr && text->is_string()) {
      return std::string(kv_model::trim_white_space(text->string()));
    }
  }
  return {};
}

// The parsed copy holds the key too.
void wipe_texts(kv_json::Value& value) {
  if (value.is_string()) {
    wipe(value.string());
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < value.object().size(); ++i) wipe_texts(value.object().value_at(i));
  } else if (value.is_array()) {
    for (kv_json::Value& item : value.array()) wipe_texts(item);
  }
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_byok_api_key(
    const CredentialStore& store, std::string_view name) {
  auto value = store.read(byok_credential_target(name));
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::string>{};
  std::string key = key_of(**value);
  wipe_texts(**value);
  if (key.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(key)};
}

std::expected<void, std::string> delete_credential(const CredentialStore& store,
                                                   std::string_view target) {
  return store.remove(target);
}

std::string connection_test_json(const ConnectionTest& test) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("ok");
  w.boolean(test.ok);
  w.key("message");
  w.string(test.message);
  w.end_object();
  return out;
}

kv_http::Request byok_test_request(const ByokConnection& c, const std::optional<std::string>& key) {
  std::string base = c.base_url;
  while (base.ends_with('/')) base.pop_back();
  kv_http::Request r;
  r.timeout_seconds = 15;
  r.body_cap = TEST_ANSWER_CAP;
  if (c.type == "azure") {
    r.url = c.azure_api_version ? base + "/openai/models?api-version=" + *c.azure_api_version
                                : base + "/openai/v1/models";
    if (key) r.headers.push_back({"api-key", *key});
  } else if (c.type == "anthropic") {
    r.url = base + "/v1/models";
    r.headers.push_back({"anthropic-version", "2023-06-01"});
    if (key) r.headers.push_back({"x-api-key", *key});
  } else {
    r.url = base + "/models";
    if (key) {
      // Built in place: a concatenation would leave a freed copy of the key behind.
      std::string value;
      value.reserve(7 + key->size());
      value += "Bearer ";
      value += *key;
      r.headers.push_back({"Authorization", std::move(value)});
    }
  }
  return r;
}

std::vector<std::string> listed_model_ids(const kv_json::Value& answer) {
  std::vector<std::string> ids;
  if (const auto* data = answer.find("data"); data != nullptr && data->is_array()) {
    for (const auto& entry : data->array()) {
      if (const auto* id = entry.find("id"); id != nullptr && id->is_string()) {
        ids.push_back(id->string());
      }
    }
  }
  return ids;
}

ConnectionTest judge_answer(const ByokConnection& c, long status, std::string_view body) {
  if (status == 401 || status == 403) {
    return {false, "The service didn't accept the API key (HTTP " + std::to_string(status) +
                       "). Check the key and the address."};
  }
  if (status == 404) {
    return {false, "The service answered, but not at this address (HTTP 404). Check the address."};
  }
  if (status < 200 || status > 299) {
    return {false, "The service answered with an error (HTTP " + std::to_string(status) + ")."};
  }
  std::vector<std::string> ids;
  if (auto value = kv_json::parse_json_value(body)) ids = listed_model_ids(*value);
  if (c.type == "azure" || ids.empty()) return {true, "The service accepted the connection."};
  for (const std::string& id : ids) {
    if (id == c.model)
      return {true, "The service accepted the connection, and offers `" + c.model + "`."};
  }
  return {true, "The service accepted the connection, but doesn't list `" + c.model +
                    "`: check the model's name."};
}

ConnectionTest run_connection_test(const ByokConnection& connection,
                                   std::optional<std::string> key) {
  kv_http::Request request = byok_test_request(connection, key);
  if (key) wipe(*key);
  auto answer = kv_http::get(std::move(request));
  if (!answer) {
    if (answer.error().kind == kv_http::Failure::Kind::refused) {
      return {false, answer.error().message};
    }
    if (answer.error().kind == kv_http::Failure::Kind::setup) {
      return {false, "The HTTP client couldn't be set up."};
    }
    return {false, "Korvane couldn't reach the service: " + answer.error().message};
  }
  // An answer whose body was too long to read still has its status; its body counts as
  // empty, as a body that cannot be read does.
  return judge_answer(connection, answer->status, answer->body);
}

}  // namespace korvane
