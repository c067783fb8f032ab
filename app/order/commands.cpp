// The order page's commands. Each reads its arguments, takes the build through the
// build cache, requires a board, turns the form into the order of one board house's
// process and does its work on the blocking pool with copies of what it needs.

#include "order/commands.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "commands/frame.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "kv-fab/job.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/order_options.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-fabs/profile_json.hpp"
#include "order/frame.hpp"
#include "order/history.hpp"
#include "order/layer_choice.hpp"
#include "order/notes.hpp"
#include "order/orders.hpp"
#include "order/package_summary.hpp"
#include "order/panel_preview.hpp"
#include "order/replies.hpp"
#include "order/save.hpp"
#include "sourcing/cost_bom.hpp"
#include "boardedit/file_dialog.hpp"
#include "shell/config.hpp"
#include "shell/opener.hpp"
#include "commands/settings.hpp"
#include "kv-fabs/process.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::order {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

constexpr std::size_t MAX_QUANTITIES = 12;

// The build of the project and source, or its sentence.
Task<std::expected<std::shared_ptr<const DesignBuild>, std::string>> order_build(
    Call& call, Desktop& desktop, exports::Outputs& outputs, std::string id, BuildSource source) {
  // Awaitables are named locals: g++ destroys temporaries of a co_await operand twice.
  auto getting = BuildCache::get_or_build(call, desktop, outputs, std::move(id), std::move(source));
  auto built = co_await std::move(getting);
  if (!built) co_return std::unexpected(std::move(built.error()));
  co_return std::move(built->second);
}

// The checks of the quantities asked for, before anything else is done.
std::optional<std::string> quantities_refusal(const std::vector<std::uint32_t>& quantities) {
  if (quantities.empty() || quantities.size() > MAX_QUANTITIES) {
    return "Ask for 1 to " + std::to_string(MAX_QUANTITIES) + " quantities.";
  }
  for (const std::uint32_t q : quantities) {
    if (q < 1 || q > MAX_BOARDS) return std::string("Each quantity is 1 to 100,000 boards.");
  }
  return std::nullopt;
}

kv_fab::PartPrices quote_prices(const PartQuote& quote) {
  if (!quote.prices) return std::nullopt;
  return std::span<const kv_fab::PartPrice>(*quote.prices);
}

std::expected<std::filesystem::path, std::string> history_path(Desktop& desktop,
                                                               std::string_view id);

