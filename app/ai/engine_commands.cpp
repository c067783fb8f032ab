#include "ai/engine_commands.hpp"

#include "commands/frame.hpp"

namespace korvane::ai {

namespace {

Outcome detect_local_models(Call& call) {
  brannox_ai::local::DetectOptions options;
  if (auto managed = call.app()->states().get<LocalDetection>()) options = managed->options;
  const auto found = brannox_ai::local::detect_local_servers(call.app()->launcher(), options);
  return answer_json_text(brannox_ai::local::write_detected_servers(found));
}

}  // namespace

brannox_ai::engine::EngineConfig application_engine_config() {
  brannox_ai::engine::EngineConfig config;
  config.client_name = "korvane";
  config.product_name = "Korvane";
  config.log_variable = "KORVANE_COPILOT_LOG";
  return config;
}

void register_engine_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("detect_local_models", &run_blocking<detect_local_models>);
}

}  // namespace korvane::ai
