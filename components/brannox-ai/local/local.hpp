// Model servers on this computer that speak the OpenAI-compatible protocol: where
// they usually listen, Foundry Local's own report of its address, and the probe
// that asks each one for its models.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/providers/connections.hpp"
#include "kv-json/record.hpp"

namespace kv_process {
class ProcessLauncher;
}

namespace brannox_ai::local {

using providers::LocalServer;
using Millis = std::chrono::milliseconds;

inline constexpr std::string_view LOOPBACK = "127.0.0.1";
inline constexpr Millis PROBE_LIMIT{1'500};
inline constexpr Millis FOUNDRY_STATUS_LIMIT{3'000};

// "Ollama", "LM Studio", "Foundry Local", "llama.cpp server"; none for custom.
std::string_view server_label(LocalServer server);

// The ports of the four kinds, in table order; tests point them elsewhere.
struct LocalPorts {
  std::uint16_t ollama = 11434;
  std::uint16_t lm_studio = 1234;
  std::uint16_t foundry_local = 5273;
  std::uint16_t llama_cpp = 8080;
};

struct Candidate {
  LocalServer server = LocalServer::ollama;
  std::string base_url;
  std::size_t index = 0;
};
std::vector<Candidate> default_candidates(const LocalPorts& ports);

struct DetectedServer {
  LocalServer server = LocalServer::ollama;
  std::string label;
  std::string base_url;  // as probed
  std::vector<std::string> models;
  bool operator==(const DetectedServer&) const = default;
};
// [{"server","label","baseUrl","models"},…]
std::string write_detected_servers(std::span<const DetectedServer> servers);

// The base address Foundry Local's status text names: "http://", the first host and
// port after the first "http://", and "/v1".
std::optional<std::string> foundry_endpoint(std::string_view text);

// A client without any proxy whose connection and request limits are both `limit`;
// answers are read up to 16 MiB.
std::shared_ptr<account::Transport> local_http_client(Millis limit);

// A server's answer to its model list: {"data": [{"id": ...}, ...]}, other keys passed
// over; each record may also come as a one-element array.
struct Listed {
  std::string id;
  bool operator==(const Listed&) const = default;
};
struct List {
  std::vector<Listed> data;
  bool operator==(const List&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Listed>);
const kv_json::RecordInfo& json_record(kv_json::Tag<List>);
// The whole answer text as a `List`, or the reader's error with its line and column.
std::expected<List, std::string> parse_model_list(std::string_view body);

// The model ids the server at the candidate's address lists, or why it listed none.
std::expected<std::vector<std::string>, std::string> probe_local_server(const Candidate& candidate,
                                                                        account::Transport& client);

struct DetectOptions {
  Millis probe_limit = PROBE_LIMIT;
  LocalPorts ports;
  std::string foundry_program = "foundry";
  // The client of the probes; a fresh one without proxy when none is given.
  std::shared_ptr<account::Transport> client;
};
// Every server found, in table order. Never fails.
std::vector<DetectedServer> detect_local_servers(kv_process::ProcessLauncher& launcher,
                                                 const DetectOptions& options);

}  // namespace brannox_ai::local
