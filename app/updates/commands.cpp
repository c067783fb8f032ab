#include "updates/commands.hpp"

#include "commands/dispatcher.hpp"
#include "updates/install.hpp"
#include "updates/updates.hpp"

namespace korvane::updates {

namespace {

Outcome check_for_update(Call& call) {
  auto updates = call.state<Updates>("updates");
  if (!updates) return std::unexpected(std::move(updates.error()));
  auto checked = check_for_updates_now(*call.app(), **updates);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (!*checked) return answer_null();
  return answer_json_text(update_info_json(**checked));
}

Outcome install_update(Call& call) {
  auto updates = call.state<Updates>("updates");
  if (!updates) return std::unexpected(std::move(updates.error()));
  if (auto failed = install_pending_update(*call.app(), **updates)) {
    return std::unexpected(std::move(*failed));
  }
  return answer_null();
}

Outcome pending_update(Call& call) {
  auto updates = call.state<Updates>("updates");
  if (!updates) return std::unexpected(std::move(updates.error()));
  auto info = (*updates)->pending_info();
  return info ? answer_json_text(update_info_json(*info)) : answer_null();
}

}  // namespace

void register_update_commands(Dispatcher& dispatcher) {
  // Both wait on the network, and the install on the store: they run on the blocking pool.
  dispatcher.register_task("check_for_update", &run_blocking<check_for_update>);
  dispatcher.register_task("install_update", &run_blocking<install_update>);
  dispatcher.register_immediate("pending_update", &pending_update);
}

}  // namespace korvane::updates
