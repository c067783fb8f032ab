// The part draft commands. The checks and the saves run on the blocking pool; the
// datasheet dialog waits there too. "cancel_propose_part" answers on the calling thread
// and takes only the proposals' lock, so it answers while every worker is busy.

#include "wizard/commands.hpp"

#include "boardedit/file_dialog.hpp"
#include "commands/frame.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/sink.hpp"
#include "shell/managed.hpp"
#include "wizard/wizard.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

Outcome open_part_draft(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  TRY_ARG(opened, wizard::open_part_draft_body(**state, *id));
  return answer_value(*opened);
}

Outcome check_part_draft(Call& call) {
  TRY_ARG(draft, call.value<kv_json::Value>("draft"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return answer_value(wizard::check_part_draft(**state, *draft));
}

Outcome save_part_draft(Call& call) {
  TRY_ARG(draft, call.value<kv_json::Value>("draft"));
  TRY_ARG(state, call.state<Desktop>("state"));
  auto saved = wizard::save_part_draft(**state, *draft);
  // A refused save answers its object, not a sentence.
  if (!saved) return Answer{Answer::Kind::error_json, kv_json::to_compact(saved.error())};
  return answer_value(*saved);
}

Outcome pick_part_datasheet(Call& call) {
  const boardedit::DialogRequest request{boardedit::DialogKind::open,
                                         std::string(wizard::DATASHEET_DIALOG_TITLE),
                                         "",
                                         {{std::string(wizard::DATASHEET_FILTER), {"pdf"}}}};
  TRY_ARG(picked, boardedit::run_file_dialog(call.app()->launcher(), request));
  if (!*picked || (*picked)->empty()) return answer_null();
  return answer_value((*picked)->front());
}

Outcome cancel_propose_part(Call& call) {
  TRY_ARG(proposals, call.state<copilot::part::Proposals>("state"));
  (*proposals)->cancel();
  return answer_null();
}

#undef TRY_ARG

}  // namespace

void register_wizard_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("open_part_draft", &run_blocking<open_part_draft>);
  dispatcher.register_task("check_part_draft", &run_blocking<check_part_draft>);
  dispatcher.register_task("save_part_draft", &run_blocking<save_part_draft>);
  dispatcher.register_task("pick_part_datasheet", &run_blocking<pick_part_datasheet>);
  dispatcher.register_immediate("cancel_propose_part", &cancel_propose_part);
}

}  // namespace korvane
