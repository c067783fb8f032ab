#pragma once

// The eight state objects that the program registers before its event loop runs. Their
// contents come with the commands that use them; until then each is an empty object.

#include <optional>
#include <string_view>

#include "datasheets/project.hpp"
#include "exports/outputs.hpp"
#include "jobs/jobs.hpp"
#include "order/orders.hpp"
#include "platform/async_sync.hpp"
#include "platform/sync.hpp"
#include "routing/routes.hpp"
#include "sim/simulations.hpp"
#include "shell/state.hpp"
#include "updates/updates.hpp"

namespace korvane {

namespace datasheets::viewer {
struct Viewer {
  static constexpr std::string_view TYPE_NAME = "korvane::datasheets::viewer::Viewer";
  // The datasheets open in the viewer and the pages it drew lately.
  datasheets::Viewer held;
};
}  // namespace datasheets::viewer
namespace copilot::part {
struct Proposals {
  static constexpr std::string_view TYPE_NAME = "korvane::copilot::part::Proposals";
  // The running proposal's token, held while one runs.
  PoisonMutex<std::optional<CancellationToken>> running;
  // Cancels the running proposal, which then ends by itself; nothing when none runs.
  // Takes only this lock, so it answers at once on the calling thread.
  void cancel();
};
}  // namespace copilot::part

// Registers the eight objects, each empty, in their fixed order.
void manage_startup_states(StateRegistry& states);

}  // namespace korvane
