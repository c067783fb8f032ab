#include "brannox-ai/local/local.hpp"

#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"

#include <algorithm>
#include <future>

#include "brannox-ai/account/curl_transport.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::local {

std::string_view server_label(LocalServer server) {
  switch (server) {
    case LocalServer::ollama:
      return "Ollama";
    case LocalServer::lm_studio:
      return "LM Studio";
    case LocalServer::foundry_local:
      return "Foundry Local";
    case LocalServer::llama_cpp:
      return "llama.cpp server";
    case LocalServer::custom:
      break;
  }
  return "";
}

std::vector<Candidate> default_candidates(const LocalPorts& ports) {
  auto at = [](std::uint16_t port) { return "http://" + std::string(LOOPBACK) + ":" + std::to_string(port) + "/v1"; };
  return {
      {LocalServer::ollama, at(ports.ollama), 0},
      {LocalServer::lm_studio, at(ports.lm_studio), 1},
      {LocalServer::foundry_local, at(ports.foundry_local), 2},
      {LocalServer::llama_cpp, at(ports.llama_cpp), 3},
  };
}

std::string write_detected_servers(std::span<const DetectedServer> servers) {
  kv_json::Array list;
  for (const DetectedServer& s : servers) {
    kv_json::Object o;
    o.insert("server", kv_json::Value(providers::LOCAL_SERVER_WORDS[static_cast<std::size_t>(s.server)]));
    o.insert("label", kv_json::Value(s.label));
    o.insert("baseUrl", kv_json::Value(s.base_url));
    kv_json::Array models;
    for (const std::string& m : s.models) models.emplace_back(m);
    o.insert("models", kv_json::Value(std::move(models)));
    list.emplace_back(std::move(o));
  }
  return kv_json::to_compact(kv_json::Value(std::move(list)));
}

std::optional<std::string> foundry_endpoint(std::string_view text) {
  const std::size_t at = text.find("http://");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + 7);
  std::size_t end = 0;
  while (end < rest.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(rest, end);
    if (c.code == '/' || kv_model::is_white_space(c.code)) break;
    end += c.size;
  }
  const std::string_view token = rest.substr(0, end);
  const std::size_t colon = token.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view port = token.substr(colon + 1);
  if (port.starts_with('+')) port.remove_prefix(1);
  if (port.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return "http://" + std::string(token) + "/v1";
}

std::shared_ptr<account::Transport> local_http_client(Millis limit) {
  account::CurlLimits limits;
  limits.no_proxy = true;
  limits.limit_ms = static_cast<long>(limit.count());
  return account::curl_transport(limits);
}

namespace {
const kv_json::FieldInfo LISTED_FIELDS[] = {kv_json::req<&Listed::id>("id")};
const kv_json::RecordInfo LISTED{"struct Listed", LISTED_FIELDS, kv_json::UnknownKeys::Skip};
const kv_json::FieldInfo LIST_FIELDS[] = {kv_json::req<&List::data>("data")};
const kv_json::RecordInfo LIST{"struct List", LIST_FIELDS, kv_json::UnknownKeys::Skip};
}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Listed>) { return LISTED; }
const kv_json::RecordInfo& json_record(kv_json::Tag<List>) { return LIST; }

std::expected<List, std::string> parse_model_list(std::string_view body) {
  auto read = kv_json::from_text<List>(body);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

std::expected<std::vector<std::string>, std::string> probe_local_server(const Candidate& candidate,
                                                                        account::Transport& client) {
  std::string_view base = kv_model::trim_white_space(candidate.base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  account::HttpRequest request;
  request.method = "GET";
  request.url = std::string(base) + "/models";
  auto answer = client.send(request);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) return std::unexpected("HTTP " + std::to_string(answer->status));
  if (answer->over_cap) return std::unexpected(std::string(account::TOO_LARGE));
  auto list = parse_model_list(answer->body);
  if (!list) return std::unexpected("not a model list: " + list.error());
  std::vector<std::string> ids;
  ids.reserve(list->data.size());
  for (Listed& entry : list->data) ids.push_back(std::move(entry.id));
  return ids;
}

std::vector<DetectedServer> detect_local_servers(kv_process::ProcessLauncher& launcher,
                                                 const DetectOptions& options) {
  std::vector<Candidate> candidates = default_candidates(options.ports);
  kv_process::ProcessSpec launch;
  launch.program = options.foundry_program;
  launch.args = {"service", "status"};
  kv_process::RunOptions run;
  run.time_limit = std::max(options.probe_limit, FOUNDRY_STATUS_LIMIT);
  run.output_limit = std::size_t{1} << 20;
  if (auto ran = kv_process::run_process(launcher, launch, run); ran && ran->finished.end == kv_process::RunEnd::exited) {
    const std::string text = kv_model::lossy_utf8(ran->out) + "\n" + kv_model::lossy_utf8(ran->err);
    if (auto address = foundry_endpoint(text)) candidates[2].base_url = *address;
  }
  std::shared_ptr<account::Transport> client = options.client ? options.client : local_http_client(options.probe_limit);
  std::vector<std::future<std::expected<std::vector<std::string>, std::string>>> probes;
  for (const Candidate& c : candidates) {
    probes.push_back(std::async(std::launch::async, [client, c] { return probe_local_server(c, *client); }));
  }
  std::vector<DetectedServer> found;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto models = probes[i].get();
    if (!models) continue;
    found.push_back({candidates[i].server, std::string(server_label(candidates[i].server)), candidates[i].base_url,
                     std::move(*models)});
  }
  return found;
}

}  // namespace brannox_ai::local
