// Commands answered at once on the main thread: each reads its arguments, takes its
// state, does one short step of work under one lock and answers.

#include "commands/dispatcher.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/sink.hpp"

namespace korvane {

namespace {

struct ByokPreset {
  std::string_view id, label, type, base_url;
  std::string_view wire_api;  // empty: null
  std::string_view model, help;
};

// The own-key service presets. The addresses are this program's settings.
constexpr ByokPreset BYOK_PRESETS[] = {
    {"openai", "OpenAI", "openai", "https://api.openai.com/v1", "responses", "gpt-5.4",
     "An API key from https://platform.openai.com/api-keys."},
    {"azure", "Azure OpenAI", "azure", "https://<resource>.openai.azure.com", "responses",
     "<deployment>",
     "Your Azure OpenAI resource's endpoint and key; the model is your deployment's name."},
    {"foundry", "Microsoft Foundry", "openai", "https://<resource>.openai.azure.com/openai/v1",
     "responses", "<deployment>",
     "A Foundry project's OpenAI-compatible endpoint (\u2026/openai/v1) and key."},
    {"anthropic", "Anthropic", "anthropic", "https://api.anthropic.com", "", "claude-sonnet-4.5",
     "An API key from https://console.anthropic.com/settings/keys."},
    {"custom", "Other OpenAI-compatible service", "openai", "https://<host>/v1", "completions", "",
     "Any service that speaks OpenAI's Chat Completions API (vLLM, LiteLLM, OpenRouter\u2026)."},
};

struct LocalPreset {
  std::string_view server, label, base_url;
};

constexpr LocalPreset LOCAL_PRESETS[] = {
    {"ollama", "Ollama", "http://127.0.0.1:11434/v1"},
    {"lm-studio", "LM Studio", "http://127.0.0.1:1234/v1"},
    {"foundry-local", "Foundry Local", "http://127.0.0.1:5273/v1"},
    {"llama-cpp", "llama.cpp server", "http://127.0.0.1:8080/v1"},
};

std::string make_presets() {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("byok");
  w.begin_array();
  for (const ByokPreset& p : BYOK_PRESETS) {
    w.begin_object();
    w.key("id");
    w.string(p.id);
    w.key("label");
    w.string(p.label);
    w.key("type");
    w.string(p.type);
    w.key("baseUrl");
    w.string(p.base_url);
    w.key("wireApi");
    if (p.wire_api.empty()) {
      w.null();
    } else {
      w.string(p.wire_api);
    }
    w.key("azureApiVersion");
    w.null();
    w.key("model");
    w.string(p.model);
    w.key("help");
    w.string(p.help);
    w.end_object();
  }
  w.end_array();
  w.key("local");
  w.begin_array();
  for (const LocalPreset& p : LOCAL_PRESETS) {
    w.begin_object();
    w.key("server");
    w.string(p.server);
    w.key("label");
    w.string(p.label);
    w.key("baseUrl");
    w.string(p.base_url);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

Outcome ai_presets(Call&) {
  return answer_json_text(ai_presets_json());
}

Outcome cancel_catalog(Call& call) {
  auto operation = call.text("operation");
  if (!operation) return std::unexpected(std::move(operation.error()));
  auto state = call.state<Desktop>("state");
  if (!state) return std::unexpected(std::move(state.error()));
  (*state)->catalog_operations.cancel(*operation);
  return answer_null();
}

}  // namespace

const std::string& ai_presets_json() {
  static const std::string presets = make_presets();
  return presets;
}

void register_immediate_commands(Dispatcher& dispatcher) {
  dispatcher.register_immediate("ai_presets", &ai_presets);
  dispatcher.register_immediate("cancel_catalog", &cancel_catalog);
}

}  // namespace korvane
