// The model picker's list kept for the application: filled by the first listing that
// succeeds, replaced by later ones; it outlives runtime restarts, and only a finished
// sign-in or sign-out empties it.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "brannox-ai/models/models.hpp"

namespace brannox_ai::engine {

struct ModelCache {
  std::mutex lock;  // held across a listing, before the status cache and the runtime
  std::optional<std::vector<models::ModelChoice>> list;
};

}  // namespace brannox_ai::engine
