// A bounded HTTP server on 127.0.0.1 for transport tests: each connection reads one
// request head (and its declared body) and answers with the next scripted bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv_catalog::testing {

// Writes one answer; `send` returns false once the peer has gone.
using Answer = std::function<void(const std::function<bool(std::string_view)>& send)>;

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<Answer> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const Answer& answer : answers_) {
      int client = -1;
      while (client < 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) client = ::accept(fd_, nullptr, nullptr);
      }
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      std::size_t want = std::string::npos;
      while (request.size() < (4u << 20) && std::chrono::steady_clock::now() < deadline) {
        if (want != std::string::npos && request.size() >= want) break;
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t head = request.find("\r\n\r\n");
        if (head != std::string::npos && want == std::string::npos) {
          std::size_t body = 0;
          const std::size_t cl = request.find("Content-Length: ");
          if (cl != std::string::npos && cl < head) body = std::stoul(request.substr(cl + 16));
          want = head + 4 + body;
        }
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      answer([&](std::string_view bytes) {
        while (!bytes.empty()) {
          if (stop_) return false;
          const ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          if (n <= 0) return false;
          bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      });
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  std::vector<Answer> answers_;
  int fd_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

inline Answer fixed(std::string bytes) {
  return [bytes = std::move(bytes)](const auto& send) { send(bytes); };
}

}  // namespace kv_catalog::testing