Task<Outcome> order_price_breaks_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(form, call.value<kv_fab::OrderForm>("order"));
  TRY_ARG(quantities, call.value<std::vector<std::uint32_t>>("quantities"));
  TRY_ARG(operation, operation_arg(call));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  if (auto refused = quantities_refusal(*quantities)) co_return std::unexpected(std::move(*refused));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  if (auto reason = missing_board_reason(**build)) co_return std::unexpected(std::move(*reason));
  TRY_ARG(order, fab_order(*form, std::nullopt));
  PartQuoting quoting = begin_part_quotes(**desktop, std::move(*operation));
  auto work = [build = std::move(*build), order = std::move(*order),
               quantities = std::move(*quantities), quoting = std::move(quoting)]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    const PartQuotes quotes = quote_order_parts(quoting, order, *view, quantities);
    const std::uint64_t per_panel = boards_per_panel(order.form);
    PriceBreaks reply;
    reply.assembled = order.form.assembly.has_value();
    const std::size_t rows = std::min(quantities.size(), quotes.quotes.size());
    for (std::size_t i = 0; i < rows; ++i) {
      kv_fab::OrderForm form = order.form;
      form.quantity = quantities[i];
      const kv_fab::Estimates estimates = kv_fab::estimate_order_cost(
          view->input, form, order.process, quote_prices(quotes.quotes[i]));
      if (i == 0) reply.currency = estimates.currency;
      reply.rows.push_back(price_break_row(quantities[i], estimates, per_panel));
    }
    return answer_value(reply);
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> order_estimate_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(form, call.value<kv_fab::OrderForm>("order"));
  TRY_ARG(operation, operation_arg(call));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  if (auto reason = missing_board_reason(**build)) co_return std::unexpected(std::move(*reason));
  TRY_ARG(order, fab_order(*form, std::nullopt));
  PartQuoting quoting = begin_part_quotes(**desktop, std::move(*operation));
  // The same answer as on the command's own task, without holding an async worker.
  auto work = [build = std::move(*build), order = std::move(*order),
               quoting = std::move(quoting)]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    const std::uint32_t quantity[] = {order.form.quantity};
    const PartQuotes quotes = quote_order_parts(quoting, order, *view, quantity);
    const PartQuote& quote = quotes.quotes.front();
    EstimateReply reply;
    reply.estimates =
        kv_fab::estimate_order_cost(view->input, order.form, order.process, quote_prices(quote));
    reply.notes = quote.notes;
    reply.sources = quote.sources;
    reply.online_lookups = quotes.online_lookups;
    reply.fresh = quote.fresh;
    reply.cancelled = quote.cancelled;
    reply.part_fees = part_fees(order.form, *order.process.profile);
    return answer_value(reply);
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> order_readiness_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(form, call.value<kv_fab::OrderForm>("order"));
  TRY_ARG(operation, operation_arg(call));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  if (auto reason = missing_board_reason(**build)) co_return std::unexpected(std::move(*reason));
  TRY_ARG(order, fab_order(*form, std::nullopt));
  PartQuoting quoting = begin_part_quotes(**desktop, std::move(*operation));
  auto work = [build = std::move(*build), order = std::move(*order),
               quoting = std::move(quoting)]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    const std::uint32_t quantity[] = {order.form.quantity};
    const PartQuotes quotes = quote_order_parts(quoting, order, *view, quantity);
    const kv_board::DrcReport* report = build->board->rule_report.get();
    std::span<const kv_board::DrcFinding> findings;
    if (report != nullptr) findings = report->findings;
    return answer_value<ReadinessReply::type, ReadinessReply>(
        kv_fab::check_readiness(view->input, order.form, order.process, findings,
                                quote_prices(quotes.quotes.front())));
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> order_options_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  auto work = [build = std::move(*build)]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    return answer_value(kv_fab::order_options_for_board(view->input));
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> order_notes_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(form, call.value<kv_fab::OrderForm>("order"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  // No board is needed: without one the table has no pair rows.
  auto work = [build = std::move(*build), form = std::move(*form)]() -> Outcome {
    const std::vector<kv_model::ResolvedNetClass>* classes = nullptr;
    if (build && build->board && build->board->board) classes = &build->board->input.net_classes;
    auto notes = order_notes(form, classes);
    if (!notes) return std::unexpected(std::move(notes.error()));
    return answer_value(*notes);
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> layer_choice_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  auto work = [build = std::move(*build)]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    auto choice = layer_choice(view->input);
    if (!choice) return answer_null();
    return answer_value(*choice);
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Outcome order_history_body(Call& call) {
  auto id = call.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto desktop = call.state<Desktop>("state");
  if (!desktop) return std::unexpected(std::move(desktop.error()));
  auto path = history_path(**desktop, *id);
  if (!path) return std::unexpected(std::move(path.error()));
  return answer_value(read_orders(*path));
}

// The revision the package is built from: the project's cursor for a revision source,
// 0 (written "unsaved") for a preview, a draft, a project without revisions or one that
// can't be read (the build that follows says why).
std::uint64_t revision_at_cursor(Desktop& desktop, std::string_view id, const BuildSource& source) {
  if (!std::holds_alternative<CurrentRevisionSource>(source)) return 0;
  StoreLock store(desktop);
  auto project = store->read_project(id);
  return project ? project->cursor : 0;
}

Task<Outcome> panel_preview_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(form, call.value<kv_fab::OrderForm>("order"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  if (!form->panel) co_return std::unexpected(std::string(NO_PANEL));
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  auto work = [build = std::move(*build), spec = std::move(*form->panel)]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    auto preview = panel_preview(*view, spec);
    if (!preview) return std::unexpected(std::move(preview.error()));
    return answer_json_text(kv_json::to_compact(*preview));
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> build_package_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(form, call.value<kv_fab::OrderForm>("order"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  TRY_ARG(orders, call.state<Orders>("orders"));
  const std::string project_id = *id;
  auto reading = on_blocking_pool(
      call, [&]() { return revision_at_cursor(**desktop, project_id, *source); });
  const std::uint64_t revision = co_await std::move(reading);
  auto building = order_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  if (auto reason = missing_board_reason(**build)) co_return std::unexpected(std::move(*reason));
  TRY_ARG(order, fab_order(*form, local_timestamp()));
  kv_fab::FileContext context;
  context.version = std::string(APP_VERSION);
  context.created = order->created;
  context.panel = order->form.panel.has_value();
  if (auto guid = package_project_id(project_id)) {
    context.project = kv_gerber::ProjectId{(*build)->design.title, *guid,
                                           revision == 0 ? "unsaved" : std::to_string(revision)};
  }
  auto work = [build = std::move(*build), order = std::move(*order), context = std::move(context),
               orders = *orders, project_id, revision]() -> Outcome {
    auto view = board_view(build);
    if (!view) return std::unexpected(std::move(view.error()));
    const kv_fab::PackageInput input{build->design.title, view->input};
    auto package = kv_fab::build_fab_package(input, order, context);
    if (!package) {
      return std::unexpected("Korvane couldn't make the package: " + package.error().message);
    }
    PackageSummary summary = package_summary(*package, order, view->input);
    auto kept = std::make_shared<KeptPackage>();
    kept->order = order;
    kept->project_id = project_id;
    kept->revision = revision;
    kept->package = std::move(*package);
    // The plan was made over this task's order and build, which end with it.
    kept->package.plan.order = &kept->order;
    kept->build = build;
    // The token is handed out once the package is kept whole.
    auto shared = std::shared_ptr<const KeptPackage>(kept);
    summary.token = orders->put(shared);
    return answer_value(summary);
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> package_previews_body(Call& call) {
  TRY_ARG(token, call.text("token"));
  TRY_ARG(width, call.value<std::uint32_t>("width"));
  TRY_ARG(height, call.value<std::uint32_t>("height"));
  TRY_ARG(orders, call.state<Orders>("orders"));
  TRY_ARG(package, (*orders)->get(*token));
  auto work = [kept = std::move(*package), w = preview_size(*width),
               h = preview_size(*height)]() -> Outcome {
    auto pictures = kv_fab::package_preview(kept->package, w, h);
    if (!pictures) return std::unexpected(std::move(pictures.error().message));
    std::vector<PackagePreview> out;
    out.reserve(pictures->size());
    for (const kv_fab::PackagePicture& picture : *pictures) out.push_back(package_preview_item(picture));
    return answer_value(out);
  };
  auto running = run_order_task(call, std::move(work));
  co_return co_await std::move(running);
}

// The path of the project's history, or the store's sentence.
std::expected<std::filesystem::path, std::string> history_path(Desktop& desktop,
                                                               std::string_view id) {
  StoreLock store(desktop);
  return store->project_side_file(id, ORDERS_FILE);
}

// The package the user chose where to save: written, read back, then recorded in the
// project's history under the project's lock. Recording is best effort: the package is
// saved whatever happens to the history, and a deleted project has none.
Task<Outcome> save_package_body(Call& call) {
  TRY_ARG(token, call.text("token"));
  std::optional<SavedEstimate> estimate;
  if (call.has("estimate")) {
    TRY_ARG(given, call.value<std::optional<SavedEstimate>>("estimate"));
    estimate = std::move(*given);
  }
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(orders, call.state<Orders>("orders"));
  TRY_ARG(package, (*orders)->get(*token));
  const std::shared_ptr<const KeptPackage> kept = *package;
  boardedit::DialogRequest request;
  request.kind = boardedit::DialogKind::save;
  request.title = "Save the package for the fab";
  request.default_name = kept->package.plan.archive_name;
  request.filters.push_back({"Zip archive", {"zip"}});
  auto asking = on_blocking_pool(
      call, [&]() { return boardedit::run_file_dialog(call.app()->launcher(), request); });
  auto chosen = co_await std::move(asking);
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  if (!*chosen || (*chosen)->empty()) co_return answer_null();
  const std::filesystem::path path((*chosen)->front());
  auto writing = run_order_task(call, [path, kept]() { return write_package_files(path, *kept); });
  auto saved = co_await std::move(writing);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  (*orders)->add_saved(saved->path);

  SavedOrder order;
  order.time = local_timestamp();
  order.revision = kept->revision;
  order.fab = kept->order.process.profile->id;
  order.fab_name = kept->order.process.profile->name;
  order.process = kept->order.process.process->id;
  order.process_name = kept->order.process.process->name;
  order.form = kept->order.form;
  order.estimate = std::move(estimate);
  order.path = saved->path.string();
  order.folder = saved->folder.string();
  order.files = saved->files;
  const std::string project = kept->project_id;
  auto recording = on_pool_or_stopped(call, "Recording the order", [desktop = *desktop, orders = *orders,
                                                                 project, order = std::move(order)]() mutable
                                          -> std::expected<void, std::string> {
    auto history = history_path(*desktop, project);
    if (!history) return {};
    // One save at a time per project: two saves at once would each read the old list and
    // the later write would drop the other's order.
    const auto lock = orders->history_lock(project);
    std::lock_guard held(*lock);
    return save_order(*history, std::move(order));
  });
  auto recorded = co_await std::move(recording);
  static_cast<void>(recorded);
  co_return answer_json_text("{\"path\":" + kv_json::to_json_text(saved->path.string()) +
                             ",\"folder\":" + kv_json::to_json_text(saved->folder.string()) + "}");
}

// The saved package of this run, or of the project's history (a package saved in an
// earlier run); the folder holding it is opened, as the desktop's opener can't select an
// entry.
Outcome show_saved_body(Call& call) {
  auto path = call.text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  std::optional<std::string> id;
  if (call.has("id")) {
    auto given = call.value<std::optional<std::string>>("id");
    if (!given) return std::unexpected(std::move(given.error()));
    id = std::move(*given);
  }
  auto orders = call.state<Orders>("orders");
  if (!orders) return std::unexpected(std::move(orders.error()));
  auto desktop = call.state<Desktop>("state");
  if (!desktop) return std::unexpected(std::move(desktop.error()));
  const std::filesystem::path wanted(*path);
  bool found = (*orders)->was_saved(wanted);
  if (!found && id) {
    // A project the store doesn't have, or an unreadable history, finds nothing.
    if (auto history = history_path(**desktop, *id)) {
      for (const SavedOrder& order : read_orders(*history)) {
        if (std::filesystem::path(order.path) == wanted) found = true;
      }
    }
  }
  if (!found) return std::unexpected(std::string("Only packages Korvane saved can be shown from here."));
  std::error_code ec;
  if (!std::filesystem::exists(wanted, ec)) {
    const std::string name = wanted.filename().string();
    return std::unexpected((name.empty() ? std::string("The file") : name) + " is no longer there.");
  }
  if (auto opened = open_with_system(call.app()->launcher(), wanted.parent_path().string());
      !opened) {
    return std::unexpected("Could not open File Explorer: " + opened.error());
  }
  return answer_null();
}

Outcome open_upload_page_body(Call& call) {
  auto fab = call.text("fab");
  if (!fab) return std::unexpected(std::move(fab.error()));
  std::string_view key = *fab;
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.remove_prefix(1);
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.remove_suffix(1);
  const kv_fabs::Profile* profile = kv_fabs::find_profile(key);
  if (profile == nullptr) {
    return std::unexpected("Korvane doesn't know the fab `" + *fab + "`.");
  }
  auto address = check_web_address(profile->upload.page);
  if (!address) return std::unexpected(std::move(address.error()));
  if (auto opened = open_with_system(call.app()->launcher(), *address); !opened) {
    return std::unexpected("Could not open the browser: " + opened.error());
  }
  return answer_null();
}

#undef TRY_ARG

}  // namespace

void register_order_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("order_price_breaks", &order_price_breaks_body);
  dispatcher.register_task("order_estimate", &order_estimate_body);
  dispatcher.register_task("order_readiness", &order_readiness_body);
  dispatcher.register_task("order_notes", &order_notes_body);
  dispatcher.register_task("order_options", &order_options_body);
  dispatcher.register_task("layer_choice", &layer_choice_body);
  dispatcher.register_task("build_package", &build_package_body);
  dispatcher.register_task("save_package", &save_package_body);
  dispatcher.register_task("package_previews", &package_previews_body);
  dispatcher.register_task("panel_preview", &panel_preview_body);
  dispatcher.register_task("order_history", &run_blocking<&order_history_body>);
  dispatcher.register_task("show_saved", &run_blocking<&show_saved_body>);
  dispatcher.register_task("open_upload_page", &run_blocking<&open_upload_page_body>);
  dispatcher.register_task("cost_bom", &sourcing::cost_bom_body);
}

}  // namespace korvane::order
