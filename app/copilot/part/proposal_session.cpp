#include "copilot/part/proposal_session.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include "ai/account_commands.hpp"
#include "brannox-ai/account/hosted_turn.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/engine/start.hpp"
#include "brannox-ai/failure/failure.hpp"
#include "brannox-ai/session/session.hpp"
#include "brannox-ai/turn/open.hpp"
#include "brannox-ai/turn/turn.hpp"
#include "copilot/chat_turn.hpp"
#include "copilot/part/wizard_texts.hpp"
#include "copilot/tools/proposal.hpp"
#include "copilot/tools/results.hpp"
#include "datasheets/cache.hpp"
#include "datasheets/commands.hpp"
#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "datasheets/text.hpp"
#include "desktop/desktop.hpp"
#include "jobs/status.hpp"
#include "platform/runtime.hpp"
#include "shell/managed.hpp"
#include "wizard/wizard.hpp"

namespace korvane::part {

namespace {

namespace account = brannox_ai::account;
namespace turn = brannox_ai::turn;
using kv_json::Value;
using Millis = std::chrono::milliseconds;

ProposalResult fail(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// Work on the blocking pool, awaited until it ends or the token is cancelled (none then).
// The work owns everything it uses, so a wait that is given up leaves it to end by itself.
template <class Work>
Task<std::optional<std::invoke_result_t<Work&>>> off_runtime(Runtime& runtime, Work work,
                                                             CancellationToken token) {
  auto handle = runtime.spawn_blocking(std::move(work));
  auto joining = handle.join();
  auto racing = until_cancelled(std::move(joining), std::move(token));
  auto joined = co_await std::move(racing);
  if (!joined) co_return std::nullopt;
  if (!*joined) throw std::runtime_error(joined->error().describe());
  co_return std::move(**joined);
}

// The same without the token, for steps that end by themselves within their own limits
// (the open and the turn watch the token, the close-down is bounded).
template <class Work>
Task<std::invoke_result_t<Work&>> on_pool(Runtime& runtime, Work work) {
  auto handle = runtime.spawn_blocking(std::move(work));
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  if (!joined) throw std::runtime_error(joined.error().describe());
  co_return std::move(*joined);
}

account::TurnOutcome hosted_outcome(bool failed, bool cancelled) {
  if (!failed) return account::TurnOutcome::Completed;
  return cancelled ? account::TurnOutcome::Cancelled : account::TurnOutcome::Failed;
}

// Ends the hosted service's turn and shows its charge; nothing for other back ends.
Task<void> finish_hosted(Runtime& runtime, std::shared_ptr<account::HostedTurn> hosted,
                         account::TurnOutcome outcome,
                         std::function<void(std::string_view, std::string_view)> emit) {
  if (hosted == nullptr) co_return;
  auto ending = on_pool(runtime, [hosted, outcome] { return hosted->end(outcome); });
  const std::optional<account::Cost> cost = co_await std::move(ending);
  if (emit) account::emit_turn_cost(emit, PART_TURN_KIND, cost);
}

Task<ProposalResult> run_session(ProposalServices s, ProposalArgs args, CancellationToken token) {
  Runtime& runtime = *s.runtime;
  auto progress = [&s](std::string_view stage, std::string_view text) {
    if (s.progress) s.progress(stage, text);
  };
  if (token.is_cancelled()) co_return fail(PROPOSAL_STOPPED);

  // The datasheet: open in the viewer, else stored in the user's library.
  const std::filesystem::path folder = s.data_dir / "library" / "datasheets";
  auto finding = off_runtime(
      runtime,
      [viewer = s.viewer, folder, id = args.datasheet] {
        return datasheets::find_datasheet(*viewer, folder, id);
      },
      token);
  auto found = co_await std::move(finding);
  if (!found) co_return fail(PROPOSAL_STOPPED);
  if (!*found) co_return fail(datasheets::NOT_OPEN);
  const datasheets::OpenDatasheet document = std::move(**found);

  progress("reading", "Reading the datasheet…");
  auto reading = datasheets::cached_text(*s.datasheets, document.path, token);
  auto text = co_await std::move(reading);
  if (token.is_cancelled()) co_return fail(PROPOSAL_STOPPED);
  if (!text) co_return fail(text.error());

  auto hashing = off_runtime(
      runtime,
      [document]() -> std::expected<std::string, std::string> {
        auto bytes = datasheets::read_datasheet_file(document.path, document.name);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return datasheets::sha256_hex_prefix(*bytes, 32);
      },
      token);
  auto hashed = co_await std::move(hashing);
  if (!hashed) co_return fail(PROPOSAL_STOPPED);
  if (!*hashed) co_return fail(hashed->error());
  const std::string sha256 = std::move(**hashed);

  // The back end, as the settings name it now, and the turn's model.
  const std::filesystem::path working_folder =
      s.data_dir / std::string(brannox_ai::engine::AGENT_WORK_FOLDER);
  // The library is loaded here at the latest, away from the runtime's workers.
  auto setting_up = off_runtime(
      runtime,
      [make = s.setup, library = s.library] {
        if (library) (void)library();
        return make();
      },
      token);
  auto set_up = co_await std::move(setting_up);
  if (!set_up) co_return fail(PROPOSAL_STOPPED);
  auto setup = std::make_shared<const SessionSetup>(std::move(*set_up));
  const TurnBackEnd kind = provider_kind(setup->provider);
  const bool message_only = kind == TurnBackEnd::Brannox;
  auto preparing = off_runtime(runtime, [setup] { return prepare_turn_model(*setup); }, token);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return fail(PROPOSAL_STOPPED);
  if (!*prepared) co_return fail(wizard::proposal_failure_text(message_only, prepared->error()));
  const TurnModel model = std::move(**prepared);

  auto context = std::make_shared<WizardContext>();
  context->datasheet_name = document.name;
  context->text = std::move(*text);
  context->pdf = document.path;
  context->reader = s.datasheets->run;
  context->check_proposal = [library = s.library](const Value& arguments) {
    const SharedLibrary current = library();
    ProposalAnswer checked = propose_part_answer(arguments, *current);
    return ProposalCheck{std::move(checked.answer), std::move(checked.proposal)};
  };
  context->status = s.progress;
  context->cancel = token;
  context->reads_pictures = model.reads_pictures;
  const std::string first_message =
      wizard_first_message(document.name, context->text, args.request, args.draft);

  brannox_ai::session::SessionRequest request;
  request.session_id = brannox_ai::engine::new_session_id();
  request.client_name = "korvane";
  request.working_folder = working_folder;
  request.instructions = wizard_system_message();
  ProposalTools tools =
      proposal_tools(runtime, wizard_tool_definitions(document.name, context->text.count), context);
  request.tool_definitions = std::move(tools.definitions);
  request.tool_handlers = std::move(tools.handlers);
  request.tool_names = std::move(tools.names);
  progress("reading", starting_line(kind));

  brannox_ai::providers::ProviderSetup provider = turn_provider_setup(*setup, model);
  std::shared_ptr<account::HostedTurn> hosted;
  if (kind == TurnBackEnd::Brannox) {
    std::shared_ptr<account::AccountClient> client =
        setup->account != nullptr ? setup->account->client : nullptr;
    if (client == nullptr) {
      co_return fail(wizard::proposal_failure_text(
          true, brannox_ai::failure::failure_from_service_error(
                    account::AccountError::of(account::AccountError::Kind::NotSignedIn), "")));
    }
    const std::string tier = provider.models.empty() ? model.name : provider.models.front().id;
    account::Spawner spawner = [&runtime](std::function<void()> work) {
      (void)runtime.spawn_blocking(std::move(work));
    };
    auto starting = off_runtime(
        runtime,
        [client, tier, spawner] {
          return account::start_hosted_turn(client, tier, PART_TURN_KIND, spawner);
        },
        token);
    auto started = co_await std::move(starting);
    if (!started) co_return fail(PROPOSAL_STOPPED);
    if (!*started) {
      co_return fail(wizard::proposal_failure_text(
          true, brannox_ai::failure::failure_from_service_error(started->error(),
                                                               client->config().site_url)));
    }
    hosted = std::move(**started);
    provider = brannox_ai::providers::add_turn_header(std::move(provider), hosted->started().turn_id);
  }

  // The open watches the token itself; an opening overtaken by it ends on its own.
  std::shared_ptr<brannox_ai::engine::Engine> engine = setup->engine;
  auto opening = on_pool(runtime, [engine, request = std::move(request), provider, token]() mutable {
    if (engine == nullptr) {
      turn::TurnOutcome<brannox_ai::session::ReadySession> none;
      none.result = std::unexpected(brannox_ai::failure::other_failure(
          std::string(brannox_ai::engine::RUNTIME_UNAVAILABLE)));
      return none;
    }
    return turn::open_session_or_cancel(engine, std::move(request), std::move(provider), false,
                                        [token] { return token.is_cancelled(); });
  });
  auto opened = co_await std::move(opening);
  if (opened.end != turn::TurnEnd::Done || !*opened.result) {
    const bool cancelled = opened.end != turn::TurnEnd::Done || token.is_cancelled();
    auto finishing = finish_hosted(runtime, hosted, hosted_outcome(true, cancelled), s.emit);
    co_await std::move(finishing);
    if (cancelled) co_return fail(PROPOSAL_STOPPED);
    co_return fail(wizard::proposal_failure_text(message_only, opened.result->error()));
  }
  auto ready = std::make_shared<brannox_ai::session::ReadySession>(std::move(**opened.result));

  // The turn, bounded at the limit from now.
  const auto deadline = std::chrono::steady_clock::now() + s.turn_limit;
  auto running = on_pool(runtime, [ready, provider, first_message, progress_sink = s.progress,
                                   token, deadline] {
    turn::TurnInputs inputs;
    inputs.session = &ready->session;
    inputs.message = first_message;
    inputs.setup = &provider;
    inputs.sink = [progress_sink](std::string_view stage, std::string_view text) {
      if (progress_sink) progress_sink(stage, text);
    };
    inputs.retry_after = ready->retry_after;
    inputs.variant = turn::TurnVariant::Part;
    inputs.cancelled = [token] { return token.is_cancelled(); };
    inputs.deadline = deadline;
    return turn::run_turn(inputs);
  });
  auto ran = co_await std::move(running);
  std::optional<std::string> failure;
  if (ran.end == turn::TurnEnd::Cancelled || token.is_cancelled()) {
    failure = std::string(PROPOSAL_STOPPED);
  } else if (ran.end == turn::TurnEnd::TimedOut) {
    failure = part_turn_too_slow(kind);
  } else if (!*ran.result) {
    failure = turn::part_turn_failure_text(ran.result->error(), kind);
  }

  // Close-down: an abort only after a failure, a detach always; neither is waited for
  // past its 3 seconds, and what they answer changes nothing.
  auto closing = on_pool(runtime, [ready, failed = failure.has_value()] {
    const auto& client = ready->session.client;
    const Value params = brannox_ai::session::session_id_params(ready->session.id);
    if (failed) (void)client.call_within("session.abort", params, CLOSE_DOWN_LIMIT);
    (void)client.call_within("session.detach", params, CLOSE_DOWN_LIMIT);
    client.drop_handlers(ready->session.id);
    return true;
  });
  co_await std::move(closing);

  auto finishing = finish_hosted(
      runtime, std::move(hosted),
      hosted_outcome(failure.has_value(), failure && token.is_cancelled()), s.emit);
  co_await std::move(finishing);

  std::optional<Value> latest;
  {
    auto locking = context->turn_lock.lock();
    auto guard = co_await std::move(locking);
    latest = std::move(context->turn.last_proposal);
    context->turn.last_proposal.reset();
  }
  if (failure) co_return fail(*failure);
  if (!latest) co_return fail(NO_PART_PROPOSED);
  co_return wizard::stamp_datasheet(std::move(*latest), document.name, sha256);
}

}  // namespace

ProposalTools proposal_tools(Runtime& runtime, kv_json::Array definitions,
                             std::shared_ptr<WizardContext> context) {
  ProposalTools tools;
  for (Value& definition : definitions) {
    const Value* name = definition.find("name");
    if (name == nullptr || !name->is_string()) continue;
    std::optional<WizardTool> kind;
    if (name->string() == WIZARD_READ_TOOL) kind = WizardTool::ReadDatasheet;
    if (name->string() == WIZARD_PROPOSE_TOOL) kind = WizardTool::ProposePart;
    if (!kind || tools.handlers.contains(name->string())) continue;
    tools.names.push_back(name->string());
    tools.handlers.emplace(name->string(), std::make_shared<WizardToolHandler>(runtime, context, *kind));
    tools.definitions.push_back(std::move(definition));
  }
  return tools;
}

brannox_ai::agent::ToolResult WizardToolHandler::call(const brannox_ai::agent::ToolCall& call) {
  try {
    WizardToolAnswer answer = runtime_.block_on(dispatch_wizard_tool(context_, tool_, call.arguments));
    ToolResult result = tool_result(Value(std::move(answer.answer)), answer.success);
    for (ImageResult& picture : answer.pictures) {
      result.pictures.push_back({std::move(picture.data), std::move(picture.mime_type),
                                 std::move(picture.type), std::move(picture.description)});
    }
    return result;
  } catch (const std::exception& error) {
    return tool_failure(error.what());
  }
}

std::string part_turn_too_slow(TurnBackEnd back_end) {
  return std::string(brannox_ai::failure::sentence_name(back_end)) +
         " took longer than 10 minutes; nothing changed.";
}

Task<ProposalResult> run_part_proposal(ProposalServices services, ProposalArgs args,
                                       CancellationToken token) {
  try {
    auto session = run_session(std::move(services), std::move(args), token);
    co_return co_await std::move(session);
  } catch (const std::exception& error) {
    co_return fail("The part proposal stopped unexpectedly (" + std::string(error.what()) + ").");
  }
}

std::expected<ProposalServices, std::string> proposal_services(const AppHandle& app) {
  auto desktop = app->states().get<Desktop>();
  auto viewer = app->states().get<datasheets::viewer::Viewer>();
  auto service = app->states().get<datasheets::DatasheetService>();
  if (desktop == nullptr || viewer == nullptr || service == nullptr)
    return std::unexpected(std::string("the Part wizard's services aren't running"));
  ProposalServices s;
  s.runtime = &app->runtime();
  s.data_dir = desktop->data_dir;
  // The viewer lives as long as the application's states; the session holds the
  // application's handle through its progress callback.
  s.viewer = &viewer->held;
  s.datasheets = std::move(service);
  s.library = [desktop] { return desktop->library(); };
  s.setup = [desktop, account = app->states().get<ai::BrannoxAccount>()] {
    return setup_assistant_session(*desktop, account);
  };
  s.progress = jobs::part_progress_callback(app);
  s.emit = [app](std::string_view event, std::string_view payload) {
    (void)app->emit(event, payload);
  };
  return s;
}

Task<ProposalResult> run_part_proposal(AppHandle app, ProposalArgs args, CancellationToken token) {
  auto services = proposal_services(app);
  if (!services) co_return std::unexpected(std::move(services.error()));
  auto session = run_part_proposal(std::move(*services), std::move(args), std::move(token));
  co_return co_await std::move(session);
}

}  // namespace korvane::part
