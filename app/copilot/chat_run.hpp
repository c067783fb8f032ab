// One chat message made into one assistant turn on a project's design, and the command
// "chat" around it: the message and its attachments are checked, the project is opened
// for a change at the epoch the front end saw, the current design is built as the tools'
// working design, a session opens on the back end chosen in the settings, the turn runs
// under the change's cancellation and a time limit, and the exchange is committed with
// the design the tools changed.
//
//   auto view = co_await run_chat_turn(call, desktop, outputs, updates, std::move(request));
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/frame.hpp"
#include "copilot/tools/list_steps.hpp"
#include "kv-json/record.hpp"
#include "platform/task.hpp"
#include "store/project.hpp"

namespace korvane {

class Desktop;
class Dispatcher;
namespace exports {
struct Outputs;
}
namespace updates {
class Updates;
}

struct ChatRequest {
  std::string id;
  std::uint64_t epoch = 0;
  std::string prompt;
  std::vector<AttachedImage> images;
  std::vector<std::string> assets;
  std::vector<std::string> selection;
};

// The turn's waits: its whole run, and each clean-up request after a cancelled or slow
// turn. Tests shorten them.
struct ChatLimits {
  std::chrono::milliseconds turn{std::chrono::seconds(3'600)};
  std::chrono::milliseconds clean_up{std::chrono::seconds(3)};
};

// The turn; answers the project after the commit, or a sentence. The running-chats
// count of `updates` is held for the whole call.
Task<std::expected<OpenedProject, std::string>> run_chat_turn(Call& call, Desktop& desktop,
                                                              exports::Outputs& outputs,
                                                              updates::Updates& updates,
                                                              ChatRequest request,
                                                              ChatLimits limits = {});

// The arguments of "chat", read in the order "id", "epoch", "prompt", "images", "assets",
// "selection"; "assets" and "selection" absent or null are empty.
std::expected<ChatRequest, std::string> read_chat_request(const Call& call);

// A picture of the message: "name", "mime" and "data"; other members are skipped.
const kv_json::RecordInfo& json_record(kv_json::Tag<AttachedImage>);

// The command's body: the arguments, the states "state", "outputs" and "updates", the
// turn, and the project's state as the reply.
Task<Outcome> chat_command(Call& call, ChatLimits limits);

// "chat".
void register_chat_commands(Dispatcher& dispatcher);

}  // namespace korvane
