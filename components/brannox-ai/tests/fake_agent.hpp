// The tests' side of the stand-in agent program: a folder for its script and its
// logs, and what it logged.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-process/process.hpp"
#include "kv-json/value.hpp"

extern char** environ;

namespace brannox_ai::testing {

// One launcher for every test program of a test binary, as the application keeps one.
inline kv_process::ProcessLauncher& launcher() {
  static kv_process::ProcessLauncher l;
  return l;
}

class FakeAgent {
 public:
  // Writes the script and points FAKE_AGENT_SCRIPT, FAKE_AGENT_LOG and KORVANE_AGENT
  // at this fake.
  explicit FakeAgent(const std::string& script) {
    char pattern[] = "/tmp/brannox-agent-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::ofstream(dir_ / "script.json") << script;
    ::setenv("FAKE_AGENT_SCRIPT", (dir_ / "script.json").c_str(), 1);
    ::setenv("FAKE_AGENT_LOG", dir_.c_str(), 1);
    ::setenv("KORVANE_AGENT", FAKE_AGENT_PATH, 1);
  }
  ~FakeAgent() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string program() const { return FAKE_AGENT_PATH; }

  std::vector<std::string> lines(const std::string& file) const {
    std::ifstream in(dir_ / file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The messages the fake received, as parsed JSON.
  std::vector<kv_json::Value> received() const {
    std::vector<kv_json::Value> out;
    for (const std::string& line : lines("received.jsonl")) {
      if (auto v = kv_json::parse_json_value(line)) out.push_back(std::move(*v));
    }
    return out;
  }
  // The methods of the requests it received, in order.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const kv_json::Value& m : received()) {
      if (const kv_json::Value* method = m.find("method"); method && method->is_string() && m.find("id")) {
        out.push_back(method->string());
      }
    }
    return out;
  }
  std::size_t starts() const { return lines("starts.jsonl").size(); }
  std::string text() const {
    std::ifstream in(dir_ / "received.jsonl");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
};

// This process's environment, as the child's whole one.
inline std::vector<std::pair<std::string, std::string>> this_environment() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

}  // namespace brannox_ai::testing
