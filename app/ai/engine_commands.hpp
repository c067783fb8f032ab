#pragma once

// The assistant engine's commands: the detection of local model servers.

#include <string_view>

#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/local/local.hpp"
#include "commands/dispatcher.hpp"
#include "shell/app.hpp"

namespace korvane::ai {

// Where the detection looks; tests manage one with their own ports. Without it the
// usual ports and the "foundry" program on the search path.
struct LocalDetection {
  static constexpr std::string_view TYPE_NAME = "korvane::ai::LocalDetection";
  brannox_ai::local::DetectOptions options;
};

// The engine's fixed configuration as the application gives it.
brannox_ai::engine::EngineConfig application_engine_config();

void register_engine_commands(Dispatcher& dispatcher);

}  // namespace korvane::ai
