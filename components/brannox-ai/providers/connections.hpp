// The assistant back-end setting and its connections, as the settings file keeps
// them: the engine reads them to build a session's provider part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kv-json/tagged.hpp"

namespace brannox_ai::providers {

enum class LocalServer : std::uint8_t { ollama, lm_studio, foundry_local, llama_cpp, custom };

inline constexpr std::string_view LOCAL_SERVER_WORDS[] = {"ollama", "lm-studio", "foundry-local",
                                                          "llama-cpp", "custom"};
inline constexpr kv_json::EnumInfo LOCAL_SERVER{LOCAL_SERVER_WORDS};
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<LocalServer>) {
  return LOCAL_SERVER;
}

inline constexpr std::string_view DEFAULT_TIER = "balanced";

// An own-key connection to an OpenAI-compatible, Azure or Anthropic service. Its key
// lives in the key store, never here.
struct ByokConnection {
  std::string name;
  std::optional<std::string> preset;
  std::string type = "openai";
  std::string base_url;
  std::optional<std::string> wire_api;
  std::string model;
  std::optional<std::string> model_id;
  std::optional<std::string> azure_api_version;
  std::optional<std::string> effort;
  std::optional<bool> vision;
  std::optional<std::uint64_t> max_prompt_tokens;
  std::optional<std::uint64_t> max_output_tokens;
  friend bool operator==(const ByokConnection&, const ByokConnection&) = default;
};

struct LocalConnection {
  LocalServer server = LocalServer::ollama;
  std::string base_url;
  std::string model;
  std::optional<std::string> wire_api;
  std::optional<bool> vision;
  std::optional<std::uint64_t> max_prompt_tokens;
  std::optional<std::uint64_t> max_output_tokens;
  friend bool operator==(const LocalConnection&, const LocalConnection&) = default;
};

// The maker's hosted AI service.
struct BrannoxProvider {
  std::string tier{DEFAULT_TIER};
  friend bool operator==(const BrannoxProvider&, const BrannoxProvider&) = default;
};

// The AI coding agent.
struct CopilotProvider {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  friend bool operator==(const CopilotProvider&, const CopilotProvider&) = default;
};

// The assistant back end in use, written as one object whose "kind" names the member.
using AiProvider = std::variant<BrannoxProvider, CopilotProvider, ByokConnection, LocalConnection>;

// Record tables, shared by the settings file and the settings commands' readers.
const kv_json::RecordInfo& json_record(kv_json::Tag<ByokConnection>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LocalConnection>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BrannoxProvider>);
const kv_json::RecordInfo& json_record(kv_json::Tag<CopilotProvider>);
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<AiProvider>);

}  // namespace brannox_ai::providers
