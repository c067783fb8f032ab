// The Part wizard's proposal: the datasheet the wizard has open is read, one assistant
// turn runs with the wizard's instructions and its two tools, and the last draft that
// followed the schema is answered, stamped with the datasheet's file name and SHA-256.
// Nothing is saved; progress reaches the wizard as "part-progress".
//
//   auto proposing = run_part_proposal(app, {id, request, draft}, token);
//   auto proposal = co_await std::move(proposing);  // the draft, or one sentence
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/agent/client.hpp"
#include "copilot/part/wizard_tools.hpp"
#include "copilot/session_setup.hpp"
#include "kv-json/value.hpp"
#include "library/library.hpp"
#include "platform/async_sync.hpp"
#include "platform/task.hpp"
#include "shell/app.hpp"

namespace korvane {
class Runtime;
}
namespace korvane::datasheets {
struct DatasheetService;
struct Viewer;
}  // namespace korvane::datasheets

namespace korvane::part {

inline constexpr std::string_view PROPOSAL_STOPPED = "Stopped.";
inline constexpr std::string_view NO_PART_PROPOSED = "The AI didn't propose a part.";
inline constexpr std::chrono::seconds PART_TURN_LIMIT{600};
inline constexpr std::chrono::seconds CLOSE_DOWN_LIMIT{3};
inline constexpr std::string_view PART_TURN_KIND = "part";

// The command's three arguments.
struct ProposalArgs {
  std::string datasheet;               // a viewer id, or a library datasheet id
  std::optional<std::string> request;  // what the user asked for
  kv_json::Value draft;                // the wizard's draft so far, any value
};

// What one session runs on; `proposal_services` fills it from the application.
struct ProposalServices {
  Runtime* runtime = nullptr;
  std::filesystem::path data_dir;
  datasheets::Viewer* viewer = nullptr;
  std::shared_ptr<datasheets::DatasheetService> datasheets;
  // The shared library as it is now; each proposal is checked against the current one.
  std::function<SharedLibrary()> library;
  // The assistant session set-up; blocks, so it runs on the blocking pool.
  std::function<SessionSetup()> setup;
  // ("reading" | "proposing" | "checking", text), sent as "part-progress".
  std::function<void(std::string_view stage, std::string_view text)> progress;
  // Any other event to the front end (the hosted turn's "brannox-cost").
  std::function<void(std::string_view event, std::string_view payload)> emit;
  std::chrono::milliseconds turn_limit = PART_TURN_LIMIT;
};

using ProposalResult = std::expected<kv_json::Value, std::string>;

// The services of the application's states: Desktop, the viewer, the datasheet service
// and the hosted account. A missing state is the sentence.
std::expected<ProposalServices, std::string> proposal_services(const AppHandle& app);

// The session: never throws, always answers. A cancelled token answers "Stopped.".
Task<ProposalResult> run_part_proposal(ProposalServices services, ProposalArgs args,
                                       CancellationToken token);
// The same over the application's states, for the "propose_part" command.
Task<ProposalResult> run_part_proposal(AppHandle app, ProposalArgs args, CancellationToken token);

// The handler of one wizard tool: the agent client calls it from a thread of its own,
// and it waits there for the dispatcher running on the runtime.
class WizardToolHandler final : public brannox_ai::agent::ToolHandler {
 public:
  WizardToolHandler(Runtime& runtime, std::shared_ptr<WizardContext> context, WizardTool tool)
      : runtime_(runtime), context_(std::move(context)), tool_(tool) {}
  brannox_ai::agent::ToolResult call(const brannox_ai::agent::ToolCall& call) override;
  const std::shared_ptr<WizardContext>& context() const { return context_; }
  WizardTool tool() const { return tool_; }

 private:
  Runtime& runtime_;
  std::shared_ptr<WizardContext> context_;
  WizardTool tool_;
};

// The agent client's tool records of one proposal: the definitions, their names in order,
// and one handler per definition holding the proposal's one state and the tool's kind, so
// that every tool of the proposal works on the same state.
struct ProposalTools {
  kv_json::Array definitions;
  std::map<std::string, std::shared_ptr<brannox_ai::agent::ToolHandler>, std::less<>> handlers;
  std::vector<std::string> names;
};
// A definition whose "name" is neither wizard tool is left out: no handler could answer it.
ProposalTools proposal_tools(Runtime& runtime, kv_json::Array definitions,
                             std::shared_ptr<WizardContext> context);

// "{Name} took longer than 10 minutes; nothing changed."
std::string part_turn_too_slow(TurnBackEnd back_end);

}  // namespace korvane::part
