#include "brannox-ai/turn/turn.hpp"

#include "kv-json/value.hpp"
#include "kv-model/text.hpp"

namespace brannox_ai::turn {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr Millis WAIT_SLICE{50};

std::string name_start(ProviderKind kind) {
  return std::string(failure::sentence_name(kind));
}

// The first `chars` characters of the text.
std::string first_chars(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) at += kv_model::decode_utf8(text, at).size;
  return std::string(text.substr(0, at));
}

}  // namespace

bool EmitThrottle::allow(std::string_view kind) {
  const Instant now = clock_();
  auto it = last_.find(kind);
  if (it != last_.end() && now - it->second <= period_) return false;
  if (it == last_.end()) {
    last_.emplace(std::string(kind), now);
  } else {
    it->second = now;
  }
  return true;
}

std::string allowance_text(TurnVariant variant, ProviderKind kind) {
  const std::string name = name_start(kind);
  if (variant == TurnVariant::Part) {
    return name +
           " used its whole output allowance twice in a row without proposing a part. Ask again, for one package or a "
           "part of the pin table at a time.";
  }
  std::string reason;
  switch (kind) {
    case ProviderKind::Copilot:
      reason =
          "usually because Max or Extra high reasoning effort spends it all on thinking. The saved design is unchanged. "
          "Choose a lower effort (High works well), or ask for the board in stages";
      break;
    case ProviderKind::Brannox:
      reason = "usually because the request asks for a whole board at once. The saved design is unchanged. Ask for the "
               "board in stages";
      break;
    case ProviderKind::Byok:
    case ProviderKind::Local:
      reason =
          "usually because the model spends it all on thinking. The saved design is unchanged. Lower the connection's "
          "reasoning effort, or ask for the board in stages";
      break;
  }
  return name + " used its whole output allowance twice in a row without producing a design, " + reason +
         ", for example the parts and connections first and the layout next.";
}

std::string part_turn_failure_text(const Failure& f, ProviderKind kind) {
  return kind == ProviderKind::Brannox ? f.message : failure::format_failure(f);
}

