// A stand-in for the agent program in tests: speaks the agent protocol over its
// standard streams and plays the JSON script named by FAKE_AGENT_SCRIPT. It appends
// each start to FAKE_AGENT_LOG/starts.jsonl and every message it receives to
// FAKE_AGENT_LOG/received.jsonl, one compact JSON text a line.
//
// The script is one run, or {"runs":[…]} where the n-th start plays the n-th run (the
// last one again when there are fewer). A run is {"stderr"?, "steps":[…]}; a step is
//   {"expect":method, "params"?:subset, "delay_ms"?, and "result" | "error":{code,message}
//    | "no_answer":true | "exit":code}   the next request, answered so
//   {"event":params}                      a "session.event" notification
//   {"request":method, "params"}          a request to the client; its answer is logged
//   {"stdout":text} / {"stderr":text}     raw text on a stream
//   {"sleep_ms":n} / {"exit":code}
//   {"burst":n}                           n generated session events, then "session.idle"
//   {"tool_calls":n}                      n "tool.call" requests one after another; the
//                                         median round trip in µs goes to round_trip.txt
// A request that does not match its step is answered with an error naming it and
// logged with "mismatch"; requests after the last step are answered with {}. A text
// "$session" in an event's or a request's params stands for the "sessionId" of the
// latest "session.create" or "session.resume", for clients that make their own ids.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "brannox-ai/agent/protocol.hpp"
#include "event_burst.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

extern char** environ;

namespace {

using brannox_ai::agent::Message;
using kv_json::Value;

std::string log_dir() {
  const char* dir = std::getenv("FAKE_AGENT_LOG");
  return dir ? dir : ".";
}

void append_line(const std::string& file, const std::string& line) {
  std::ofstream out(log_dir() + "/" + file, std::ios::app);
  out << line << "\n";
}

std::size_t count_lines(const std::string& file) {
  std::ifstream in(log_dir() + "/" + file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) std::_Exit(9);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void send(std::string_view body) {
  write_all(1, brannox_ai::agent::frame(body));
}

// Whether every member of `want` is in `have` with an equal value (objects compared
// by subset again).
bool subset(const Value& want, const Value& have) {
  if (!want.is_object()) return want == have;
  if (!have.is_object()) return false;
  for (const auto& m : want.object()) {
    const Value* h = have.find(m.key);
    if (!h || !subset(m.value, *h)) return false;
  }
  return true;
}

std::string opened_session = "s1";

// The value with every text "$session" replaced by the latest opened session's id.
Value with_session(Value value) {
  if (value.is_string() && value.string() == "$session") return Value(opened_session);
  if (value.is_object()) {
    kv_json::Object out;
    for (const auto& m : value.object()) out.insert(m.key, with_session(m.value));
    return Value(std::move(out));
  }
  if (value.is_array()) {
    for (auto& v : value.array()) v = with_session(std::move(v));
  }
  return value;
}

brannox_ai::agent::FrameReader reader;
std::deque<Message> backlog;

// The next message from the client; exits at the end of its input.
Message next_message() {
  while (backlog.empty()) {
    char buffer[65536];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) std::_Exit(0);
    std::vector<std::string> bodies;
    if (!reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)), bodies)) std::_Exit(8);
    static const bool quiet = std::getenv("FAKE_AGENT_QUIET") != nullptr;  // for timings
    for (std::string& body : bodies) {
      if (!quiet) append_line("received.jsonl", body);
      auto m = brannox_ai::agent::decode_message(body);
      if (!m) std::_Exit(7);
      backlog.push_back(std::move(*m));
    }
  }
  Message m = std::move(backlog.front());
  backlog.pop_front();
  return m;
}

void sleep_ms(const Value* ms) {
  if (ms && ms->is_u64()) std::this_thread::sleep_for(std::chrono::milliseconds(ms->as_u64()));
}

void answer_step(const Value& step, const Message& m) {
  sleep_ms(step.find("delay_ms"));
  if (const Value* code = step.find("exit")) std::_Exit(code->is_u64() ? static_cast<int>(code->as_u64()) : 1);
  if (const Value* no = step.find("no_answer"); no && no->is_bool() && no->as_bool()) return;
  if (const Value* error = step.find("error")) {
    const Value* code = error->find("code");
    const Value* text = error->find("message");
    std::int64_t c = -1;
    if (code && code->is_i64()) c = code->as_i64();
    if (code && code->is_u64()) c = static_cast<std::int64_t>(code->as_u64());
    send(brannox_ai::agent::encode_error(m.id, c, text && text->is_string() ? text->string() : "error"));
    return;
  }
  const Value* result = step.find("result");
  send(brannox_ai::agent::encode_result(m.id, result ? *result : Value(kv_json::Object{})));
}

