#include "brannox-ai/agent/client.hpp"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "brannox-ai/agent/protocol.hpp"
#include "kv-process/os_error.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::agent {
namespace {

using Clock = std::chrono::steady_clock;

// The error code of an answer that names a session the program doesn't have.
constexpr std::int64_t SESSION_NOT_FOUND_CODE = -32004;
constexpr std::int64_t METHOD_NOT_FOUND_CODE = -32601;
constexpr std::int64_t HANDLER_FAILED_CODE = -32000;

class SubscriptionImpl final : public Subscription {
 public:
  void push(SessionEvent event) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      // The events that end a turn are kept past the bound: losing one would leave
      // the turn waiting for its time limit.
      if (queue_.size() >= SUBSCRIBER_QUEUE && event.type != "session.idle" && event.type != "session.error") {
        lost_ = true;
        return;
      }
      queue_.push_back(std::move(event));
    }
    cv_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  SubscriptionItem next(std::optional<Clock::time_point> deadline) override {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !queue_.empty() || lost_ || closed_; };
    if (deadline) {
      if (!cv_.wait_until(lock, *deadline, ready)) return {SubscriptionItem::Kind::TimedOut, {}};
    } else {
      cv_.wait(lock, ready);
    }
    if (!queue_.empty()) {
      SubscriptionItem item{SubscriptionItem::Kind::Event, std::move(queue_.front())};
      queue_.pop_front();
      return item;
    }
    if (lost_) {
      lost_ = false;
      return {SubscriptionItem::Kind::Lost, {}};
    }
    return {SubscriptionItem::Kind::Closed, {}};
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<SessionEvent> queue_;
  bool lost_ = false;
  bool closed_ = false;
};

const std::string* text_param(const kv_json::Value& params, std::string_view key) {
  const kv_json::Value* v = params.find(key);
  return v ? v->if_string() : nullptr;
}

kv_json::Value tool_result_json(const ToolResult& r) {
  kv_json::Object o;
  o.insert("textResultForLlm", kv_json::Value(r.text_result_for_llm));
  o.insert("resultType", kv_json::Value(r.result_type));
  if (r.error) o.insert("error", kv_json::Value(*r.error));
  if (!r.pictures.empty()) {
    kv_json::Array pictures;
    for (const ToolPicture& p : r.pictures) {
      kv_json::Object po;
      po.insert("data", kv_json::Value(p.data));
      po.insert("mimeType", kv_json::Value(p.mime_type));
      po.insert("type", kv_json::Value(p.type));
      po.insert("description", kv_json::Value(p.description));
      pictures.emplace_back(std::move(po));
    }
    o.insert("pictures", kv_json::Value(std::move(pictures)));
  }
  return kv_json::Value(std::move(o));
}

}  // namespace

struct AgentClient::State {
  std::mutex child_mutex;
  std::optional<kv_process::Child> child;
  std::int64_t pid = -1;

  // Guards everything below.
  std::mutex mutex;
  std::condition_variable answered;
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, std::optional<CallResult>> pending;
  std::optional<AgentError> closed;  // why the connection ended
  std::map<std::string, std::vector<std::weak_ptr<SubscriptionImpl>>, std::less<>> subscribers;
  std::map<std::string, SessionHandlers, std::less<>> handlers;
  std::string error_output;

  // The writer's queue.
  std::condition_variable to_write;
  std::deque<std::string> outgoing;
  bool closing_input = false;

  std::mutex models_mutex;  // held across a listing
  std::optional<std::vector<kv_json::Value>> models;

  void kill() {
    std::lock_guard lock(child_mutex);
    if (child) child->kill_group();
  }

