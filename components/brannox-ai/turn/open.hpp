// The session of a turn, opened in a race with the turn's cancellation.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/providers/setup.hpp"
#include "brannox-ai/session/session.hpp"
#include "brannox-ai/turn/turn.hpp"

namespace brannox_ai::turn {

// `Engine::session`, raced against `cancelled` (polled every `poll`): Cancelled when
// it answers true first, nothing sent and nothing started when it already does;
// otherwise Done with the session or the opening's failure. An opening overtaken by
// the cancellation runs on by itself within its own limits, holding the engine, and
// the session it may still open is released without a detach.
TurnOutcome<session::ReadySession> open_session_or_cancel(std::shared_ptr<engine::Engine> engine,
                                                          session::SessionRequest request,
                                                          providers::ProviderSetup setup, bool resume,
                                                          const std::function<bool()>& cancelled,
                                                          Millis poll = Millis{10});

}  // namespace brannox_ai::turn
