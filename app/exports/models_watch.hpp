#pragma once

// The watcher that tells the front end when more 3D part models have become ready: one
// at a time, process-wide. Every interval it reads the conversions' generation, then the
// pending count; it sends "models-ready" {"generation", "pending"} only when the
// generation grew past the last one it announced (or the one the request started from),
// and ends once nothing is pending.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "shell/app.hpp"

namespace korvane::exports {

struct ModelProgress {
  std::function<std::uint64_t()> generation;
  std::function<std::size_t()> pending;
};
// The shared model store's conversions.
ModelProgress shared_model_progress();

inline constexpr std::chrono::seconds MODELS_WATCH_INTERVAL{2};

// Starts the watcher on the async runtime unless nothing is pending and the generation
// is still `generation_at_start`, or a watcher already runs. True when one was started.
bool watch_models(const AppHandle& app, std::uint64_t generation_at_start,
                  ModelProgress progress = shared_model_progress(),
                  std::chrono::steady_clock::duration every = MODELS_WATCH_INTERVAL);
bool models_watcher_running();

}  // namespace korvane::exports
