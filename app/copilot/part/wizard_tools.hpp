// The Part wizard turn's two tools, "read_datasheet" (the datasheet the user opened) and
// "propose_part" (a draft, checked against the library at once): the cancellation check,
// the turn's budgets of 12 reads and 6 proposals, the stages the wizard shows, and the
// answer for the model.
//
//   auto answer = co_await dispatch_wizard_tool(context, WizardTool::ReadDatasheet, arguments);
//   // answer.answer ends with "cite" and "datasheetReadsLeft"; answer.success
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copilot/tools/tool_answers.hpp"
#include "datasheets/protocol.hpp"
#include "datasheets/worker.hpp"
#include "kv-json/value.hpp"
#include "platform/async_sync.hpp"

namespace kv_json {
struct RecordInfo;
template <class T>
struct Tag;
}  // namespace kv_json

namespace korvane::part {

// The wizard's read_datasheet arguments: no part or attachment, the datasheet is the one
// the user opened.
struct ReadArgs {
  std::optional<std::string> query;
  std::vector<std::uint64_t> pages;
  friend bool operator==(const ReadArgs&, const ReadArgs&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ReadArgs>);

// What the proposal check answers: the answer for the model and, when the value followed
// the part-draft schema, the draft.
struct ProposalCheck {
  kv_json::Object answer;
  std::optional<kv_json::Value> draft;
};

struct WizardTurnState {
  std::uint64_t reads_used = 0;
  std::uint64_t proposals_used = 0;
  std::optional<kv_json::Value> last_proposal;  // the last draft that parsed
};

struct WizardContext {
  std::string datasheet_name;
  datasheets::Text text;       // the opened datasheet's extracted text
  std::filesystem::path pdf;   // its file, for pictures of pages
  datasheets::JobRunner reader;
  // Checks a proposal against the library, holding the library's read lock for the check.
  std::function<ProposalCheck(const kv_json::Value& arguments)> check_proposal;
  // A stage word ("reading", "proposing", "checking") and its text, for the wizard.
  std::function<void(std::string_view stage, std::string_view text)> status;
  CancellationToken cancel;
  bool reads_pictures = false;
  AsyncMutex turn_lock;
  WizardTurnState turn;  // behind turn_lock
};

enum class WizardTool : std::uint8_t { ReadDatasheet, ProposePart };

// The answer object, whether it is a success, and the pictures of pages read.
struct WizardToolAnswer {
  kv_json::Object answer;
  bool success = false;
  std::vector<ImageResult> pictures;
};

// "Reading page 7…", "Reading pages 5, 3 and 4…", "Looking for “…” in the datasheet…" or
// "Reading the datasheet's outline…".
std::string wizard_read_stage(const ReadArgs& args);

// Never fails: every problem is a failure answer.
Task<WizardToolAnswer> dispatch_wizard_tool(std::shared_ptr<WizardContext> context,
                                            WizardTool tool, kv_json::Value arguments);

}  // namespace korvane::part