TurnOutcome<std::string> run_turn(const TurnInputs& in) {
  const providers::ProviderSetup& setup = *in.setup;
  const ProviderKind kind = setup.kind;
  const bool chat = in.variant == TurnVariant::Chat;
  auto emit = [&](std::string_view k, std::string_view text) {
    if (chat) {
      in.sink(k, text);
    } else if (k == "status") {
      in.sink("reading", text);
    }
  };
  auto done = [](std::expected<std::string, Failure> r) {
    return TurnOutcome<std::string>{TurnEnd::Done, std::move(r)};
  };
  auto fail = [&](Failure f) { return done(std::unexpected(std::move(f))); };

  // Subscribe first: no event of the turn may come before the subscription.
  const agent::AgentClient& client = in.session->client;
  std::shared_ptr<agent::Subscription> events = client.subscribe(in.session->id);

  kv_json::Object params;
  params.insert("sessionId", kv_json::Value(in.session->id));
  params.insert("prompt", kv_json::Value(in.message));
  if (chat && !in.pictures.empty()) {
    kv_json::Array attachments;
    for (const TurnPicture& p : in.pictures) {
      kv_json::Object a;
      a.insert("type", kv_json::Value("blob"));
      a.insert("data", kv_json::Value(p.data));
      a.insert("mimeType", kv_json::Value(p.mime_type));
      a.insert("displayName", kv_json::Value(p.display_name));
      attachments.emplace_back(std::move(a));
    }
    params.insert("attachments", kv_json::Value(std::move(attachments)));
  }
  if (!setup.headers.empty()) {
    kv_json::Object headers;
    for (const auto& [name, value] : setup.headers) headers.insert(name, kv_json::Value(value));
    params.insert("headers", kv_json::Value(std::move(headers)));
  }
  if (chat) emit("status", name_start(kind) + " is reading your request\u2026");
  std::optional<agent::CallResult> accepted;
  if (in.deadline) {
    const auto left = std::max(std::chrono::duration_cast<Millis>(*in.deadline - SteadyClock::now()), Millis{0});
    accepted = client.call_within("session.send", kv_json::Value(std::move(params)), left);
  } else {
    accepted = client.call("session.send", kv_json::Value(std::move(params)));
  }
  if (!accepted) return {TurnEnd::TimedOut, std::nullopt};
  if (!*accepted) {
    return fail(failure::failure_with_context(
        kind, "Could not send the message to " + std::string(failure::inner_name(kind)), accepted->error()));
  }
  if (in.sent) in.sent->exchange(true);

  const std::string allowance = allowance_text(in.variant, kind);
  const std::optional<std::string>& web_address = setup.web_address;
  TurnState state;
  EmitThrottle throttle(in.clock, in.throttle);
  using K = AgentEvent::Kind;
  for (;;) {
    if (in.cancelled && in.cancelled()) return {TurnEnd::Cancelled, std::nullopt};
    const Instant now = SteadyClock::now();
    if (in.deadline && now >= *in.deadline) return {TurnEnd::TimedOut, std::nullopt};
    Instant until = now + WAIT_SLICE;
    if (in.deadline && *in.deadline < until) until = *in.deadline;
    agent::SubscriptionItem item = events->next(in.cancelled || in.deadline ? std::optional(until) : std::nullopt);
    switch (item.kind) {
      case agent::SubscriptionItem::Kind::TimedOut:
      case agent::SubscriptionItem::Kind::Lost:
        continue;
      case agent::SubscriptionItem::Kind::Closed:
        return fail(failure::connection_lost_failure(
            kind, "The session's events: " + std::string(agent::SUBSCRIPTION_CLOSED)));
      case agent::SubscriptionItem::Kind::Event:
        break;
    }
    const agent::SessionEvent& event = item.event;
    if (event.agent_id && !event.agent_id->empty()) continue;  // a sub-agent's
    const AgentEvent e = classify_event(event.type, event.data);
    switch (e.kind) {
      case K::TurnStart:
        ++state.step;
        state.output_tokens = 0;
        state.written = 0;
        state.thinking.clear();
        state.progressed = false;
        emit("step", std::to_string(state.step));
        break;
      case K::Reasoning:
        state.thinking += e.text;
        if (state.thinking.size() > REASONING_KEPT_LIMIT) {
          std::size_t start = state.thinking.size() - REASONING_TAIL;
          while (start < state.thinking.size() && (static_cast<unsigned char>(state.thinking[start]) & 0xC0) == 0x80) {
            ++start;
          }
          state.thinking.erase(0, start);
        }
        if (throttle.allow("thinking")) emit("thinking", state.thinking);
        break;
      case K::Streaming:
        if (throttle.allow("bytes")) emit("bytes", std::to_string(e.number));
        break;
      case K::ToolInput:
        state.written += e.input_bytes;
        if (throttle.allow("writing")) emit("writing", std::to_string(state.written));
        break;
      case K::ToolStart:
        state.progressed = true;
        break;
      case K::Usage:
        raise_to(state.output_tokens, std::max<std::int64_t>(e.number, 0));
        break;
      case K::TurnEnd:
        if (state.progressed) {
          state.misses = 0;
        } else if (state.output_tokens >= ALLOWANCE_TOKENS) {
          ++state.misses;
          if (state.misses == 1) {
            emit("status", name_start(kind) + " ran out of room in one step and is trying again\u2026");
          } else {
            return fail(failure::other_failure(allowance));
          }
        }
        break;
      case K::MessageDelta:
        if (e.message_id && (!state.message_id || *state.message_id != *e.message_id)) {
          state.message_id = std::string(*e.message_id);
          state.reply.clear();
          emit("restart", "");
        }
        if (state.reply.size() < REPLY_LIMIT) {
          state.reply += e.text;
          emit("delta", e.text);
        }
        break;
      case K::Message:
        if (e.has_text) {
          state.progressed = true;
          state.reply = first_chars(e.text, FINAL_MESSAGE_CHARS);
          emit("message", state.reply);
        }
        if (e.has_tool_requests) state.progressed = true;
        break;
      case K::ModelCallError:
        emit("status", name_start(kind) + " is retrying\u2026");
        break;
      case K::SessionError: {
        Failure f = failure::failure_from_error_data(kind, *e.error_data);
        const kv_json::Value* eligible = e.error_data->find("eligibleForAutoSwitch");
        if (f.reason == failure::FailureReason::RateLimit && !f.retry_after && eligible && eligible->is_bool() &&
            eligible->as_bool() && in.retry_after) {
          f.retry_after = session::wait_retry_after(in.retry_after_wait, *in.retry_after);
        }
        if (web_address) f = failure::with_remediation_link(std::move(f), *web_address);
        return fail(std::move(f));
      }
      case K::Idle:
        return done(std::move(state.reply));
      case K::Other:
        break;
    }
  }
}

}  // namespace brannox_ai::turn