  // Ends the connection once: every waiting request fails with the reason and every
  // subscription ends.
  void close(AgentError why) {
    std::vector<std::shared_ptr<SubscriptionImpl>> ended;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      closed = why;
      for (auto& [id, slot] : pending) {
        if (!slot) slot = std::unexpected(why);
      }
      for (auto& [session, list] : subscribers) {
        for (auto& weak : list) {
          if (auto s = weak.lock()) ended.push_back(std::move(s));
        }
      }
      subscribers.clear();
      closing_input = true;
    }
    answered.notify_all();
    to_write.notify_all();
    for (auto& s : ended) s->close();
  }

  bool send(std::string body) {
    {
      std::lock_guard lock(mutex);
      if (closed || closing_input) return false;
      outgoing.push_back(frame(body));
    }
    to_write.notify_one();
    return true;
  }

  void answer(const kv_json::Value& id, const kv_json::Value& result) { send(encode_result(id, result)); }

  void dispatch_response(Message& m) {
    if (!m.id.is_u64()) return;
    {
      std::lock_guard lock(mutex);
      auto it = pending.find(m.id.as_u64());
      if (it == pending.end() || it->second) return;  // abandoned after its time limit
      if (m.has_error) {
        AgentError e = AgentError::of(AgentError::Kind::Answer, std::move(m.error_message));
        e.code = m.error_code;
        if (m.error_code == SESSION_NOT_FOUND_CODE) e.kind = AgentError::Kind::SessionNotFound;
        it->second = std::unexpected(std::move(e));
      } else {
        it->second = std::move(m.result);
      }
    }
    answered.notify_all();
  }

  void dispatch_event(Message& m) {
    if (m.method != "session.event") return;
    const std::string* session = text_param(m.params, "sessionId");
    const std::string* type = text_param(m.params, "type");
    if (!session || !type) return;
    SessionEvent event;
    event.session_id = *session;
    if (const std::string* agent = text_param(m.params, "agentId")) event.agent_id = *agent;
    event.type = *type;
    if (kv_json::Value* data = m.params.find("data")) event.data = std::move(*data);
    std::vector<std::shared_ptr<SubscriptionImpl>> targets;
    {
      std::lock_guard lock(mutex);
      auto it = subscribers.find(event.session_id);
      if (it == subscribers.end()) return;
      auto& list = it->second;
      std::erase_if(list, [](const auto& w) { return w.expired(); });
      for (auto& w : list) {
        if (auto s = w.lock()) targets.push_back(std::move(s));
      }
    }
    // Every subscriber but the last gets a copy.
    for (std::size_t i = 0; i + 1 < targets.size(); ++i) targets[i]->push(event);
    if (!targets.empty()) targets.back()->push(std::move(event));
  }

  std::optional<SessionHandlers> handlers_of(std::string_view session) {
    std::lock_guard lock(mutex);
    auto it = handlers.find(session);
    if (it == handlers.end()) return std::nullopt;
    return it->second;
  }

  void dispatch_request(const std::shared_ptr<State>& self, Message& m) {
    const std::string* session = text_param(m.params, "sessionId");
    const std::string session_id = session ? *session : std::string();
    if (m.method == "permission.request") {
      kv_json::Object o;
      o.insert("kind", kv_json::Value("user-not-available"));
      answer(m.id, kv_json::Value(std::move(o)));
      return;
    }
    if (m.method == "autoModeSwitch.request") {
      SwitchRequest request;
      if (const std::string* code = text_param(m.params, "errorCode")) request.error_code = *code;
      if (const kv_json::Value* s = m.params.find("retryAfterSeconds"); s && s->is_number()) {
        request.retry_after_seconds = s->number_as_f64();
      }
      request.auto_mode_recovery = m.params.find("autoModeRecovery") != nullptr;
      // A request with a recovery context keeps the default answer and changes nothing.
      if (auto h = handlers_of(session_id); h && h->on_switch_request && !request.auto_mode_recovery) {
        h->on_switch_request(request);
      }
      kv_json::Object o;
      o.insert("response", kv_json::Value("no"));
      answer(m.id, kv_json::Value(std::move(o)));
      return;
    }
    if (m.method == "tool.call") {
      auto h = handlers_of(session_id);
      ToolCall call;
      call.session_id = session_id;
      if (const std::string* id = text_param(m.params, "toolCallId")) call.call_id = *id;
      if (const std::string* name = text_param(m.params, "toolName")) call.name = *name;
      if (kv_json::Value* args = m.params.find("arguments")) call.arguments = std::move(*args);
      std::shared_ptr<ToolHandler> handler;
      if (h) {
        if (auto it = h->tools.find(call.name); it != h->tools.end()) handler = it->second;
      }
      if (!handler) {
        ToolResult missing;
        missing.result_type = "failure";
        missing.text_result_for_llm = "The tool " + call.name + " is not available.";
        missing.error = missing.text_result_for_llm;
        answer(m.id, tool_result_json(missing));
        return;
      }
      std::thread([self, handler, call = std::move(call), id = m.id]() {
        self->answer(id, tool_result_json(handler->call(call)));
      }).detach();
      return;
    }
    if (m.method == "provider.token") {
      auto h = handlers_of(session_id);
      const std::string* provider = text_param(m.params, "provider");
      auto token = h ? h->token : nullptr;
      std::thread([self, token, provider = provider ? *provider : std::string(), id = m.id]() {
        if (!token) {
          self->send(encode_error(id, HANDLER_FAILED_CODE, "This session has no token source."));
          return;
        }
        auto got = token(provider);
        if (!got) {
          self->send(encode_error(id, HANDLER_FAILED_CODE, got.error()));
          return;
        }
        kv_json::Object o;
        o.insert("token", kv_json::Value(std::move(*got)));
        self->answer(id, kv_json::Value(std::move(o)));
      }).detach();
      return;
    }
    send(encode_error(m.id, METHOD_NOT_FOUND_CODE, "Korvane doesn't answer " + m.method + "."));
  }

  static void read_loop(std::shared_ptr<State> self, kv_process::UniqueFd out) {
    FrameReader reader;
    std::vector<std::string> bodies;
    std::string buffer(65536, '\0');
    for (;;) {
      const ssize_t n = ::read(out.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        self->close(AgentError::of(AgentError::Kind::Io, kv_process::os_error_text(errno)));
        self->kill();
        return;
      }
      if (n == 0) {
        self->close(AgentError::of(AgentError::Kind::Exited, ""));
        return;
      }
      bodies.clear();
      auto fed = reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), bodies);
      for (std::string& body : bodies) {
        auto message = decode_message(body);
        if (!message) {
          fed = std::unexpected(std::move(message.error()));
          break;
        }
        switch (message->kind) {
          case Message::Kind::Response:
            self->dispatch_response(*message);
            break;
          case Message::Kind::Notification:
            self->dispatch_event(*message);
            break;
          case Message::Kind::Request:
            self->dispatch_request(self, *message);
            break;
        }
      }
      if (!fed) {
        // The stream can no longer be trusted to be cut into messages: the
        // connection is gone.
        self->close(AgentError::of(AgentError::Kind::Io, "the agent program broke the protocol: " + fed.error()));
        self->kill();
        return;
      }
    }
  }

  static void error_loop(std::shared_ptr<State> self, kv_process::UniqueFd err) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(err.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(self->mutex);
      self->error_output.append(buffer, static_cast<std::size_t>(n));
      if (self->error_output.size() > ERROR_OUTPUT_LIMIT) {
        self->error_output.erase(0, self->error_output.size() - ERROR_OUTPUT_LIMIT);
      }
    }
  }

  static void write_loop(std::shared_ptr<State> self, kv_process::UniqueFd in) {
    // A program that stopped reading makes a write raise SIGPIPE; keep it pending on
    // this thread and consume it, so the write just reports EPIPE.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(self->mutex);
        self->to_write.wait(lock, [&] { return !self->outgoing.empty() || self->closing_input; });
        if (self->outgoing.empty()) break;  // closing, and everything was written
        chunk = std::move(self->outgoing.front());
        self->outgoing.pop_front();
        // Join what is queued into one write.
        while (!self->outgoing.empty() && chunk.size() < (std::size_t{1} << 20)) {
          chunk += self->outgoing.front();
          self->outgoing.pop_front();
        }
      }
      std::string_view rest = chunk;
      while (!rest.empty()) {
        const ssize_t n = ::write(in.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          const int error = errno;
          if (error == EPIPE) {
            const timespec zero{0, 0};
            ::sigtimedwait(&pipe_set, nullptr, &zero);
          }
          self->close(AgentError::of(AgentError::Kind::Io, kv_process::os_error_text(error)));
          self->kill();
          return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    // Closing the input asks the program to end.
    in.reset();
  }
};

