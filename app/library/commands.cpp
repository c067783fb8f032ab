// The library commands. The search, the views and the status read the shared library on
// the blocking pool; a reload builds the new library there and swaps it in under the
// library lock. "update_library" is a claimed change of the project like an edit commit.

#include "library/commands.hpp"

#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commands/fix.hpp"
#include "commands/frame.hpp"
#include "design/library_update.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "jobs/frame.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/user_parts.hpp"
#include "kv-model/text.hpp"
#include "library/catalog_commands.hpp"
#include "library/kicad_parts.hpp"
#include "library/lookup.hpp"
#include "library/merge.hpp"
#include "library/views.hpp"
#include "shell/opener.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

std::string library_status_json(const LibraryState& state) {
  const LibraryStatus status = state.status();
  std::string out;
  out.reserve(128);
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("curated");
  w.value(library_counts_value(status.curated));
  w.key("user");
  w.value(user_library_status_value(status.user, status.folder));
  w.key("issues");
  w.begin_array();
  for (const LibraryIssue& issue : status.issues) w.value(library_issue_value(issue));
  w.end_array();
  w.key("kicad");
  w.value(state.kicad ? state.kicad->index_status() : kv_json::Value());
  w.key("installation");
  w.value(state.kicad ? state.kicad->installation_status() : kv_json::Value());
  w.end_object();
  return out;
}

bool asks_for_catalog(const LibraryQuery& query) {
  if (query.sources &&
      std::ranges::find(*query.sources, library::Tier::catalog) == query.sources->end()) {
    return false;
  }
  if (query.kind && *query.kind != library::Kind::part) return false;
  if (query.verified_only) return false;
  const std::string_view text = query.text;
  // Stops at the third letter or digit; ICU reads past a broken sequence one byte at a time.
  const auto length = static_cast<std::int32_t>(
      std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
  std::int32_t at = 0;
  int found = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c >= 0 && u_isalnum(c) && ++found == 3) return true;
  }
  return false;
}

bool is_users_part(const LibraryState& state, std::string_view id,
                   const kv_library::LibraryPart& part) {
  if (part.origin != kv_library::ItemOrigin::user) return false;
  return !has_kicad_prefix(id) || state.user_kicad_ids.contains(std::string(id));
}

std::expected<void, std::string> delete_user_part(Desktop& desktop, std::string_view id) {
  {
    SharedLibrary state = desktop.library();
    LibraryReadGuard library = state->read_library();
    auto found = library->find_part(id);
    if (!found) return std::unexpected("Your library has no part `" + std::string(id) + "`.");
    if (!is_users_part(*state, id, **found)) {
      return std::unexpected(
          "`" + std::string(id) +
          "` isn't one of your parts, so it can't be deleted from your library.");
    }
    // Removed while the library is held, so no reload swaps it meanwhile.
    auto removed = kv_library::remove_user_part(desktop.data_dir / "library", id);
    if (!removed) return std::unexpected(std::move(removed.error()));
  }
  desktop.reload_library();
  return {};
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

Outcome value_reply(std::expected<kv_json::Value, std::string> view) {
  if (!view) return std::unexpected(std::move(view.error()));
  return answer_value(*view);
}

Outcome search_library(Call& call) {
  TRY_ARG(query_value, call.value<kv_json::Value>("query"));
  TRY_ARG(query, read_library_query(*query_value));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  std::optional<StoredCatalog> stored;
  if (desktop.catalog) stored.emplace(*desktop.catalog);
  std::vector<SearchRow> rows =
      library_search(*desktop.library(), *query, stored ? &*stored : nullptr, COMMAND_SEARCH);
  bool online = false;
  {
    auto settings = desktop.settings.lock();
    if (settings.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
    online = settings->online_lookups;
  }
  CancellationToken token;
  {
    auto held = desktop.library_lookup.lock();
    if (held.was_poisoned()) throw std::runtime_error("the library lookup lock was poisoned");
    held->cancel();
    *held = token;
  }
  if (online && query->query_id && asks_for_catalog(*query)) {
    start_library_results(call.app(), desktop.catalog, *query, std::move(token));
  }
  return answer_json_text(kv_json::to_compact(search_rows_value(rows)));
}

Outcome get_part_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return value_reply(get_part(*(*state)->library(), kv_model::trim_white_space(*id)));
}

Outcome get_block_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return value_reply(get_block(*(*state)->library(), kv_model::trim_white_space(*id)));
}