void log_start() {
  kv_json::Object start;
  char cwd[4096];
  start.insert("cwd", Value(::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string()));
  kv_json::Object env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    // Only the variables the tests look at.
    if (!name.starts_with("COPILOT") && !name.starts_with("KORVANE") && !name.starts_with("TEST_")) continue;
    env.insert(entry.substr(0, eq), Value(eq == std::string_view::npos ? "" : entry.substr(eq + 1)));
  }
  start.insert("env", Value(std::move(env)));
  append_line("starts.jsonl", kv_json::to_compact(Value(std::move(start))));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t run_index = count_lines("starts.jsonl");
  log_start();
  {
    kv_json::Array args;
    for (int i = 1; i < argc; ++i) args.emplace_back(std::string(argv[i]));
    append_line("argv.jsonl", kv_json::to_compact(Value(std::move(args))));
  }
  const char* script_path = std::getenv("FAKE_AGENT_SCRIPT");
  Value script{kv_json::Object{}};
  if (script_path) {
    std::ifstream in(script_path);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = kv_json::parse_json_value(text.str());
    if (!parsed) return 5;
    script = std::move(*parsed);
  }
  Value run = script;
  if (const Value* runs = script.find("runs"); runs && runs->is_array() && !runs->array().empty()) {
    const auto& list = runs->array();
    run = list[std::min(run_index, list.size() - 1)];
  }
  if (const Value* err = run.find("stderr"); err && err->is_string()) write_all(2, err->string());
  if (const Value* steps = run.find("steps"); steps && steps->is_array()) {
    for (const Value& step : steps->array()) {
      if (const Value* expect = step.find("expect")) {
        for (;;) {
          Message m = next_message();
          if (m.kind != Message::Kind::Request) continue;
          const Value* params = step.find("params");
          if (expect->is_string() && m.method == expect->string() && (!params || subset(*params, m.params))) {
            if (m.method == "session.create" || m.method == "session.resume") {
              if (const Value* id = m.params.find("sessionId"); id && id->is_string()) opened_session = id->string();
            }
            answer_step(step, m);
            break;
          }
          kv_json::Object note;
          note.insert("mismatch", Value(m.method));
          append_line("received.jsonl", kv_json::to_compact(Value(std::move(note))));
          send(brannox_ai::agent::encode_error(m.id, -32603, "unexpected request " + m.method));
        }
      } else if (const Value* event = step.find("event")) {
        send(brannox_ai::agent::encode_notification("session.event", with_session(*event)));
      } else if (const Value* request = step.find("request")) {
        static std::uint64_t next_id = 1000;
        const std::uint64_t id = next_id++;
        const Value* params = step.find("params");
        send(brannox_ai::agent::encode_request(id, request->is_string() ? request->string() : "",
                                               with_session(params ? *params : Value(kv_json::Object{}))));
        // Wait for its answer; requests that come first wait for the next steps.
        std::deque<Message> held;
        for (;;) {
          Message m = next_message();
          if (m.kind == Message::Kind::Response && m.id.is_u64() && m.id.as_u64() == id) break;
          held.push_back(std::move(m));
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) backlog.push_front(std::move(*it));
      } else if (const Value* out = step.find("stdout"); out && out->is_string()) {
        write_all(1, out->string());
      } else if (const Value* err = step.find("stderr"); err && err->is_string()) {
        write_all(2, err->string());
      } else if (const Value* burst = step.find("burst"); burst && burst->is_u64()) {
        std::string batch;
        for (std::uint64_t i = 0; i < burst->as_u64(); ++i) {
          batch += brannox_ai::testing::burst_event(i);
          if (batch.size() > (1u << 20)) {
            write_all(1, batch);
            batch.clear();
          }
        }
        batch += brannox_ai::agent::frame(R"({"jsonrpc":"2.0","method":"session.event","params":{"sessionId":"s1","type":"session.idle","data":{}}})");
        write_all(1, batch);
      } else if (const Value* calls = step.find("tool_calls"); calls && calls->is_u64()) {
        std::vector<double> micros;
        for (std::uint64_t i = 0; i < calls->as_u64(); ++i) {
          const std::uint64_t id = 5000 + i;
          kv_json::Object params;
          params.insert("sessionId", Value("s1"));
          params.insert("toolCallId", Value("c" + std::to_string(i)));
          params.insert("toolName", Value("echo"));
          params.insert("arguments", Value(kv_json::Object{}));
          const auto begin = std::chrono::steady_clock::now();
          send(brannox_ai::agent::encode_request(id, "tool.call", Value(std::move(params))));
          std::deque<Message> held;
          for (;;) {
            Message m = next_message();
            if (m.kind == Message::Kind::Response && m.id.is_u64() && m.id.as_u64() == id) break;
            held.push_back(std::move(m));
          }
          for (auto it = held.rbegin(); it != held.rend(); ++it) backlog.push_front(std::move(*it));
          micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        }
        std::sort(micros.begin(), micros.end());
        std::ofstream(log_dir() + "/round_trip.txt") << (micros.empty() ? 0.0 : micros[micros.size() / 2]) << "\n";
      } else if (step.find("sleep_ms")) {
        sleep_ms(step.find("sleep_ms"));
      } else if (const Value* code = step.find("exit")) {
        return code->is_u64() ? static_cast<int>(code->as_u64()) : 1;
      }
    }
  }
  for (;;) {
    Message m = next_message();
    if (m.kind == Message::Kind::Request) send(brannox_ai::agent::encode_result(m.id, Value(kv_json::Object{})));
  }
}
