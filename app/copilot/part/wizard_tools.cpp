#include "copilot/part/wizard_tools.hpp"

#include <utility>

#include "copilot/part/wizard_texts.hpp"
#include "copilot/tools/datasheet_reader.hpp"
#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace korvane::part {

namespace {

using kv_json::Object;
using kv_json::Value;

const kv_json::FieldInfo READ_ARGS_FIELDS[] = {
    kv_json::opt<&ReadArgs::query>("query"),
    kv_json::dflt<&ReadArgs::pages>("pages").skip_empty(),
};
const kv_json::RecordInfo READ_ARGS{"struct ReadArgs", READ_ARGS_FIELDS};

constexpr std::string_view STOPPED = "Stopped.";
constexpr std::string_view NO_READS_LEFT =
    "No datasheet reads left. Propose what the pages you read support, and say in `notes` "
    "what's unread.";
constexpr std::string_view NO_PROPOSALS_LEFT =
    "No proposals left. Finish with a short reply on what the user should check.";
constexpr std::string_view WIZARD_CITE = "Give each pin row and package the `page` it comes from.";
constexpr std::size_t STAGE_QUERY_CHARS = 60;

WizardToolAnswer failure(Object answer) { return {std::move(answer), false, {}}; }

WizardToolAnswer error_answer(std::string message) {
  Object answer;
  answer.insert("error", std::move(message));
  return failure(std::move(answer));
}

WizardToolAnswer error_answer(std::string message, std::uint64_t reads_left) {
  auto out = error_answer(std::move(message));
  out.answer.insert("datasheetReadsLeft", reads_left);
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count)
    at += kv_model::decode_utf8(text, at).size;
  return text.substr(0, at);
}

void report(const WizardContext& context, std::string_view stage, std::string_view text) {
  if (context.status) context.status(stage, text);
}

// Counts one use under the turn lock; none left when the budget is spent.
Task<std::optional<std::uint64_t>> count_use(WizardContext& context,
                                             std::uint64_t WizardTurnState::*used,
                                             std::uint64_t budget) {
  auto locking = context.turn_lock.lock();
  auto guard = co_await std::move(locking);
  if (context.turn.*used >= budget) co_return std::nullopt;
  ++(context.turn.*used);
  co_return budget - context.turn.*used;
}

Task<WizardToolAnswer> read_datasheet(std::shared_ptr<WizardContext> context, Value arguments) {
  auto counting = count_use(*context, &WizardTurnState::reads_used, WIZARD_READS_PER_TURN);
  const auto left = co_await std::move(counting);
  if (!left) co_return error_answer(std::string(NO_READS_LEFT));
  auto args = kv_json::from_value<ReadArgs>(arguments);
  if (!args)
    co_return error_answer("Invalid read_datasheet arguments: " + args.error().text(), *left);
  report(*context, "reading", wizard_read_stage(*args));

  DatasheetRequest request;
  request.source =
      "the datasheet the user opened in the Part wizard, \"" + context->datasheet_name + "\"";
  // The reader gets the query as the model wrote it; only a blank one counts as none.
  if (args->query && !kv_model::trim_white_space(*args->query).empty())
    request.query = std::move(args->query);
  request.pages = std::move(args->pages);
  request.pictures = context->reads_pictures;
  auto reading = datasheet_answer(context->reader, context->pdf, std::move(request),
                                  context->text, context->cancel);
  auto read = co_await std::move(reading);
  if (!read) co_return error_answer(std::move(read.error()), *left);
  read->answer.insert("datasheetReadsLeft", *left);
  read->answer.insert("cite", WIZARD_CITE);  // keeps its place before "datasheetReadsLeft"
  co_return WizardToolAnswer{std::move(read->answer), true, std::move(read->pictures)};
}

std::string checking_stage(const ProposalCheck& check) {
  if (!check.draft) return "Checking the proposal: it doesn't follow the schema yet…";
  const Value* errors = check.answer.find("errors");
  const std::size_t n = errors && errors->is_array() ? errors->array().size() : 0;
  if (n == 0) return "Checking the proposal: it can be saved once you've checked it.";
  if (n == 1) return "Checking the proposal: 1 error to fix…";
  return "Checking the proposal: " + std::to_string(n) + " errors to fix…";
}

Task<WizardToolAnswer> propose_part(std::shared_ptr<WizardContext> context, Value arguments) {
  auto counting =
      count_use(*context, &WizardTurnState::proposals_used, WIZARD_PROPOSALS_PER_TURN);
  const auto left = co_await std::move(counting);
  if (!left) co_return error_answer(std::string(NO_PROPOSALS_LEFT));
  report(*context, "proposing", "Writing the part down…");
  ProposalCheck check;
  if (context->check_proposal) check = context->check_proposal(arguments);
  report(*context, "checking", checking_stage(check));
  if (check.draft) {
    auto locking = context->turn_lock.lock();
    auto guard = co_await std::move(locking);
    context->turn.last_proposal = std::move(*check.draft);
  }
  check.answer.insert("proposalsLeft", *left);
  const Value* ok = check.answer.find("ok");
  const bool success = ok && ok->is_bool() && ok->as_bool();
  co_return WizardToolAnswer{std::move(check.answer), success, {}};
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<ReadArgs>) { return READ_ARGS; }

std::string wizard_read_stage(const ReadArgs& args) {
  const auto& pages = args.pages;
  if (pages.size() == 1) return "Reading page " + std::to_string(pages[0]) + "…";
  if (pages.size() > 1) {
    std::string text = "Reading pages ";
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(pages[i]);
    }
    return text + " and " + std::to_string(pages.back()) + "…";
  }
  if (args.query) {
    const auto query = kv_model::trim_white_space(*args.query);
    if (!query.empty())
      return "Looking for “" + std::string(first_chars(query, STAGE_QUERY_CHARS)) +
             "” in the datasheet…";
  }
  return "Reading the datasheet's outline…";
}

Task<WizardToolAnswer> dispatch_wizard_tool(std::shared_ptr<WizardContext> context,
                                            WizardTool tool, kv_json::Value arguments) {
  if (context->cancel.is_cancelled()) co_return error_answer(std::string(STOPPED));
  if (tool == WizardTool::ReadDatasheet) {
    auto reading = read_datasheet(std::move(context), std::move(arguments));
    co_return co_await std::move(reading);
  }
  auto proposing = propose_part(std::move(context), std::move(arguments));
  co_return co_await std::move(proposing);
}

}  // namespace korvane::part
