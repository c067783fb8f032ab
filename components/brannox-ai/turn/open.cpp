#include "brannox-ai/turn/open.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace brannox_ai::turn {
namespace {

// Shared by the caller and the opening: whichever leaves last releases the result.
struct PendingOpen {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::expected<session::ReadySession, Failure>> result;
};

}  // namespace

TurnOutcome<session::ReadySession> open_session_or_cancel(std::shared_ptr<engine::Engine> engine,
                                                          session::SessionRequest request,
                                                          providers::ProviderSetup setup, bool resume,
                                                          const std::function<bool()>& cancelled, Millis poll) {
  TurnOutcome<session::ReadySession> out;
  if (cancelled && cancelled()) {
    out.end = TurnEnd::Cancelled;
    return out;
  }
  auto pending = std::make_shared<PendingOpen>();
  // The opening blocks on the agent's answers, so it runs on a thread of its own that
  // the caller can leave behind.
  std::thread([engine, pending, request = std::move(request), setup = std::move(setup), resume]() mutable {
    auto ready = engine->session(std::move(request), setup, resume);
    {
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(ready);
    }
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  for (;;) {
    if (pending->done.wait_for(lock, poll, [&] { return pending->result.has_value(); })) {
      out.result = std::move(pending->result);
      pending->result.reset();
      return out;
    }
    if (cancelled && cancelled()) {
      out.end = TurnEnd::Cancelled;
      return out;
    }
  }
}

}  // namespace brannox_ai::turn
