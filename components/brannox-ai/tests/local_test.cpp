#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "brannox-ai/local/local.hpp"
#include "fake_agent.hpp"
#include "kv-process/process.hpp"
#include "loopback_server.hpp"

namespace brannox_ai::local {
namespace {

using brannox_ai::testing::LoopbackServer;
using brannox_ai::testing::Route;
using namespace std::chrono_literals;

using brannox_ai::testing::launcher;

using kv_test::closed_port;

struct Folder {
  std::filesystem::path path;
  Folder() {
    char pattern[] = "/tmp/brannox-local-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // An executable shell script.
  std::string script(const std::string& name, const std::string& body) const {
    const auto file = path / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
    return file.string();
  }
};

TEST(LocalServers, FoundryEndpointTable) {
  struct Row {
    std::string_view text;
    std::optional<std::string> base;
  };
  const Row rows[] = {
      {"running at http://host:5273/x", "http://host:5273/v1"},
      {"running at http://host:5273", "http://host:5273/v1"},
      {"running at http://host:5273\nnext", "http://host:5273/v1"},
      {"running at http://host:5273 ok", "http://host:5273/v1"},
      {"running at http://host:5273\u00a0ok", "http://host:5273/v1"},
      {"running at http://host:5273\u3000ok", "http://host:5273/v1"},
      {"http://host/x", std::nullopt},
      {"http://:5273/x", std::nullopt},
      {"http://host:/x", std::nullopt},
      {"http://host:65536/x", std::nullopt},
      {"http://host:65535/x", "http://host:65535/v1"},
      {"http://host:+80/x", "http://host:+80/v1"},
      {"http://host:+/x", std::nullopt},
      {"http://host:-80/x", std::nullopt},
      {"http://host:0080/x", "http://host:0080/v1"},
      {"http://[::1]:5273/x", "http://[::1]:5273/v1"},
      {"https://host:5273/", std::nullopt},
      {"HTTP://host:5273/", std::nullopt},
      {"http://host/ then http://host:5273/", std::nullopt},
      {"ends with http://", std::nullopt},
      {"http://h\xff:1/", "http://h\xff:1/v1"},
  };
  for (const Row& row : rows) EXPECT_EQ(foundry_endpoint(row.text), row.base) << row.text;
}

TEST(LocalServers, ProbesComeBackInTableOrder) {
  LoopbackServer ollama, foundry, llama;
  // The first listed answers last: the order is the table's, not the finishing one.
  ollama.route("GET", "/v1/models", Route{200, R"({"object":"list","data":[{"id":"qwen"},{"id":"llama3","x":1}]})", 400});
  foundry.route("GET", "/v1/models", Route{200, R"({"data":[]})"});
  llama.route("GET", "/v1/models", Route{200, R"({"data":[{"id":"gguf"}]})"});
  Folder folder;
  DetectOptions options;
  options.ports = {static_cast<std::uint16_t>(ollama.port()), closed_port(), 1, static_cast<std::uint16_t>(llama.port())};
  // Foundry Local reports its address on the error stream.
  options.foundry_program =
      folder.script("foundry", "echo 'Service is Started' ; echo \"on http://127.0.0.1:" + std::to_string(foundry.port()) +
                                   "/openai/status\" >&2");
  const auto found = detect_local_servers(launcher(), options);
  EXPECT_EQ(write_detected_servers(found),
            R"([{"server":"ollama","label":"Ollama","baseUrl":")" + ollama.base() +
                R"(/v1","models":["qwen","llama3"]},)"
                R"({"server":"foundry-local","label":"Foundry Local","baseUrl":")" + foundry.base() +
                R"(/v1","models":[]},)"
                R"({"server":"llama-cpp","label":"llama.cpp server","baseUrl":")" + llama.base() +
                R"(/v1","models":["gguf"]}])");
  // No header of ours reaches the server.
  const auto seen = ollama.seen();
  ASSERT_EQ(seen.size(), 1u);
  for (const auto& [name, value] : seen[0].headers) {
    EXPECT_EQ(name.find("Brannox"), std::string::npos) << name;
  }
}