Outcome get_footprint_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return value_reply(kicad_footprint_view(*(*state)->library(), kv_model::trim_white_space(*id)));
}

Outcome library_status_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return answer_json_text(library_status_json(*(*state)->library()));
}

Outcome reload_library_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return answer_json_text(library_status_json(*(*state)->reload_library()));
}

Outcome library_updates_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  std::expected<kv_model::Design, std::string> design = std::unexpected(std::string());
  {
    StoreLock store(desktop);
    auto project = store->read_project(*id);
    if (!project) return std::unexpected(std::move(project.error()));
    design = store->current_design(*project);
  }
  if (!design) return std::unexpected(std::move(design.error()));
  const SharedLibrary library = desktop.library();
  // Reported to the design's own checks, not here: the updates list what the library has.
  (void)add_kicad_parts_for_design(*library, *design);
  const LibraryUpdates changes = library_changes(*desktop.project_library(*id), library);
  if (!changes) return answer_json_text("[]");
  return answer_value(*changes);
}

Outcome delete_user_part_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  TRY_ARG(deleted, delete_user_part(**state, *id));
  return answer_null();
}

Outcome show_library_folder_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  auto folder = (*state)->library_dir();
  if (!folder) return std::unexpected("Could not make the library folder: " + folder.error());
  if (auto opened = open_with_system(call.app()->launcher(), folder->string()); !opened) {
    return std::unexpected("Could not open the library folder: " + opened.error());
  }
  return answer_null();
}

#undef TRY_ARG
#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

Task<Outcome> update_library_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(items, call.value<std::vector<std::string>>("items"));
  TRY_ARG(rip_up, call.flag("ripUp"));
  TRY_ARG(state, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  Desktop& desktop = **state;

  auto claimed =
      co_await on_blocking_pool(call, [&] { return open_for_change(desktop, *id, *epoch); });
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  const ChangeContext change = std::move(*claimed);
  jobs::ClaimGuard claim(desktop, change.ticket.change_id);

  auto updating =
      update_library_parts(call.app()->runtime(), desktop, *id, std::move(*items), *rip_up, change);
  auto updated = co_await std::move(updating);
  std::expected<DesignBuild, std::string> outcome = std::unexpected(std::string());
  std::string label;
  if (updated) {
    label = std::move(updated->label);
    outcome = std::move(updated->build);
  } else {
    outcome = std::unexpected(std::move(updated.error()));
  }
  auto committing = commit_change_build(call, desktop, **outputs, *id, change, claim,
                                        std::move(outcome), std::move(label));
  co_return co_await std::move(committing);
}

#undef TRY_ARG

}  // namespace

void register_library_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("search_library", &run_blocking<search_library>);
  dispatcher.register_task("get_part", &run_blocking<get_part_body>);
  dispatcher.register_task("get_block", &run_blocking<get_block_body>);
  dispatcher.register_task("get_footprint", &run_blocking<get_footprint_body>);
  dispatcher.register_task("library_status", &run_blocking<library_status_body>);
  dispatcher.register_task("reload_library", &run_blocking<reload_library_body>);
  dispatcher.register_task("library_updates", &run_blocking<library_updates_body>);
  dispatcher.register_task("update_library", &update_library_body);
  dispatcher.register_task("delete_user_part", &run_blocking<delete_user_part_body>);
  dispatcher.register_task("show_library_folder", &run_blocking<show_library_folder_body>);
}

}  // namespace korvane