namespace {

// The last handle ends the program.
struct Owner {
  explicit Owner(std::shared_ptr<AgentClient::State> s) : state(std::move(s)) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  std::shared_ptr<AgentClient::State> state;
  ~Owner() {
    state->close(AgentError::of(AgentError::Kind::Exited, "the agent client was dropped"));
    std::lock_guard lock(state->child_mutex);
    if (state->child) {
      state->child->kill_group();
      state->child->wait();
      state->child.reset();
    }
  }
};

}  // namespace

// The handle keeps an Owner alive through an aliasing pointer to its state.
std::expected<AgentClient, AgentError> AgentClient::start(kv_process::ProcessLauncher& launcher,
                                                          const StartOptions& options) {
  kv_process::ProcessSpec launch;
  launch.program = options.program;
  launch.args = options.args;
  launch.working_dir = options.working_dir;
  // Every inherited variable is dropped (each name begins with the empty prefix) and
  // the given environment is the child's whole one.
  launch.drop_env_prefixes = {""};
  launch.env = options.env;
  launch.in = kv_process::Stdio::pipe;
  launch.out = kv_process::Stdio::pipe;
  launch.err = kv_process::Stdio::pipe;
  auto child = launcher.spawn(launch);
  if (!child) return std::unexpected(AgentError::of(AgentError::Kind::Start, std::move(child.error())));
  auto state = std::make_shared<State>();
  kv_process::UniqueFd in = std::move(child->stdin_pipe());
  kv_process::UniqueFd out = std::move(child->stdout_pipe());
  kv_process::UniqueFd err = std::move(child->stderr_pipe());
  state->pid = child->pid();
  state->child.emplace(std::move(*child));
  std::thread(State::read_loop, state, std::move(out)).detach();
  std::thread(State::error_loop, state, std::move(err)).detach();
  std::thread(State::write_loop, state, std::move(in)).detach();
  auto owner = std::make_shared<Owner>(state);
  return AgentClient(std::shared_ptr<State>(owner, owner->state.get()));
}

