// The engine's start task: decide from the back-end setting whether the assistant
// can be used, then start the agent program and have it create and delete one
// throw-away session, so that the first real turn does not pay for the start.
// It reports nothing.
#pragma once

#include <filesystem>
#include <string>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/providers/connections.hpp"

namespace brannox_ai::engine {

inline constexpr std::string_view AGENT_WORK_FOLDER = "agent-work";
// The discard port: nothing answers there, and the warm-up never sends a message.
inline constexpr std::string_view WARM_UP_ADDRESS = "http://127.0.0.1:9/v1";
inline constexpr std::string_view WARM_UP_MODEL = "warm-up";

// A random version-4 UUID, hyphenated, lower case.
std::string new_session_id();

// `account` is the hosted service's client, asked only for the "brannox" setting.
void start_engine(Engine& engine, const providers::AiProvider& provider, const std::filesystem::path& data_dir,
                  const account::AccountClient* account);

}  // namespace brannox_ai::engine
