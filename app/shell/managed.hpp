#pragma once

// The eight state objects that the program registers before its event loop runs. Their
// contents come with the commands that use them; until then each is an empty object.

#include <mutex>
#include <optional>
#include <string_view>

#include "exports/outputs.hpp"
#include "jobs/jobs.hpp"
#include "platform/async_sync.hpp"
#include "shell/state.hpp"
#include "updates/updates.hpp"

namespace korvane {

namespace order {
struct Orders {
  static constexpr std::string_view TYPE_NAME = "korvane::order::Orders";
};
}  // namespace order
namespace sim {
struct Simulations {
  static constexpr std::string_view TYPE_NAME = "korvane::sim::Simulations";
};
}  // namespace sim
namespace routing {
struct Routes {
  static constexpr std::string_view TYPE_NAME = "korvane::routing::Routes";
};
}  // namespace routing
namespace datasheets::viewer {
struct Viewer {
  static constexpr std::string_view TYPE_NAME = "korvane::datasheets::viewer::Viewer";
};
}  // namespace datasheets::viewer
namespace copilot::part {
struct Proposals {
  static constexpr std::string_view TYPE_NAME = "korvane::copilot::part::Proposals";
  // Whether a part proposal is being drafted: it holds its token here while it runs.
  bool running() const {
    std::lock_guard lock(mutex);
    return token.has_value();
  }
  mutable std::mutex mutex;
  std::optional<CancellationToken> token;
};
}  // namespace copilot::part

// Registers the eight objects, each empty, in their fixed order.
void manage_startup_states(StateRegistry& states);

}  // namespace korvane
