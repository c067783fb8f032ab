#include "ai/agent_commands.hpp"

#include <memory>
#include <stdexcept>
#include <thread>

#include "ai/account_commands.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/github/sign_in.hpp"
#include "commands/frame.hpp"
#include "copilot/drafts.hpp"
#include "design/report.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/sink.hpp"
#include "shell/managed.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::ai {

namespace engine = brannox_ai::engine;
namespace github = brannox_ai::github;

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

engine::Engine& engine_of(Desktop& desktop) {
  if (!desktop.engine) throw std::logic_error("the assistant engine was not made at start-up");
  return *desktop.engine;
}

bool change_running(Desktop& desktop) {
  auto held = desktop.store.lock();
  return *held && (*held)->active_change().has_value();
}

void forget_model_list(Desktop& desktop) {
  std::lock_guard lock(desktop.model_cache.lock);
  desktop.model_cache.list.reset();
}

Outcome status_answer(const engine::AuthStatus& status) {
  return answer_json_text(engine::write_auth_status(status));
}

Outcome auth_status(Call& call) {
  TRY_ARG(desktop, call.state<Desktop>("state"));
  return status_answer(engine_of(**desktop).status());
}

// Holds the shared sign-in slot from the claim until it is dropped.
class SignInGuard {
 public:
  explicit SignInGuard(brannox_ai::account::SignInSlot& slot) : slot_(&slot) {}
  SignInGuard(const SignInGuard&) = delete;
  SignInGuard& operator=(const SignInGuard&) = delete;
  ~SignInGuard() { release(); }
  void release() {
    if (slot_) slot_->clear();
    slot_ = nullptr;
  }

 private:
  brannox_ai::account::SignInSlot* slot_;
};

Outcome sign_in(Call& call) {
  TRY_ARG(desktop, call.state<Desktop>("state"));
  if (change_running(**desktop)) {
    return std::unexpected(std::string("Wait for the current change to finish before signing in."));
  }
  engine::Engine& e = engine_of(**desktop);
  std::shared_ptr<brannox_ai::account::SignInCancel> cancel = e.sign_in.begin();
  if (!cancel) return std::unexpected(std::string("A sign-in is already in progress."));
  SignInGuard guard(e.sign_in);

  const auto program = engine::agent_program();
  if (!program) {
    return std::unexpected(std::string("The bundled Copilot command line is unavailable on this computer."));
  }
  std::vector<engine::EnvEntry> entries = {{"NO_COLOR", "1"}, {"FORCE_COLOR", "0"}};
  for (engine::EnvEntry& entry : engine::agent_env(e.config())) entries.push_back(std::move(entry));
  github::AgentLogin login;
  login.program = *program;
  login.env = engine::apply_environment(entries);
  login.code_lifetime = e.limits().sign_in_code;
  const AppHandle app = call.app();
  auto done = github::run_agent_login(app->launcher(), login, *cancel, [&](const github::LoginCode& code) {
    (void)app->emit("login-code", github::login_code_payload(code));  // a failed emit changes nothing
  });
  if (!done) return std::unexpected(std::move(done.error()));

  // The next client reads the new credentials; a fresh agent may not know them yet.
  e.stop_runtime();
  engine::AuthStatus status = e.status();
  for (int again = 0; again < 3 && !status.signed_in; ++again) {
    std::this_thread::sleep_for(e.limits().sign_in_recheck);
    status = e.status();
  }
  if (!status.signed_in) {
    return std::unexpected("GitHub accepted the sign-in, but Copilot did not confirm access: " +
                           status.error.value_or(""));
  }
  guard.release();
  forget_model_list(**desktop);
  return status_answer(status);
}

Outcome cancel_sign_in(Call& call) {
  TRY_ARG(desktop, call.state<Desktop>("state"));
  if ((*desktop)->engine) (*desktop)->engine->cancel_sign_in();
  return answer_null();
}

