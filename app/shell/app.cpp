#include "shell/app.hpp"

#include <atomic>

#include "updates/keys.hpp"

namespace korvane {

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(APP_VERSION);
  config.identifier = std::string(APP_IDENTIFIER);
  config.windows.push_back(WindowConfig{.label = "main",
                                        .title = std::string(PRODUCT_NAME),
                                        .page = "index.html",
                                        .width = 1360,
                                        .height = 860,
                                        .min_width = 900,
                                        .min_height = 610,
                                        .background = {251, 251, 247, 255},
                                        .theme = std::nullopt,
                                        .browser_args = {}});
  config.updater = UpdaterConfig{.endpoints = {std::string(UPDATE_ENDPOINT)},
                                 .public_key = std::string(updates::RELEASE_PUBLIC_KEY),
                                 .allow_http = false,
                                 .first_check_seconds = 60};
  return config;
}

bool App::emit(std::string_view event, std::string_view payload_json) const {
  EventSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = events_;
  }
  return sink ? sink(event, payload_json) : false;
}

void App::set_event_sink(EventSink sink) {
  std::lock_guard lock(mutex_);
  events_ = std::move(sink);
}

void App::add_window(WindowConfig window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}

std::optional<WindowConfig> App::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (w.label == label) return w;
  }
  return std::nullopt;
}

namespace {
std::mutex global_mutex;
AppHandle global_handle;
}  // namespace

void set_global_app(const AppHandle& app) {
  std::lock_guard lock(global_mutex);
  if (!global_handle) global_handle = app;
}

AppHandle global_app() {
  std::lock_guard lock(global_mutex);
  return global_handle;
}

}  // namespace korvane
