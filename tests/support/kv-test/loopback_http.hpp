// A bounded HTTP server on 127.0.0.1 for tests of the components that talk to web
// services. It listens on an ephemeral port, parses each request with Boost.Beast, keeps
// it, and hands it to the test's handler, which answers through Beast or with raw bytes
// no well-behaved server would send. One request per connection; the server stops after
// `max_requests` requests or `run_time`, and every read and write gives up at that
// deadline or when the server is destroyed, so a test never hangs on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kv_test {

namespace http = boost::beast::http;
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  // the path and query as sent
  Fields headers;      // names as sent, in order
  std::string body;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
  }
  // The first value of `name`, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (boost::beast::iequals(n, name)) return v;
    }
    return std::nullopt;
  }
  std::vector<std::string> header_names() const {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.first);
    return out;
  }
};

// application/x-www-form-urlencoded pairs: "+" is a space, %XX a byte. A malformed
// escape is kept as it stands.
inline Fields form_decode(std::string_view text) {
  const auto decode = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      if (s[i] == '+') {
        out.push_back(' ');
      } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
        out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  Fields out;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    out.emplace_back(decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
  }
  return out;
}

// A connected socket as a Beast stream whose every wait ends at a deadline or a stop.
class BoundedSocket {
 public:
  BoundedSocket(int fd, std::chrono::steady_clock::time_point deadline,
                const std::atomic<bool>& stop)
      : fd_(fd), deadline_(deadline), stop_(stop) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      if (!ready(POLLIN, ec)) return 0;
      const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
      if (n == 0) ec = boost::asio::error::eof;
      if (n < 0) ec = {errno, boost::system::system_category()};
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ec = {};
    return 0;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      if (!ready(POLLOUT, ec)) return 0;
      const ssize_t n = ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
      if (n < 0) ec = {errno, boost::system::system_category()};
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ec = {};
    return 0;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // Waits `time` unless the server stops or its deadline comes first; true when the
  // whole time passed, so an answer held back on purpose never delays a shutdown.
  bool wait(std::chrono::milliseconds time) {
    const auto until = std::min(std::chrono::steady_clock::now() + time, deadline_);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop_ && std::chrono::steady_clock::now() < deadline_;
  }

 private:
  bool ready(short events, boost::system::error_code& ec) {
    while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
      pollfd p{fd_, events, 0};
      const int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) break;
    }
    ec = boost::asio::error::timed_out;
    return false;
  }
  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>& stop_;
};

// The answer to one request. Every write reports whether the peer still reads.
class Exchange {
 public:
  explicit Exchange(BoundedSocket& socket) : socket_(socket) {}

  // A complete answer; the connection closes after it.
  bool send(http::response<http::string_body> response) {
    response.keep_alive(false);
    if (!response.chunked() && !response.has_content_length()) response.prepare_payload();
    boost::system::error_code ec;
    http::write(socket_, response, ec);
    return !ec;
  }
  bool send(unsigned status, std::string body, const Fields& headers = {}) {
    http::response<http::string_body> response(static_cast<http::status>(status), 11);
    for (const auto& [name, value] : headers) response.insert(name, value);
    response.body() = std::move(body);
    return send(std::move(response));
  }
  // Only the head, with whatever length it declares; the body may follow through `write`.
  bool send_head(http::response<http::empty_body> head) {
    head.keep_alive(false);
    http::response_serializer<http::empty_body> serializer(head);
    boost::system::error_code ec;
    http::write_header(socket_, serializer, ec);
    return !ec;
  }
  // Holds the answer back for `time`; false when the server stops meanwhile.
  bool pause(std::chrono::milliseconds time) { return socket_.wait(time); }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      boost::system::error_code ec;
      const std::size_t n = socket_.write_some(boost::asio::buffer(bytes.data(), bytes.size()), ec);
      if (ec) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }

 private:
  BoundedSocket& socket_;
};

using Handler = std::function<void(const Request&, Exchange&)>;

struct ServerLimits {
  std::size_t max_requests = 16;
  std::chrono::milliseconds run_time{20'000};
  std::uint64_t max_request_body = 16u << 20;
};

class LoopbackHttp {
 public:
  explicit LoopbackHttp(Handler handler, ServerLimits limits = {})
      : handler_(std::move(handler)), limits_(limits) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { run(); });
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;
  ~LoopbackHttp() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    const auto deadline = std::chrono::steady_clock::now() + limits_.run_time;
    for (std::size_t served = 0; served < limits_.max_requests;) {
      int client = -1;
      while (client < 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      }
      if (client < 0) return;
      BoundedSocket socket(client, deadline, stop_);
      boost::beast::flat_buffer buffer;
      http::request_parser<http::string_body> parser;
      parser.body_limit(limits_.max_request_body);
      boost::system::error_code ec;
      http::read(socket, buffer, parser, ec);
      if (!ec) {
        ++served;
        Request request;
        const auto& message = parser.get();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message) {
          request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = message.body();
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        Exchange exchange(socket);
        handler_(request, exchange);
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  Handler handler_;
  ServerLimits limits_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

// A loopback port nothing listens on: bound, then released.
inline std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace kv_test
