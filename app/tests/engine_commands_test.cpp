// The assistant engine's command in process, against loopback servers only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../components/brannox-ai/tests/loopback_server.hpp"
#include "ai/engine_commands.hpp"
#include "shell_fixture.hpp"

namespace korvane {
namespace {

TEST(EngineCommands, DetectLocalModelsAnswersTheServersFound) {
  testing::ShellFixture shell;
  ai::register_engine_commands(shell.dispatcher);
  brannox_ai::testing::LoopbackServer lm_studio;
  lm_studio.route("GET", "/v1/models", brannox_ai::testing::Route{200, R"({"data":[{"id":"qwen"}]})"});
  auto detection = std::make_shared<ai::LocalDetection>();
  detection->options.ports = {1, static_cast<std::uint16_t>(lm_studio.port()), 1, 1};
  detection->options.foundry_program = "/nonexistent/foundry";
  shell.app->states().manage(detection);
  const std::size_t before = shell.answers->count();
  auto inv = shell.call("detect_local_models", "{}");
  ASSERT_TRUE(shell.dispatcher.dispatch(inv));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shell.answers->count() == before && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(shell.answers->count(), before);
  EXPECT_EQ(shell.answers->at(before).body,
            R"([{"server":"lm-studio","label":"LM Studio","baseUrl":")" + lm_studio.base() + R"(/v1","models":["qwen"]}])");
}

}  // namespace
}  // namespace korvane