std::optional<CallResult> call_until(AgentClient::State& s, std::string_view method,
                                     kv_json::Value params, std::optional<Clock::time_point> deadline) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.closed) return CallResult(std::unexpected(*s.closed));
    id = s.next_id++;
    s.pending.emplace(id, std::nullopt);
  }
  if (!s.send(encode_request(id, method, params))) {
    std::lock_guard lock(s.mutex);
    s.pending.erase(id);
    return CallResult(std::unexpected(s.closed ? *s.closed
                                               : AgentError::of(AgentError::Kind::Exited, "the agent program is stopping")));
  }
  std::unique_lock lock(s.mutex);
  auto it = s.pending.find(id);
  auto done = [&] { return it->second.has_value(); };
  if (deadline) {
    if (!s.answered.wait_until(lock, *deadline, done)) {
      s.pending.erase(it);
      return std::nullopt;
    }
  } else {
    s.answered.wait(lock, done);
  }
  CallResult result = std::move(*it->second);
  s.pending.erase(it);
  return result;
}

CallResult AgentClient::call(std::string_view method, kv_json::Value params) const {
  return *call_until(*state_, method, std::move(params), std::nullopt);
}

std::optional<CallResult> AgentClient::call_within(std::string_view method, kv_json::Value params,
                                                   Millis limit) const {
  return call_until(*state_, method, std::move(params), Clock::now() + limit);
}

std::expected<std::vector<kv_json::Value>, AgentError> AgentClient::list_models() const {
  std::lock_guard lock(state_->models_mutex);
  if (state_->models) return *state_->models;
  auto answer = call("models.list", kv_json::Value(kv_json::Object{}));
  if (!answer) return std::unexpected(std::move(answer.error()));
  const kv_json::Value* models = answer->find("models");
  if (!models || !models->is_array()) {
    return std::unexpected(AgentError::of(AgentError::Kind::Protocol, "the model list has no \"models\" array"));
  }
  state_->models = models->array();
  return *state_->models;
}

std::shared_ptr<Subscription> AgentClient::subscribe(std::string_view session_id) const {
  auto sub = std::make_shared<SubscriptionImpl>();
  std::lock_guard lock(state_->mutex);
  if (state_->closed) {
    sub->close();
  } else {
    state_->subscribers[std::string(session_id)].push_back(sub);
  }
  return sub;
}

void AgentClient::set_handlers(std::string_view session_id, SessionHandlers handlers) const {
  std::lock_guard lock(state_->mutex);
  state_->handlers[std::string(session_id)] = std::move(handlers);
}

void AgentClient::drop_handlers(std::string_view session_id) const {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->handlers.find(session_id); it != state_->handlers.end()) state_->handlers.erase(it);
}

bool AgentClient::stop(Millis limit) const {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing_input = true;
  }
  state_->to_write.notify_all();
  bool ended = false;
  {
    std::lock_guard lock(state_->child_mutex);
    if (state_->child) {
      const auto finished = state_->child->wait_limited(Clock::now() + limit, nullptr, true);
      ended = finished.end == kv_process::RunEnd::exited;
      state_->child.reset();
    }
  }
  state_->close(AgentError::of(AgentError::Kind::Exited, "the agent program was stopped"));
  return ended;
}

bool AgentClient::running() const {
  std::lock_guard lock(state_->mutex);
  return !state_->closed;
}

std::string AgentClient::error_output() const {
  std::lock_guard lock(state_->mutex);
  return state_->error_output;
}

std::int64_t AgentClient::pid() const {
  return state_->pid;
}

}  // namespace brannox_ai::agent
