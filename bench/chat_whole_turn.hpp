// A whole chat turn in process: the "chat" command on the local-model back end, played by
// the stand-in agent with one warm runtime for every turn. Each turn reads the design,
// builds it with one more resistor and replies, so it commits one revision. Turns are
// dispatched in process, or sent as the window sends them, over the loopback server.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "brannox-ai/engine/engine.hpp"
#include "commands/design.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invocation.hpp"
#include "copilot/chat_run.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-json/sink.hpp"
#include "kv-process/process.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"
#include "shell/managed.hpp"
#include "shell/server.hpp"
#ifdef CHAT_BENCH_LOOPBACK
#include "http_client.hpp"
#endif

extern char** environ;

namespace chat_bench {

using namespace korvane;

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string example_text() {
  return read_text(std::filesystem::path(KV_SOURCE_DIR) / "app" / "examples" / "led-board.json");
}

// The change of turn n: one more resistor.
inline std::string change_of(std::size_t n) {
  return R"({"parts":[{"id":"rb)" + std::to_string(n) + R"(","part":"resistor","value":"10k","package":"0603"}]})";
}

class WholeTurns {
 public:
  // Scripts `turns` turns for one agent run.
  explicit WholeTurns(std::size_t turns, bool loopback = false)
      : runtime_(RuntimeOptions{.worker_threads = 4, .blocking = {}}),
        app_(std::make_shared<App>(build_app_config(), runtime_)),
        dispatcher_(runtime_) {
    char pattern[] = "/tmp/korvane-chat-bench-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir_ / "data" / "projects");
    std::filesystem::create_directories(dir_ / "data" / "agent-work");
    manage_startup_states(app_->states());
    register_design_commands(dispatcher_);
    register_chat_commands(dispatcher_);
    Settings settings = Settings::defaults();
    settings.ai = LocalConnection{.base_url = "http://127.0.0.1:11434/v1", .model = "m"};
    desktop_ = std::make_shared<Desktop>(app_, dir_ / "data", std::move(settings), UniqueFd());
    brannox_ai::engine::EngineLimits limits;
    limits.progress_throttle = std::chrono::milliseconds(0);
    desktop_->engine = std::make_shared<brannox_ai::engine::Engine>(brannox_ai::engine::EngineConfig{},
                                                                     launcher_, limits);
    app_->states().manage(desktop_);
    {
      StoreLock store(*desktop_);
      id_ = store->create_project("Bench").value().id;
      session_ = store->read_project(id_).value().session_id;
    }
    request("commit_edit", R"({"id":")" + id_ + R"(","epoch":0,"label":"start","design":)" + example_text() + "}");

    std::string steps;
    for (std::size_t n = 0; n < turns; ++n) {
      if (n) steps += ",";
      steps += R"({"expect":"mcp.discover","result":{"servers":[]}},{"expect":")" +
               std::string(n ? "session.resume" : "session.create") +
               R"(","result":{}},{"expect":"session.options.update","result":{}},)"
               R"({"expect":"session.send","result":{}},)" +
               tool("a" + std::to_string(n), "get_design", "{}") + "," +
               tool("b" + std::to_string(n), "build_design", R"({"changes":)" + change_of(n) + "}") + "," +
               event("assistant.message", R"({"content":"Added."})") + "," + event("session.idle", "{}") +
               R"(,{"expect":"session.detach","result":{}})";
    }
    std::ofstream(dir_ / "script.json") << "{\"steps\":[" << steps << "]}";
    ::setenv("FAKE_AGENT_SCRIPT", (dir_ / "script.json").c_str(), 1);
    ::setenv("FAKE_AGENT_LOG", dir_.c_str(), 1);
    ::setenv("KORVANE_AGENT", FAKE_AGENT_PATH, 1);
#ifdef CHAT_BENCH_LOOPBACK
    if (loopback) {
      auto bound = Server::bind(dispatcher_, app_);
      if (bound) {
        server_ = std::move(*bound);
        server_->start();
        loop_ = std::thread([this] { server_->run(); });
        client_ = std::make_unique<testing::HttpClient>(server_->port());
      }
    }
#else
    (void)loopback;
#endif
  }
  ~WholeTurns() {
#ifdef CHAT_BENCH_LOOPBACK
    client_.reset();
    if (server_) server_->stop();
    if (loop_.joinable()) loop_.join();
#endif
    desktop_->engine->stop_runtime();
    app_->states().clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // One turn; false when it did not commit.
  bool turn() {
    std::uint64_t epoch = 0;
    {
      StoreLock store(*desktop_);
      epoch = store->read_project(id_).value().epoch;
    }
    const std::string body = R"({"id":")" + id_ + R"(","epoch":)" + std::to_string(epoch) +
                             R"(,"prompt":"Add a pull-up","images":[]})";
#ifdef CHAT_BENCH_LOOPBACK
    if (client_) {
      return client_->request("/invoke/chat", body,
                              testing::call_headers(server_->port(), server_->token()))
                 .status == 200;
    }
#endif
    const Answer a = request("chat", body);
    return a.kind == Answer::Kind::json;
  }
  bool mismatched() const { return read_text(dir_ / "received.jsonl").find("mismatch") != std::string::npos; }

 private:
  Answer request(std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.command = command;
    inv.payload.kind = Payload::Kind::json;
    inv.payload.body = std::move(body);
    inv.app = app_;
    inv.id = dispatcher_.next_call_id();
    inv.reply = Reply(std::move(command), inv.id, [promise](Answer a) { promise->set_value(std::move(a)); });
    if (!dispatcher_.dispatch(inv)) return Answer{Answer::Kind::error, "not dispatched"};
    return answer.get();
  }
  std::string event(const std::string& type, const std::string& data) const {
    return R"({"event":{"sessionId":")" + session_ + R"(","type":")" + type + R"(","data":)" + data + "}}";
  }
  std::string tool(const std::string& call_id, const std::string& name, const std::string& arguments) const {
    return R"({"request":"tool.call","params":{"sessionId":")" + session_ + R"(","toolCallId":")" + call_id +
           R"(","toolName":")" + name + R"(","arguments":)" + arguments + "}}";
  }

  kv_process::ProcessLauncher launcher_;
  Runtime runtime_;
  AppHandle app_;
  Dispatcher dispatcher_;
  std::filesystem::path dir_;
  std::shared_ptr<Desktop> desktop_;
  std::string id_;
  std::string session_;
#ifdef CHAT_BENCH_LOOPBACK
  std::unique_ptr<Server> server_;
  std::thread loop_;
  std::unique_ptr<testing::HttpClient> client_;
#endif
};

// `turns` timed turns after a first one that starts the runtime and fills the caches.
inline void time_turns(benchmark::State& state, std::size_t turns, bool loopback = false) {
  WholeTurns whole(turns + 1, loopback);
  if (!whole.turn()) {
    state.SkipWithError("the first turn did not commit");
    return;
  }
  for (auto _ : state) {
    if (!whole.turn()) {
      state.SkipWithError("a turn did not commit");
      return;
    }
  }
  if (whole.mismatched()) state.SkipWithError("the agent's script went out of step");
}

}  // namespace chat_bench
