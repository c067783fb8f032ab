#pragma once

// The built program, started as the user would start it on a data folder of its own,
// and called over its loopback address.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "http_client.hpp"
#include "kv-json/parse.hpp"
#include "platform/process.hpp"

namespace korvane::testing {

// A reply body read as JSON; a body that isn't JSON fails the test and reads as null.
inline kv_json::Value parsed(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text.substr(0, 200);
  return value ? std::move(*value) : kv_json::Value{};
}

using namespace std::chrono_literals;

inline korvane::ProcessLauncher& launcher() {
  static korvane::ProcessLauncher instance;
  return instance;
}

// Reads from the descriptor until a line ends, the stream closes or the time is up.
inline std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

inline std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

struct Korvane {
  std::optional<korvane::Child> child;
  std::uint16_t port = 0;
  std::string token;
  std::string first_line;

  // Starts the program; when it serves, the port and token of its first line.
  // `wrapper`: a program and its arguments that start the program in turn.
  static Korvane start(std::vector<std::pair<std::string, std::string>> env,
                       std::vector<std::string> args = {}, std::vector<std::string> wrapper = {},
                       std::filesystem::path program = KORVANE_BIN) {
    korvane::ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    if (!wrapper.empty()) {
      spec.args.insert(spec.args.begin(), program.string());
      spec.args.insert(spec.args.begin(), wrapper.begin() + 1, wrapper.end());
      spec.program = wrapper.front();
    }
    spec.env = std::move(env);
    Korvane k;
    auto child = launcher().spawn(spec);
    EXPECT_TRUE(child) << child.error();
    if (!child) return k;
    k.child.emplace(std::move(*child));
    k.first_line = k.read_address();
    return k;
  }
  // Reads the next line of the output; when it is the address line, takes its port and
  // token (a program that replaced itself prints a new one).
  std::string read_address() {
    std::string text = read_line(child->stdout_pipe().get(), 20s);
    auto line = kv_json::parse_json_value(text);
    if (line && line->is_object() && line->find("url") && line->find("token")) {
      const std::string& url = line->find("url")->string();
      port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
      token = line->find("token")->string();
    }
    return text;
  }
  static Korvane start_on(const std::filesystem::path& data_dir) {
    return start({{"KORVANE_DATA_DIR", data_dir.string()}});
  }

  bool serving() const { return port != 0; }
  Headers headers() const { return call_headers(port, token); }
  korvane::testing::HttpReply invoke(const std::string& name, const std::string& body = "{}") {
    return korvane::testing::http_once(port, "/invoke/" + name, body, headers());
  }
  // Waits for the end: the exit code (or -signal) and what it wrote on its error stream.
  std::pair<int, std::string> finish() {
    auto finished = child->wait_limited(std::chrono::steady_clock::now() + 20s, nullptr);
    const std::string err = read_all(child->stderr_pipe().get());
    const auto& status = finished.status;
    return {status.code ? *status.code : -status.signal.value_or(0), err};
  }
};

// Every file below the folder with its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string content = "<folder>";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      content = bytes.str();
    }
    files[entry.path().lexically_relative(root).string()] = content;
  }
  return files;
}

}  // namespace korvane::testing
