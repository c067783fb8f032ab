#pragma once

// The routing command tests' program: the shell in process with the design, preview,
// settings, job and routing commands over a desktop in a temporary folder, projects
// started by a "commit_edit", and the answers read as JSON or as an error's text
// (`keys_of` comes with the shared test helpers).
//
//   testing::RoutingShell f;
//   const std::string id = f.project(testing::example_text());
//   kv_json::Value reply = testing::reply_of(f.call("autoroute", ...));

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "commands/design.hpp"
#include "commands/preview.hpp"
#include "commands/settings.hpp"
#include "copilot_test_support.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "jobs/frame.hpp"
#include "kv-json/parse.hpp"
#include "routing/commands.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {

struct RoutingShell {
  RoutingShell() {
    register_design_commands(shell.dispatcher);
    register_preview_commands(shell.dispatcher);
    register_settings_commands(shell.dispatcher);
    jobs::register_job_commands(shell.dispatcher);
    routing::register_routing_commands(shell.dispatcher);
    std::filesystem::create_directories(dir.path() / "projects");
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings::defaults(), UniqueFd());
    shell.app->states().manage(desktop);
  }

  std::future<Answer> send(std::string command, std::string body) {
    return shell.send(std::move(command), std::move(body));
  }
  static Answer wait(std::future<Answer>& answer) { return ShellFixture::wait(answer); }
  Answer call(std::string command, std::string body) {
    return shell.request(std::move(command), std::move(body));
  }
  // A new project holding the design; its id.
  std::string project(const std::string& design_json) {
    std::string id;
    {
      StoreLock store(*desktop);
      id = store->create_project("Routing").value().id;
    }
    Answer a = call("commit_edit",
                    R"({"id":")" + id + R"(","epoch":0,"label":"start","design":)" + design_json + "}");
    EXPECT_EQ(a.kind, Answer::Kind::json) << a.body.substr(0, 300);
    return id;
  }
  Project read(const std::string& id) {
    StoreLock store(*desktop);
    return store->read_project(id).value();
  }

  ShellFixture shell{4};
  TempDir dir;
  std::shared_ptr<Desktop> desktop;
};

inline kv_json::Value reply_of(const Answer& a) {
  EXPECT_EQ(a.kind, Answer::Kind::json) << a.body.substr(0, 300);
  return kv_json::parse_json_value(a.body).value_or(kv_json::Value());
}

inline std::string error_text(const Answer& a) {
  EXPECT_EQ(a.kind, Answer::Kind::error) << a.body.substr(0, 300);
  return a.body;
}

}  // namespace korvane::testing
