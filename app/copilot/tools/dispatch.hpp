// One handler per offered tool, every call through one dispatcher: cancellation first,
// then the turn's budget, then the arguments, the status line and the work. The answer
// is always a tool result; nothing fails outward.
//
//   auto tools = chat_tools(context);               // ten, or nine without pictures
//   auto names = tool_names(context->pictures_allowed);
//   auto answer = co_await dispatch_tool(context, ToolKind::get_design, arguments);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/agent/client.hpp"
#include "copilot/tools/budgets.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/results.hpp"
#include "platform/task.hpp"

namespace korvane {

inline constexpr std::string_view USER_CANCELLED = "The user cancelled this change.";
inline constexpr std::string_view NOT_READY = "This tool isn't ready in this build.";
inline constexpr std::string_view WRITING_THE_PART_DOWN =
    "Writing the part down for the Part wizard\u2026";

Task<ToolResult> dispatch_tool(SharedToolContext context, ToolKind kind, kv_json::Value arguments);

// The handler the agent client calls for one tool; it keeps the turn's context alive.
class ChatToolHandler final : public brannox_ai::agent::ToolHandler {
 public:
  ChatToolHandler(SharedToolContext context, ToolKind kind)
      : context_(std::move(context)), kind_(kind) {}

  // Runs the dispatcher on the turn's runtime and waits for its answer: the agent client
  // calls from a thread of its own. Called from a runtime worker, where waiting would
  // hold the thread the dispatcher needs, it answers a failure instead.
  ToolResult call(const brannox_ai::agent::ToolCall& call) override;

  ToolKind kind() const { return kind_; }
  const SharedToolContext& context() const { return context_; }

 private:
  SharedToolContext context_;
  ToolKind kind_;
};

// One tool of the turn's tool set.
struct ChatTool {
  std::string name;
  std::string description;
  kv_json::Value parameters;
  std::shared_ptr<ChatToolHandler> handler;
};

// The turn's tool set in catalogue order, render_view only when the context allows
// pictures.
std::vector<ChatTool> chat_tools(const SharedToolContext& context);
// The names of the tools a turn offers, in the same order.
std::vector<std::string_view> tool_names(bool reads_pictures);

}  // namespace korvane
