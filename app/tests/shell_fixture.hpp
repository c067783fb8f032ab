#pragma once

// An application with its runtime and dispatcher, for tests that call commands in
// process, and a reply that records what it was answered.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/invocation.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"
#include "shell/managed.hpp"

namespace korvane::testing {

struct Answers {
  std::mutex mutex;
  std::vector<Answer> list;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return list.size();
  }
  Answer at(std::size_t i) {
    std::lock_guard lock(mutex);
    return list.at(i);
  }
};

struct ShellFixture {
  explicit ShellFixture(unsigned workers = 2)
      : runtime(RuntimeOptions{.worker_threads = workers, .blocking = {}}),
        app(std::make_shared<App>(build_app_config(), runtime)),
        dispatcher(runtime) {
    manage_startup_states(app->states());
    register_immediate_commands(dispatcher);
  }

  ~ShellFixture() { app->states().clear(); }

  Invocation call(std::string command, std::string body, Payload::Kind kind = Payload::Kind::json) {
    Invocation inv;
    inv.command = command;
    inv.payload.kind = kind;
    inv.payload.body = std::move(body);
    inv.app = app;
    inv.id = dispatcher.next_call_id();
    inv.reply = Reply(std::move(command), inv.id, [answers = answers](Answer a) {
      std::lock_guard lock(answers->mutex);
      answers->list.push_back(std::move(a));
    });
    return inv;
  }

  // Dispatches a JSON command now; its answer comes through the future.
  std::future<Answer> send(std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.command = command;
    inv.payload.kind = Payload::Kind::json;
    inv.payload.body = std::move(body);
    inv.app = app;
    inv.id = dispatcher.next_call_id();
    inv.reply = Reply(std::move(command), inv.id,
                      [promise](Answer a) { promise->set_value(std::move(a)); });
    EXPECT_TRUE(dispatcher.dispatch(inv));
    return answer;
  }
  // The answer; a test failure and an error answer when none comes within the limit, which
  // guards against a hang rather than a slow machine.
  static Answer wait(std::future<Answer>& answer,
                     std::chrono::seconds limit = std::chrono::seconds(180)) {
    if (answer.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return Answer{Answer::Kind::error, "no answer"};
    }
    return answer.get();
  }
  Answer request(std::string command, std::string body) {
    auto answer = send(std::move(command), std::move(body));
    return wait(answer);
  }

  Runtime runtime;
  AppHandle app;
  Dispatcher dispatcher;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

}  // namespace korvane::testing