TEST(LocalServers, BadAnswersAreLeftOut) {
  struct Row {
    Route route;
    bool listed;
  };
  const Row rows[] = {
      {Route{404, R"({"data":[]})"}, false},
      {Route{200, R"({"models":[]})"}, false},
      {Route{200, R"({"data":[{"id":7}]})"}, false},
      {Route{200, "not json"}, false},
      {Route{200, R"({"data":[]})", 2'500}, false},  // slower than the probe limit
      {Route{200, R"({"data":[{"name":"x","id":"m"}]})"}, true},
  };
  for (const Row& row : rows) {
    LoopbackServer server;
    server.route("GET", "/v1/models", row.route);
    DetectOptions options;
    options.ports = {static_cast<std::uint16_t>(server.port()), 1, 1, 1};
    options.foundry_program = "/nonexistent/foundry";
    EXPECT_EQ(detect_local_servers(launcher(), options).size(), row.listed ? 1u : 0u) << row.route.body;
  }
}

TEST(LocalServers, FoundryDefaultsWhenItSaysNothingHangsOrIsMissing) {
  LoopbackServer foundry;
  foundry.route("GET", "/v1/models", Route{200, R"({"data":[{"id":"phi"}]})"});
  Folder folder;
  const std::string silent = folder.script("silent", "echo 'no address here'; exit 3");
  const std::string portless = folder.script("portless", "echo 'at http://127.0.0.1/x'");
  const std::string hangs = folder.script("hangs", "exec sleep 30");
  for (const std::string& program : {silent, portless, std::string("/nonexistent/foundry"), hangs}) {
    DetectOptions options;
    options.ports = {1, 1, static_cast<std::uint16_t>(foundry.port()), 1};
    options.foundry_program = program;
    const auto begin = std::chrono::steady_clock::now();
    const auto found = detect_local_servers(launcher(), options);
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(found.size(), 1u) << program;
    EXPECT_EQ(found[0].base_url, foundry.base() + "/v1");
    if (program == hangs) {
      EXPECT_GE(took, 3s);
      EXPECT_LT(took, 6s);
    }
  }
}

TEST(LocalServers, AnIndependentServerAnswersTheProbe) {
  Folder folder;
  std::filesystem::create_directories(folder.path / "v1");
  std::ofstream(folder.path / "v1" / "models") << R"({"data":[{"id":"tiny"}]})";
  const std::uint16_t port = closed_port();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
             "--directory", folder.path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto client = local_http_client(PROBE_LIMIT);
  const Candidate candidate{LocalServer::llama_cpp, " http://127.0.0.1:" + std::to_string(port) + "/v1// ", 3};
  std::expected<std::vector<std::string>, std::string> models = std::unexpected("not tried");
  for (int i = 0; i < 100 && !models; ++i) {
    models = probe_local_server(candidate, *client);
    if (!models) std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(*models, std::vector<std::string>{"tiny"});
}

}  // namespace
}  // namespace brannox_ai::local

namespace brannox_ai::local {
namespace {

TEST(LocalModelList, ReadsTheServersAnswer) {
  using Ids = std::optional<std::vector<std::string>>;
  const std::pair<std::string_view, Ids> rows[] = {
      {R"({"object": "list", "data": [{"id": "a", "object": "model"}, {"id": "b"}]})", Ids({"a", "b"})},
      {R"({"data": []})", Ids(std::vector<std::string>{})},
      {R"([[["a"]]])", Ids({"a"})},
      {"{\"data\": [{\"id\": \"a\"}]}\n", Ids({"a"})},
      {R"({"models": [{"name": "a"}]})", std::nullopt},
      {R"({"data": [{"name": "a"}]})", std::nullopt},
      {R"({"data": [{"id": 7}]})", std::nullopt},
      {R"({"data": [], "data": []})", std::nullopt},
      {R"({"data": [{"id": "a", "id": "b"}]})", std::nullopt},
      {R"([])", std::nullopt},
      {R"([[], []])", std::nullopt},
      {R"("data")", std::nullopt},
      {R"({"data": []} {"data": []})", std::nullopt},
  };
  for (const auto& [text, want] : rows) {
    auto got = parse_model_list(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text << (got ? "" : " " + got.error());
    if (!got) continue;
    std::vector<std::string> ids;
    for (const Listed& l : got->data) ids.push_back(l.id);
    EXPECT_EQ(ids, *want) << text;
  }
  EXPECT_NE(parse_model_list(R"({"data": [{"name": "a"}]})").error().find("missing field `id`"), std::string::npos)
      << parse_model_list(R"({"data": [{"name": "a"}]})").error();
}

}  // namespace
}  // namespace brannox_ai::local
