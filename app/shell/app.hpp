#pragma once

// The application handle: what the shell gives the setup hook, the commands and
// background work to reach its managed state, its configuration and the front end.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "shell/config.hpp"
#include "shell/state.hpp"

namespace korvane {

class Runtime;

// Delivers events to the connected page; false when the event was dropped.
using EventSink = std::function<bool(std::string_view event, std::string_view payload_json)>;

class App {
 public:
  App(AppConfig config, Runtime& runtime) : config_(std::move(config)), runtime_(runtime) {}

  StateRegistry& states() { return states_; }
  const AppConfig& config() const { return config_; }
  Runtime& runtime() { return runtime_; }
  // The launcher for child processes (the opener, later the PDF reader child).
  ProcessLauncher& launcher() { return launcher_; }

  // Sends an event to the front end. With no page connected the event is dropped; a
  // failed send is the caller's to ignore.
  bool emit(std::string_view event, std::string_view payload_json) const;
  void set_event_sink(EventSink sink);

  // The windows the program created, by label (the page itself is not served here).
  void add_window(WindowConfig window);
  std::optional<WindowConfig> window(std::string_view label) const;

 private:
  AppConfig config_;
  Runtime& runtime_;
  StateRegistry states_;
  ProcessLauncher launcher_;
  mutable std::mutex mutex_;
  EventSink events_;
  std::vector<WindowConfig> windows_;
};

using AppHandle = std::shared_ptr<App>;

// The process-wide application handle: set once by the setup hook, never changed after.
// Background work that was given no handle reaches the front end through it.
void set_global_app(const AppHandle& app);
AppHandle global_app();

}  // namespace korvane
