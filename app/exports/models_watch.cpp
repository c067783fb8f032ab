#include "exports/models_watch.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "exports/board3d.hpp"
#include "platform/runtime.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace {

std::atomic<bool> watching{false};

Task<void> models_ready_watcher(std::weak_ptr<App> app, std::uint64_t last,
                                ModelProgress progress,
                                std::chrono::steady_clock::duration every) {
  for (;;) {
    auto sleeping = sleep_for(every);
    co_await std::move(sleeping);
    const std::uint64_t generation = progress.generation();
    const std::size_t pending = progress.pending();
    const AppHandle held = app.lock();
    if (held && generation > last) {
      last = generation;
      const std::string payload = R"({"generation":)" + std::to_string(generation) +
                                  R"(,"pending":)" + std::to_string(pending) + "}";
      (void)held->emit("models-ready", payload);
    }
    if (pending == 0 || !held) {
      watching.store(false);
      co_return;
    }
  }
}

}  // namespace

ModelProgress shared_model_progress() {
  return {[] { return model_generation(); },
          [] { return shared_model_store()->pending_conversions(); }};
}

bool watch_models(const AppHandle& app, std::uint64_t generation_at_start, ModelProgress progress,
                  std::chrono::steady_clock::duration every) {
  if (!app) return false;
  if (progress.pending() == 0 && progress.generation() == generation_at_start) return false;
  if (watching.exchange(true)) return false;
  app->runtime().spawn(
      models_ready_watcher(app, generation_at_start, std::move(progress), every));
  return true;
}

bool models_watcher_running() { return watching.load(); }

}  // namespace korvane::exports
