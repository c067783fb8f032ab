#pragma once

// The loopback stand-in for the desktop shell's IPC channel. Commands arrive as
// POST /invoke/<name>; events leave over a WebSocket at GET /events. The port is open to
// every local process and, through DNS rebinding and cross-site requests, to web pages,
// so every request must carry this run's token, name this server in Host, come from no
// page but this program's own (Origin), and stay within the size limits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvane {

class Dispatcher;

inline constexpr std::size_t HEADER_LIMIT = 16 * 1024;
inline constexpr std::uint64_t BODY_LIMIT = std::uint64_t{64} << 20;
// A connection that has not yet shown the token must send a whole header within this
// time, and at most this many such connections are held: the oldest gives way to a new
// one. Any local process can connect, and silent connections would otherwise hold the
// program's descriptors until nothing, the page included, could connect.
inline constexpr std::chrono::milliseconds STRANGER_TIME{30'000};
inline constexpr std::size_t STRANGER_LIMIT = 64;

// The message of a name the dispatcher does not know: "Command " + name + " not found".
std::string command_not_found(std::string_view name);

class Server {
 public:
  // Binds 127.0.0.1 on a port the system picks. The error text when binding fails.
  static std::expected<std::unique_ptr<Server>, std::string> bind(Dispatcher& dispatcher,
                                                                  AppHandle app);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // 64 lower-case hexadecimal digits of 32 random bytes, new for every run.
  const std::string& token() const;
  // {"url":"http://127.0.0.1:PORT","token":"..."}
  std::string address_line() const;
  // For a person at a terminal: a comment line, then a line that sets URL and TOKEN in a
  // POSIX shell ("export URL='http://127.0.0.1:PORT' TOKEN='...'"), each ending in "\n".
  std::string shell_lines() const;

  // Replaces STRANGER_TIME; for tests that cannot wait that long. Call before start().
  void set_stranger_time(std::chrono::milliseconds time);

  // Starts accepting; requests are served by run().
  void start();
  // Serves on the calling thread, which becomes the shell's main thread, until stop().
  void run();
  // Thread-safe.
  void stop();
  // SIGINT and SIGTERM end the process at once with exit code 0, as closing the window
  // would: no destructors of shared state run.
  void exit_on_signals();

  // Sends {"event","payload"} to every connected page; false when none is connected.
  // Thread-safe; `payload_json` must be JSON text.
  bool emit(std::string_view event, std::string_view payload_json);

  // Serves `request` as the bytes of one connection on a private loop, and answers the
  // bytes written back. For the fuzz target and tests of the request handling.
  struct Exchange {
    std::string response;
    std::size_t requests = 0;   // requests read whole or in part
    std::size_t responses = 0;  // responses written
  };
  Exchange serve_bytes(std::string_view request);

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane
