#include "copilot/chat_run.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "ai/account_commands.hpp"
#include "brannox-ai/account/hosted_turn.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/providers/setup.hpp"
#include "brannox-ai/session/session.hpp"
#include "brannox-ai/turn/context.hpp"
#include "brannox-ai/turn/open.hpp"
#include "brannox-ai/turn/turn.hpp"
#include "commands/dispatcher.hpp"
#include "copilot/chat_checks.hpp"
#include "copilot/chat_commit.hpp"
#include "copilot/chat_turn.hpp"
#include "copilot/drafts.hpp"
#include "copilot/session_setup.hpp"
#include "datasheets/service.hpp"
#include "copilot/system_prompt.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/sourcing_bom.hpp"
#include "design/access.hpp"
#include "design/thumbnail.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/board3d.hpp"
#include "exports/outputs.hpp"
#include "jobs/frame.hpp"
#include "jobs/status.hpp"
#include "kv-json/sink.hpp"
#include "library/merge.hpp"
#include "store/files.hpp"
#include "updates/updates.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

namespace {

namespace turn = brannox_ai::turn;
namespace providers = brannox_ai::providers;
namespace session = brannox_ai::session;
using brannox_ai::failure::other_failure;
using kv_json::Value;

constexpr kv_json::FieldInfo IMAGE_FIELDS[] = {
    kv_json::req<&AttachedImage::name>("name"),
    kv_json::req<&AttachedImage::mime>("mime"),
    kv_json::req<&AttachedImage::data>("data"),
};
constexpr kv_json::RecordInfo IMAGE_RECORD{"struct Image", IMAGE_FIELDS, kv_json::UnknownKeys::Skip};

// What the tools left when the agent went idle.
struct TurnLeft {
  std::optional<DesignBuild> build;
  std::optional<Value> proposal;
};

// The engine's session set for the back end the turn runs on, with the hosted turn's
// header; a failure when the back end can't be reached from here.
std::expected<providers::ProviderSetup, TurnFailure> provider_setup(
    const SessionSetup& setup, const TurnModel& model, const brannox_ai::account::HostedTurn* hosted) {
  const auto* hosted_choice = std::get_if<BrannoxProvider>(&setup.provider);
  if (hosted_choice == nullptr) return turn_provider_setup(setup, model);
  // A hosted turn needs the service's client, a tier it knows and the started turn.
  const auto client = setup.account ? setup.account->client : nullptr;
  if (client == nullptr || hosted == nullptr || client->fallback_tiers().tier(hosted_choice->tier) == nullptr)
    return std::unexpected(other_failure(brannox_ai::failure::unavailable_message(TurnBackEnd::Brannox)));
  return providers::add_turn_header(turn_provider_setup(setup, model), hosted->started().turn_id);
}

// The session's tool set in the engine's form.
void add_tools(session::SessionRequest& request, const SharedToolContext& context) {
  for (ChatTool& tool : chat_tools(context)) {
    kv_json::Object definition;
    definition.insert("name", Value(tool.name));
    definition.insert("description", Value(tool.description));
    definition.insert("parameters", std::move(tool.parameters));
    request.tool_definitions.push_back(Value(std::move(definition)));
    request.tool_handlers.emplace(tool.name, std::move(tool.handler));
  }
  for (std::string_view name : tool_names(context->pictures_allowed)) request.tool_names.emplace_back(name);
}

turn::AttachedDatasheet attached_datasheet(const datasheets::Index& index) {
  turn::AttachedDatasheet out;
  out.asset_id = index.id;
  out.title = index.name;
  if (index.pages) out.pages = *index.pages;
  out.size_bytes = index.bytes;
  return out;
}

std::string part_proposal_payload(const Value& proposal) {
  kv_json::Object payload;
  payload.insert("draft", proposal);
  return kv_json::to_compact(Value(std::move(payload)));
}

// The blocking part of the turn, on a thread of the pool: the session opened, the turn
// run, and the clean-up of a cancelled or slow turn. The session is left detached.
struct SessionRun {
  std::shared_ptr<brannox_ai::engine::Engine> engine;
  session::SessionRequest request;
  providers::ProviderSetup setup;
  bool resume = false;
  std::string message;
  std::vector<turn::TurnPicture> pictures;
  turn::ProgressSink sink;
  CancellationToken token;
  ChatLimits limits;
  std::atomic<bool> sent{false};

  // Cancelled: the opening was overtaken; otherwise the turn's own end.
  struct Result {
    bool opened = false;
    turn::TurnEnd end = turn::TurnEnd::Done;
    std::optional<std::expected<std::string, TurnFailure>> result;
  };

  Result run() {
    Result out;
    const CancellationToken watched = token;
    auto cancelled = [watched] { return watched.is_cancelled(); };
    auto ready = turn::open_session_or_cancel(engine, std::move(request), setup, resume, cancelled);
    if (ready.end != turn::TurnEnd::Done) {
      out.end = ready.end;
      return out;
    }
    if (!*ready.result) {
      out.result = std::unexpected(std::move(ready.result->error()));
      return out;
    }
    out.opened = true;
    session::ReadySession& opened = **ready.result;
    turn::TurnInputs inputs;
    inputs.session = &opened.session;
    inputs.message = message;
    inputs.pictures = pictures;
    inputs.setup = &setup;
    inputs.sink = sink;
    inputs.sent = &sent;
    inputs.retry_after = opened.retry_after;
    inputs.variant = turn::TurnVariant::Chat;
    inputs.throttle = engine->limits().progress_throttle;
    inputs.retry_after_wait = engine->limits().retry_after;
    inputs.cancelled = cancelled;
    inputs.deadline = std::chrono::steady_clock::now() + limits.turn;
    turn::TurnOutcome<std::string> ran = turn::run_turn(inputs);
    out.end = ran.end;
    out.result = std::move(ran.result);

    const auto& client = opened.session.client;
    const Value params = session::session_id_params(opened.session.id);
    if (out.end != turn::TurnEnd::Done) {
      // The tools and builds watch the token; the agent is told to stop as well.
      token.cancel();
      (void)client.call_within("session.abort", params, limits.clean_up);
    }
    (void)client.call_within("session.detach", params, limits.clean_up);
    client.drop_handlers(opened.session.id);
    return out;
  }
};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<AttachedImage>) { return IMAGE_RECORD; }

Task<std::expected<OpenedProject, std::string>> run_chat_turn(Call& call, Desktop& desktop,
                                                              exports::Outputs& outputs,
                                                              updates::Updates& updates,
                                                              ChatRequest request, ChatLimits limits) {
  RunningChat running(updates);
  const AppHandle app = call.app();

  // Checks that only answer: nothing is opened or recorded yet.
  auto checked = check_chat_message(request.prompt, request.images, request.assets.size());
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  const std::string message = std::move(*checked);
  auto assets = co_await on_blocking_pool(call, [&] {
    StoreLock store(desktop);
    return project_assets_dir(store->root(), request.id);
  });
  if (!assets) co_return std::unexpected(std::move(assets.error()));
  auto datasheets =
      co_await on_blocking_pool(call, [&] { return resolve_chat_datasheets(*assets, request.assets); });
  if (!datasheets) co_return std::unexpected(std::move(datasheets.error()));
  ChatUserLine user{message, attachment_names(request.images, *datasheets)};

  auto claimed =
      co_await on_blocking_pool(call, [&] { return open_for_change(desktop, request.id, request.epoch); });
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  const ChangeContext change = std::move(*claimed);
  // Every road from here releases the claim, a throw included.
  jobs::ClaimGuard claim(desktop, change.ticket.change_id);
  // "cancel_job" for the project finds the turn here and cancels its change.
  std::optional<jobs::JobGuard> job;
  if (auto registry = app->states().get<jobs::Jobs>())
    job.emplace(registry->begin(change.ticket, jobs::JobKind::Chat));
  const CancellationToken token = change.ticket.token;
  const std::string& project_id = change.ticket.project_id;
  const std::string& turn_id = change.ticket.change_id;

  // From here on every failure is the turn's outcome and is committed.
  std::optional<ChatOutcome> outcome;
  auto fail = [&](TurnFailure f) { outcome = ChatFailed{std::move(f)}; };

  SessionSetup setup = co_await on_blocking_pool(call, [&] {
    return setup_assistant_session(desktop, app->states().get<ai::BrannoxAccount>());
  });
  const TurnBackEnd back_end = provider_kind(setup.provider);
  const jobs::DesignProgress progress = jobs::design_progress_callback(app);
  progress(project_id, turn_id, STATUS_KIND, connecting_line(back_end));

  const StatusSink status = [progress, project_id = std::string(project_id),
                             turn_id = std::string(turn_id)](std::string_view kind, std::string_view text) {
    progress(project_id, turn_id, kind, text);
  };
  const DraftPublisher publisher = draft_publisher(app, project_id, turn_id);
  const std::filesystem::path working_folder = desktop.data_dir / "agent-work";
  std::string fab;
  bool online_lookups = false;
  {
    auto settings = desktop.settings.lock();
    fab = settings->fab;
    online_lookups = settings->online_lookups;
  }

  std::optional<TurnModel> model;
  if (!outcome) {
    auto prepared = co_await on_blocking_pool(call, [&] { return prepare_turn_model(setup); });
    if (token.is_cancelled()) {
      fail(chat_cancelled());
    } else if (!prepared) {
      fail(std::move(prepared.error()));
    } else {
      model = std::move(*prepared);
    }
  }
  if (!outcome && !request.images.empty() && !model->reads_pictures)
    fail(pictures_refused(back_end, model->name));

  const PickedSelection picked = pick_selection(request.selection);
  const std::string note = selection_note(change.design, picked);

  std::shared_ptr<ToolContext> context;
  if (!outcome) {
    BuildLibrary library =
        co_await on_blocking_pool(call, [&] { return project_build_library(desktop, project_id); });
    auto build_context = project_build_context(desktop, project_id);
    auto building = build_design_async(app->runtime(), change.design, library, build_context, token, false);
    auto start = co_await std::move(building);
    if (!start) {
      TurnFailure f = other_failure(std::move(start.error()));
      f.reason = brannox_ai::failure::FailureReason::Build;
      fail(std::move(f));
    } else {
      // The bill of materials is read through the library this design sees.
      const SharedLibrary seen =
          library.project ? library_with_overlay(*library.project, library.base) : library.base;
      context = std::make_shared<ToolContext>(app->runtime(), std::move(*start), std::move(library),
                                              std::move(build_context));
      context->bom = sourcing_bom(desktop.catalog, seen, fab);
      context->bom_classes = context->bom;
      context->cancel = token;
      context->selection = picked.kept;
      context->fab = fab;
      context->status = status;
      context->builds = publisher;
      context->catalog = desktop.catalog;
      // read_datasheet fetches and reads through the program's datasheet service and finds
      // the message's attached datasheets in the project's assets folder.
      context->datasheets = app->states().get<korvane::datasheets::DatasheetService>();
      context->assets = *assets;
      // render_view's 3D pictures find part models where the 3D view and exports do.
      context->model_sources =
          std::make_shared<const exports::ModelSources>(exports::model_sources(desktop));
      context->online_lookups = online_lookups;
      context->pictures_allowed = model->reads_pictures;
    }
  }

  std::unique_ptr<brannox_ai::account::HostedTurn> hosted;
  std::shared_ptr<SessionRun> run;
  bool sent = false;
  bool timed_out = false;
  bool session_opened = false;
  if (!outcome) {
    status(STATUS_KIND, starting_line(back_end));
    if (back_end == TurnBackEnd::Brannox) {
      const auto client = setup.account ? setup.account->client : nullptr;
      const std::string tier = std::get<BrannoxProvider>(setup.provider).tier;
      if (client == nullptr) {
        fail(other_failure(brannox_ai::failure::unavailable_message(back_end)));
      } else {
        auto started = co_await on_blocking_pool(
            call, [&] { return brannox_ai::account::start_hosted_turn(client, tier, "design"); });
        if (token.is_cancelled()) {
          fail(chat_cancelled());
        } else if (!started) {
          fail(brannox_ai::failure::failure_from_service_error(started.error(), client->web_url("")));
        } else {
          hosted = std::move(*started);
        }
      }
    }
  }
  if (!outcome && setup.engine == nullptr)
    fail(other_failure(std::string(brannox_ai::engine::RUNTIME_UNAVAILABLE)));
  if (!outcome) {
    auto engine_setup = provider_setup(setup, *model, hosted.get());
    if (!engine_setup) {
      fail(std::move(engine_setup.error()));
    } else {
      run = std::make_shared<SessionRun>();
      run->engine = setup.engine;
      run->setup = std::move(*engine_setup);
      run->setup.effort = run->setup.effort ? run->setup.effort : model->effort;
      run->resume = !change.project.messages.empty();
      run->request.session_id = change.project.session_id;
      run->request.client_name = "korvane";
      run->request.working_folder = working_folder;
      run->request.instructions = build_system_prompt(model->reads_pictures);
      add_tools(run->request, context);

      const std::vector<std::string> notes = change.project.notes_since_chat();
      const std::optional<std::string> changes = turn::changes_context(notes);
      const std::optional<std::string> selected =
          note.empty() ? std::nullopt : std::optional<std::string>(note);
      std::vector<turn::AttachedDatasheet> sheets;
      for (const datasheets::Index& index : *datasheets) sheets.push_back(attached_datasheet(index));
      const std::optional<std::string> sheets_note = turn::datasheet_context(sheets);
      run->message = turn::message_with_context(message, {&changes, &selected, &sheets_note});
      for (const AttachedImage& image : request.images)
        run->pictures.push_back(turn::TurnPicture{image.data, image.mime, image.name});
      run->sink = [status](std::string_view kind, std::string_view text) {
        if (kind == STATUS_KIND) status(STATUS_KIND, text);
      };
      run->token = token;
      run->limits = limits;

      // Awaited as a named task: g++ 12 destroys a temporary inside a co_await operand
      // twice, and this lambda holds the run's shared pointer.
      auto running = on_blocking_pool(call, [run] { return run->run(); });
      auto ran = co_await std::move(running);
      sent = run->sent.load();
      session_opened = ran.opened;
      // The clean-up of a slow turn cancels the token itself; that is no cancellation.
      timed_out = ran.end == turn::TurnEnd::TimedOut;
      if (ran.end == turn::TurnEnd::Cancelled) {
        fail(chat_cancelled());
      } else if (ran.end == turn::TurnEnd::TimedOut) {
        fail(chat_too_slow(back_end));
      } else if (!*ran.result) {
        fail(std::move(ran.result->error()));
      } else {
        // The agent is idle: no tool holds the context any more, but the lock says so.
        auto locking = context->lock.lock();
        auto guard = co_await std::move(locking);
        TurnState& state = context->state;
        auto completed = turn::complete_chat_turn<TurnLeft>(
            std::move(**ran.result), back_end, [&]() -> turn::Completion<TurnLeft> {
              turn::Completion<TurnLeft> left;
              left.has_build = state.last_build.has_value();
              left.failed_build = state.failure_note;
              left.payload.build = std::move(state.last_build);
              left.payload.proposal = std::move(state.proposal);
              return left;
            });
        if (!completed) {
          fail(std::move(completed.error()));
        } else {
          auto& [reply, left] = *completed;
          if (left.proposal) app->emit("part-proposal", part_proposal_payload(*left.proposal));
          if (left.build) {
            outcome = ChatChanged{std::move(*left.build), std::move(reply)};
          } else {
            outcome = ChatUnchanged{std::move(reply)};
          }
        }
      }
    }
  }

  const bool cancelled = !timed_out && token.is_cancelled();
  ChatCommitOptions options;
  options.provider = stored_provider(back_end);
  options.record_all_failures = sent;
  options.record_no_failure = cancelled;
  // A service turn whose session never opened is left to the service: nothing ran on it.
  if (hosted && session_opened) {
    const bool replied = !std::holds_alternative<ChatFailed>(*outcome);
    const int status_code = hosted_finish_status(replied, cancelled);
    const auto ending = status_code == 0   ? brannox_ai::account::TurnOutcome::Completed
                        : status_code == 1 ? brannox_ai::account::TurnOutcome::Failed
                                           : brannox_ai::account::TurnOutcome::Cancelled;
    options.cost = co_await on_blocking_pool(call, [&] { return hosted->end(ending); });
    brannox_ai::account::emit_turn_cost(
        [app](std::string_view event, std::string_view payload) { app->emit(event, payload); }, "design",
        options.cost);
  }

  const RevisionInfo entry{
      chat_revision_label(message), RevisionSource::chat,
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count())};
  // A changed design's revision gets its picture, drawn before the store is locked.
  if (auto* changed = std::get_if<ChatChanged>(&*outcome)) {
    auto finding = on_blocking_pool(call, [&] { return desktop.design_library(change.ticket.project_id); });
    const SharedLibrary library = co_await std::move(finding);
    auto drawing = on_blocking_pool(
        call, [&] { return thumbnail_bytes(design_thumbnail(changed->build, library.get())); });
    changed->build.thumbnail = co_await std::move(drawing);
  }
  co_return co_await on_blocking_pool(call, [&] {
    return commit_chat_design(desktop, outputs, change.ticket, std::move(*outcome), std::move(user), entry,
                              options);
  });
}

std::expected<ChatRequest, std::string> read_chat_request(const Call& call) {
  ChatRequest out;
  auto id = call.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  out.id = std::move(*id);
  auto epoch = call.u64("epoch");
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  out.epoch = *epoch;
  auto prompt = call.text("prompt");
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  out.prompt = std::move(*prompt);
  auto images = call.value<std::vector<AttachedImage>>("images");
  if (!images) return std::unexpected(std::move(images.error()));
  out.images = std::move(*images);
  for (auto [key, list] : {std::pair{"assets", &out.assets}, std::pair{"selection", &out.selection}}) {
    if (!call.has(key)) continue;
    auto read = call.value<std::optional<std::vector<std::string>>>(key);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read) *list = std::move(**read);
  }
  return out;
}

Task<Outcome> chat_command(Call& call, ChatLimits limits) {
  auto request = read_chat_request(call);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto desktop = call.state<Desktop>("state");
  if (!desktop) co_return std::unexpected(std::move(desktop.error()));
  auto outputs = call.state<exports::Outputs>("outputs");
  if (!outputs) co_return std::unexpected(std::move(outputs.error()));
  auto updates = call.state<updates::Updates>("updates");
  if (!updates) co_return std::unexpected(std::move(updates.error()));
  auto turn = run_chat_turn(call, **desktop, **outputs, **updates, std::move(*request), limits);
  auto view = co_await std::move(turn);
  if (!view) co_return std::unexpected(std::move(view.error()));
  co_return jobs::project_state_reply(std::move(*view));
}

namespace {

Task<Outcome> chat_body(Call& call) { return chat_command(call, {}); }

}  // namespace

void register_chat_commands(Dispatcher& dispatcher) { dispatcher.register_task("chat", &chat_body); }

}  // namespace korvane
