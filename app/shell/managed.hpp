#pragma once

// The eight state objects that the program registers before its event loop runs. Their
// contents come with the commands that use them; until then each is an empty object.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "datasheets/project.hpp"
#include "exports/outputs.hpp"
#include "jobs/jobs.hpp"
#include "kv-json/value.hpp"
#include "order/orders.hpp"
#include "platform/async_sync.hpp"
#include "platform/sync.hpp"
#include "platform/task.hpp"
#include "routing/routes.hpp"
#include "sim/simulations.hpp"
#include "shell/app.hpp"
#include "shell/state.hpp"
#include "updates/updates.hpp"

namespace korvane {

class Desktop;

namespace datasheets::viewer {
struct Viewer {
  static constexpr std::string_view TYPE_NAME = "korvane::datasheets::viewer::Viewer";
  // The datasheets open in the viewer and the pages it drew lately.
  datasheets::Viewer held;
};
}  // namespace datasheets::viewer
namespace copilot::part {
// What the Part wizard asks for: its draft as it stands, the open datasheet, and the
// user's own words when there are any.
struct PartProposalRequest {
  kv_json::Value draft;
  std::string datasheet;
  std::optional<std::string> request;
};
// The wizard's proposal session: the proposal, or a sentence for the user.
using PartProposalSession = std::function<Task<std::expected<kv_json::Value, std::string>>(
    AppHandle app, std::shared_ptr<Desktop> desktop, std::shared_ptr<datasheets::viewer::Viewer> viewer,
    PartProposalRequest request, CancellationToken token)>;

struct Proposals {
  static constexpr std::string_view TYPE_NAME = "korvane::copilot::part::Proposals";
  struct Current {
    std::uint64_t generation = 0;
    CancellationToken token;
  };
  // Raised by one for every proposal asked for.
  std::atomic<std::uint64_t> generation{0};
  // The running proposal, held while one runs.
  PoisonMutex<std::optional<Current>> running;
  // Cancels the running proposal, which then ends by itself; nothing when none runs.
  // Takes only this lock, so it answers at once on the calling thread.
  void cancel();
  // The session that drafts a proposal; set once at start-up, before any command runs.
  PartProposalSession session;
};
}  // namespace copilot::part

// Registers the eight objects, each empty, in their fixed order.
void manage_startup_states(StateRegistry& states);

}  // namespace korvane