const kv_json::Value* member(const kv_json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

Outcome sign_out(Call& call) {
  TRY_ARG(desktop, call.state<Desktop>("state"));
  if (change_running(**desktop)) {
    return std::unexpected(std::string("Wait for the current change to finish before signing out."));
  }
  engine::Engine& e = engine_of(**desktop);
  TRY_ARG(client, e.client());
  auto status = client->call("auth.getStatus", kv_json::Value(kv_json::Object{}));
  if (!status) return std::unexpected(status.error().display());
  const kv_json::Value* signed_in = member(*status, "isAuthenticated");
  const kv_json::Value* kind = member(*status, "authType");
  if (signed_in && signed_in->is_bool() && signed_in->as_bool()) {
    const std::string_view type = kind && kind->is_string() ? std::string_view(kind->string()) : std::string_view{};
    const bool known = kind && kind->is_string();
    if (!(known && type == "user")) {
      if (known && type == "gh-cli") {
        return std::unexpected(
            std::string("Copilot is using your GitHub CLI sign-in. Run `gh auth logout` to remove it."));
      }
      if (known && (type == "env" || type == "token")) {
        return std::unexpected(std::string(
            "Copilot is using a token from an environment variable (COPILOT_GITHUB_TOKEN, GH_TOKEN or "
            "GITHUB_TOKEN). Remove it to sign out."));
      }
      return std::unexpected("This sign-in is managed outside " + e.config().product_name + ".");
    }
  }
  auto current = client->call("account.getCurrentAuth", kv_json::Value(kv_json::Object{}));
  if (!current) return std::unexpected(current.error().display());
  if (const kv_json::Value* info = member(*current, "authInfo"); info && !info->is_null()) {
    kv_json::Object params;
    params.insert("authInfo", *info);
    auto out = client->call("account.logout", kv_json::Value(std::move(params)));
    if (!out) return std::unexpected("Could not sign out: " + out.error().display());
  }
  e.stop_runtime();
  const engine::AuthStatus after = e.status();
  forget_model_list(**desktop);
  return status_answer(after);
}

Outcome list_models(Call& call) {
  TRY_ARG(refresh, call.value<bool>("refresh"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  auto listed = engine::fetch_model_list(engine_of(**desktop), (*desktop)->model_cache, *refresh);
  if (!listed) return std::unexpected(std::move(listed.error()));
  return answer_json_text(brannox_ai::models::write_model_choices(*listed));
}

Outcome read_draft(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(turn, call.text("turn"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  const std::shared_ptr<const TurnDraft> draft = current_turn_draft(**desktop, *id, *turn);
  if (draft == nullptr) return std::unexpected(std::string(DRAFT_NOT_CURRENT));
  std::string text;
  ReplyWriter w(text);
  w.begin_object();
  w.key("turn");
  w.string(*turn);
  w.key("build");
  w.u64(draft->n);
  w.key("design");
  w.value(draft->design);
  w.key("report");
  kv_json::Codec<Report>::write(draft->report, w);
  w.end_object();
  if (w.error()) return std::unexpected(*w.error());
  return answer_json_text(std::move(text));
}

// One proposal in the whole application: a new one stops the one before, and the
// entry is cleared only by the proposal it belongs to.
Task<Outcome> propose_part(Call& call) {
  auto asked = read_proposal_args(call);
  if (!asked) co_return std::unexpected(std::move(asked.error()));
  auto desktop = call.state<Desktop>("desktop");
  if (!desktop) co_return std::unexpected(std::move(desktop.error()));
  auto viewer = call.state<datasheets::viewer::Viewer>("viewer");
  if (!viewer) co_return std::unexpected(std::move(viewer.error()));
  auto proposals = call.state<copilot::part::Proposals>("proposals");
  if (!proposals) co_return std::unexpected(std::move(proposals.error()));
  copilot::part::Proposals& slot = **proposals;
  if (!slot.session) throw std::logic_error("no part proposal session was connected at start-up");

  const std::uint64_t generation = slot.generation.fetch_add(1);
  CancellationToken token;
  std::optional<copilot::part::Proposals::Current> previous;
  {
    auto held = slot.running.lock();
    previous = std::exchange(*held, copilot::part::Proposals::Current{generation, token});
  }
  if (previous) previous->token.cancel();

  auto running = slot.session(call.app(), *desktop, *viewer, std::move(*asked), token);
  std::expected<kv_json::Value, std::string> proposal = co_await std::move(running);
  {
    auto held = slot.running.lock();
    if (*held && (*held)->generation == generation) held->reset();
  }
  if (token.is_cancelled()) co_return std::unexpected(std::string("Stopped."));
  if (!proposal) co_return std::unexpected(std::move(proposal.error()));
  co_return answer_value(*proposal);
}

}  // namespace

std::expected<copilot::part::PartProposalRequest, std::string> read_proposal_args(const Call& call) {
  TRY_ARG(draft, call.value<kv_json::Value>("draft"));
  TRY_ARG(datasheet, call.text("datasheet"));
  std::optional<std::string> request;
  if (call.has("request")) {
    TRY_ARG(given, call.value<std::optional<std::string>>("request"));
    request = std::move(*given);
  }
  return copilot::part::PartProposalRequest{std::move(*draft), std::move(*datasheet), std::move(request)};
}

#undef TRY_ARG

void share_sign_in_slot(App& app, Desktop& desktop) {
  auto account = app.states().get<BrannoxAccount>();
  if (!account || !desktop.engine) return;
  account->sign_in_slot =
      std::shared_ptr<brannox_ai::account::SignInSlot>(desktop.engine, &desktop.engine->sign_in);
}

void register_agent_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("auth_status", &run_blocking<auth_status>);
  dispatcher.register_task("sign_in", &run_blocking<sign_in>);
  dispatcher.register_task("sign_out", &run_blocking<sign_out>);
  dispatcher.register_immediate("cancel_sign_in", &cancel_sign_in);
  dispatcher.register_task("list_models", &run_blocking<list_models>);
  dispatcher.register_task("read_draft", &run_blocking<read_draft>);
  dispatcher.register_task("propose_part", &propose_part);
}

}  // namespace korvane::ai
