#include "shell/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/descriptors.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "platform/uuid.hpp"
#include "platform/wiping_allocator.hpp"

namespace korvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using local_socket = asio::local::stream_protocol::socket;

namespace {

constexpr std::string_view REFUSED_ORIGIN = "This request didn't come from Korvane's own page.";
constexpr std::string_view REFUSED_TOKEN = "This request lacks the token Korvane printed at start.";
constexpr std::string_view BODY_TOO_LARGE = "The request's body is larger than 64 MiB.";
constexpr std::string_view HEADERS_TOO_LARGE = "The request's headers are larger than 16 KiB.";
constexpr std::string_view MALFORMED = "The request isn't well-formed HTTP.";
constexpr std::string_view NOTHING_HERE = "There's nothing at this address.";
constexpr std::string_view INVOKE_PREFIX = "/invoke/";
constexpr std::string_view EVENTS_PATH = "/events";

// Whether the loop that serves a connection still exists; replies from the runtime's
// workers are posted to it only while it does.
struct Liveness {
  std::mutex mutex;
  bool alive = true;
  void end() {
    std::lock_guard lock(mutex);
    alive = false;
  }
};

// Where a connection waits for the answer of its call. Only the serving loop's thread
// touches it; the reply sink reaches it through a weak pointer.
struct AnswerWait {
  explicit AnswerWait(const asio::any_io_executor& ex)
      : timer(ex, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
  std::optional<Answer> answer;
};

struct Counters {
  std::size_t requests = 0;
  std::size_t responses = 0;
};

// Text that is valid UTF-8, so that it can stand inside a JSON string: every byte that
// is not part of a well-formed character becomes U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, at);
    if (c.code == U'\uFFFD' && text.substr(at, 3) != "\xEF\xBF\xBD") {
      kv_model::append_utf8(out, c.code);
    } else {
      out.append(text.substr(at, c.size));
    }
    at += c.size;
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.string(valid_utf8(text));
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_octet_stream(std::string_view content_type) {
  const std::size_t semi = content_type.find(';');
  std::string_view media = kv_model::trim_white_space(content_type.substr(0, semi));
  return iequals_ascii(media, "application/octet-stream");
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A request's body and the bytes read for it may carry a key (an own-key connection's
// arguments): both live in memory that is wiped when freed, and a body grows without
// leaving a copy behind.
using RequestBody = http::basic_string_body<char, std::char_traits<char>, WipingAllocator<char>>;
using Request = http::request<RequestBody>;
using ReadBuffer = beast::basic_flat_buffer<WipingAllocator<char>>;

}  // namespace

std::string command_not_found(std::string_view name) {
  std::string out = "Command ";
  out += name;
  out += " not found";
  return out;
}

struct EventSession;

struct Server::Impl {
  Impl(Dispatcher& dispatcher, AppHandle app) : dispatcher(dispatcher), app(std::move(app)) {}
  ~Impl() { live->end(); }

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::string token;
  std::string host_ip, host_name, origin_ip, origin_name, bearer;
  Dispatcher& dispatcher;
  AppHandle app;
  std::shared_ptr<Liveness> live = std::make_shared<Liveness>();
  std::optional<asio::signal_set> signals;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Connected pages; touched on the loop's thread only.
  std::vector<std::weak_ptr<EventSession>> sessions;
  std::atomic<std::size_t> connected{0};
  std::chrono::milliseconds stranger_time = STRANGER_TIME;
  // Closers of the connections that have not shown the token yet, oldest first; touched
  // on the loop's thread only.
  std::map<std::uint64_t, std::function<void()>> strangers;
  std::uint64_t next_stranger = 0;

  // Closes the connection that has waited longest without showing the token.
  void drop_oldest_stranger() {
    if (strangers.empty()) return;
    auto closer = std::move(strangers.begin()->second);
    strangers.erase(strangers.begin());
    closer();
  }

  // The refusal of a request that fails the checks: 403 for a foreign Host or Origin,
  // 401 for a missing or wrong token.
  std::optional<std::pair<http::status, std::string_view>> refusal(const Request& req) const {
    if (req.count(http::field::host) != 1 || req.count(http::field::origin) > 1) {
      return std::pair{http::status::forbidden, REFUSED_ORIGIN};
    }
    const std::string_view host = req[http::field::host];
    if (host != host_ip && host != host_name)
      return std::pair{http::status::forbidden, REFUSED_ORIGIN};
    if (req.count(http::field::origin) == 1) {
      const std::string_view origin = req[http::field::origin];
      if (origin != origin_ip && origin != origin_name) {
        return std::pair{http::status::forbidden, REFUSED_ORIGIN};
      }
    }
    if (req.count(http::field::authorization) != 1 ||
        !equal_constant_time(req[http::field::authorization], bearer)) {
      return std::pair{http::status::unauthorized, REFUSED_TOKEN};
    }
    return std::nullopt;
  }

  asio::awaitable<void> accept_events(tcp::socket socket, Request req);
  void push_event(const std::string& frame);
};

struct EventSession : std::enable_shared_from_this<EventSession> {
  explicit EventSession(tcp::socket socket) : ws(std::move(socket)) {}
  websocket::stream<tcp::socket> ws;
  std::deque<std::string> queue;
  bool writing = false;
  bool closed = false;

  // One writer per connection: frames go out in order, one at a time.
  void kick() {
    if (writing || closed || queue.empty()) return;
    writing = true;
    asio::co_spawn(ws.get_executor(), write_all(shared_from_this()), asio::detached);
  }
  static asio::awaitable<void> write_all(std::shared_ptr<EventSession> self) {
    while (!self->queue.empty() && !self->closed) {
      beast::error_code ec;
      co_await self->ws.async_write(asio::buffer(self->queue.front()),
                                    asio::redirect_error(asio::use_awaitable, ec));
      self->queue.pop_front();
      // A failed send is dropped with its connection.
      if (ec) {
        self->closed = true;
        self->queue.clear();
      }
    }
    self->writing = false;
  }
};

asio::awaitable<void> Server::Impl::accept_events(tcp::socket socket, Request req) {
  auto session = std::make_shared<EventSession>(std::move(socket));
  session->ws.text(true);
  session->ws.read_message_max(HEADER_LIMIT);
  beast::error_code ec;
  co_await session->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  sessions.push_back(session);
  connected.fetch_add(1);
  // The page sends nothing the back end reads; reading serves pings and the close.
  beast::flat_buffer buffer;
  while (!ec) {
    co_await session->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    buffer.consume(buffer.size());
  }
  session->closed = true;
  std::erase_if(sessions, [&](const std::weak_ptr<EventSession>& w) {
    auto s = w.lock();
    return !s || s == session;
  });
  connected.fetch_sub(1);
}

void Server::Impl::push_event(const std::string& frame) {
  for (const auto& weak : sessions) {
    if (auto session = weak.lock(); session && !session->closed) {
      session->queue.push_back(frame);
      session->kick();
    }
  }
}

namespace {

struct Response {
  http::status status = http::status::ok;
  std::string_view content_type = "application/json";
  std::string body;
  bool keep_alive = false;
};

// A refusal closes the connection: the rest of the request may not have been read.
Response refusal(http::status status, std::string_view sentence) {
  return Response{status, "application/json", json_string(sentence), false};
}

template <class Socket>
asio::awaitable<bool> write_response(Socket& socket, Response out, Counters& counters) {
  http::response<http::string_body> res{out.status, 11};
  res.set(http::field::server, "Korvane");
  res.set(http::field::content_type, out.content_type);
  res.keep_alive(out.keep_alive);
  res.body() = std::move(out.body);
  res.prepare_payload();
  beast::error_code ec;
  co_await http::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
  ++counters.responses;
  co_return !ec;
}

// Runs the call and waits for its one answer.
asio::awaitable<std::pair<http::status, Answer>> invoke(Server::Impl& server,
                                                        std::shared_ptr<Liveness> live,
                                                        Request& req, std::string name) {
  const auto executor = co_await asio::this_coro::executor;
  auto wait = std::make_shared<AnswerWait>(executor);

  Invocation invocation;
  invocation.command = name;
  invocation.app = server.app;
  invocation.id = server.dispatcher.next_call_id();
  if (is_octet_stream(req[http::field::content_type])) {
    invocation.payload.kind = Payload::Kind::bytes;
    for (const auto& field : req) {
      invocation.payload.headers.push_back(
          Header{lower_ascii(field.name_string()), std::string(field.value())});
    }
  }
  invocation.payload.body.assign(req.body().data(), req.body().size());
  // The request's own copy goes at once, wiped, rather than with the request.
  RequestBody::value_type().swap(req.body());
  invocation.reply =
      Reply(name, invocation.id,
            [live, executor, weak = std::weak_ptr<AnswerWait>(wait)](Answer answer) mutable {
              std::lock_guard lock(live->mutex);
              if (!live->alive) return;
              auto deliver = [weak, answer = std::move(answer)]() mutable {
                if (auto w = weak.lock()) {
                  w->answer = std::move(answer);
                  w->timer.cancel();
                }
              };
              if (executor.target<asio::io_context::executor_type>() != nullptr &&
                  executor.target<asio::io_context::executor_type>()->running_in_this_thread()) {
                deliver();
              } else {
                asio::post(executor, std::move(deliver));
              }
            });

  if (!server.dispatcher.dispatch(invocation)) {
    invocation.reply.release();
    co_return std::pair{http::status::not_found,
                        Answer{Answer::Kind::error, command_not_found(name)}};
  }
  while (!wait->answer) {
    beast::error_code ec;
    co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  const http::status status =
      wait->answer->kind == Answer::Kind::error || wait->answer->kind == Answer::Kind::error_json
          ? http::status::bad_request
          : http::status::ok;
  co_return std::pair{status, std::move(*wait->answer)};
}

bool ends_quietly(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted;
}

// A connection's socket, shared with the timer and the closer that may end it.
template <class Socket>
struct Connection {
  explicit Connection(Socket s) : socket(std::move(s)) {}
  Socket socket;
  std::uint64_t round = 0;  // which header read the running deadline belongs to
  bool reading_header = false;
};

// Serves one connection, one request at a time: each request read gets at most one
// response. Awaited coroutines are kept in named locals: g++ 12 destroys temporaries of a
// co_await operand twice when the await throws.
template <class Socket>
asio::awaitable<void> serve_connection(Server::Impl& server, Socket accepted,
                                       std::shared_ptr<Liveness> live, Counters* counted) {
  Counters local;
  Counters& counters = counted != nullptr ? *counted : local;
  auto connection = std::make_shared<Connection<Socket>>(std::move(accepted));
  Socket& socket = connection->socket;
  std::weak_ptr<Connection<Socket>> weak = connection;
  auto close = [weak] {
    if (auto c = weak.lock()) {
      beast::error_code ignored;
      c->socket.close(ignored);
    }
  };
  // Only the main loop's connections are counted among the strangers: serve_bytes runs
  // on a loop of its own.
  constexpr bool listed = std::is_same_v<Socket, tcp::socket>;
  std::optional<std::uint64_t> stranger;
  if constexpr (listed) {
    if (server.strangers.size() >= STRANGER_LIMIT) server.drop_oldest_stranger();
    stranger = server.next_stranger++;
    server.strangers.emplace(*stranger, close);
  }
  // Once a request has shown the token the connection is the page's own, and may idle.
  bool trusted = false;
  asio::steady_timer deadline(socket.get_executor());
  ReadBuffer buffer;
  while (true) {
    http::request_parser<RequestBody> parser;
    parser.header_limit(HEADER_LIMIT);
    // The declared length is judged after the checks, so that a stranger learns nothing.
    parser.body_limit(boost::none);
    beast::error_code ec;
    if (!trusted) {
      connection->reading_header = true;
      const std::uint64_t round = ++connection->round;
      deadline.expires_after(server.stranger_time);
      deadline.async_wait([weak, round](const beast::error_code& waited) {
        auto c = weak.lock();
        if (waited || !c || !c->reading_header || c->round != round) return;
        beast::error_code ignored;
        c->socket.close(ignored);
      });
    }
    co_await http::async_read_header(socket, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    connection->reading_header = false;
    deadline.cancel();
    std::optional<Response> out;
    if (ec) {
      if (ends_quietly(ec)) break;
      ++counters.requests;
      out = ec == http::error::header_limit
                ? refusal(http::status::request_header_fields_too_large, HEADERS_TOO_LARGE)
                : refusal(http::status::bad_request, MALFORMED);
    } else {
      ++counters.requests;
      Request& req = parser.get();
      const std::string_view target = req.target();
      const auto refused = server.refusal(req);
      if (!refused && !trusted) {
        trusted = true;
        if (stranger) server.strangers.erase(*stranger);
      }
      if (refused) {
        out = refusal(refused->first, refused->second);
      } else if (parser.content_length() && *parser.content_length() > BODY_LIMIT) {
        out = refusal(http::status::payload_too_large, BODY_TOO_LARGE);
      } else {
        if constexpr (std::is_same_v<Socket, tcp::socket>) {
          if (target == EVENTS_PATH && req.method() == http::verb::get &&
              websocket::is_upgrade(req)) {
            auto events = server.accept_events(std::move(socket), parser.release());
            co_await std::move(events);
            co_return;
          }
        }
        parser.body_limit(BODY_LIMIT);
        if (req[http::field::expect] == "100-continue" && !parser.is_done()) {
          http::response<http::empty_body> go_on{http::status::continue_, 11};
          co_await http::async_write(socket, go_on, asio::redirect_error(asio::use_awaitable, ec));
          if (ec) break;
        }
        co_await http::async_read(socket, buffer, parser,
                                  asio::redirect_error(asio::use_awaitable, ec));
        // The bytes of the body already taken into the request are freed, wiped; what
        // follows them (a next request) is kept.
        buffer.shrink_to_fit();
        if (ec == http::error::body_limit) {
          out = refusal(http::status::payload_too_large, BODY_TOO_LARGE);
        } else if (ec) {
          if (ends_quietly(ec)) break;
          out = refusal(http::status::bad_request, MALFORMED);
        } else if (req.method() == http::verb::post && target.starts_with(INVOKE_PREFIX)) {
          std::string name = percent_decode(target.substr(INVOKE_PREFIX.size()));
          auto call = invoke(server, live, req, std::move(name));
          auto [status, answer] = co_await std::move(call);
          out = Response{status, "application/json", std::move(answer.body), req.keep_alive()};
          if (answer.kind == Answer::Kind::bytes) out->content_type = "application/octet-stream";
          if (answer.kind == Answer::Kind::error) out->body = json_string(out->body);
        } else {
          out = Response{http::status::not_found, "application/json", json_string(NOTHING_HERE),
                         req.keep_alive()};
        }
      }
    }
    const bool keep_alive = out->keep_alive;
    auto writing = write_response(socket, std::move(*out), counters);
    const bool written = co_await std::move(writing);
    if (!written || !keep_alive) break;
  }
  if (stranger) server.strangers.erase(*stranger);
  beast::error_code ignored;
  socket.shutdown(asio::socket_base::shutdown_send, ignored);
}

// Descriptors a new connection must leave free for the rest of the program: its files,
// pipes to the programs it runs, and the libraries that end the process when they can't
// make one.
constexpr int DESCRIPTORS_KEPT_FREE = 8;

asio::awaitable<void> accept_loop(Server::Impl& server) {
  while (true) {
    beast::error_code ec;
    if (!descriptors_to_spare(DESCRIPTORS_KEPT_FREE)) {
      // Connections wait in the queue until one closes; pausing keeps this from spinning.
      server.drop_oldest_stranger();
      asio::steady_timer pause(server.io, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    tcp::socket socket =
        co_await server.acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted || !server.acceptor.is_open()) co_return;
      // Out of descriptors, most likely: free one held by a stranger, and pause rather
      // than spin on a failure that a retry at once would meet again.
      server.drop_oldest_stranger();
      asio::steady_timer pause(server.io, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(server.io, serve_connection(server, std::move(socket), server.live, nullptr),
                   asio::detached);
  }
}

// The client side of serve_bytes: sends the request, half-closes, reads to the end.
asio::awaitable<void> send_and_collect(local_socket& socket, std::string_view request,
                                       std::string& response) {
  beast::error_code ec;
  co_await asio::async_write(socket, asio::buffer(request.data(), request.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  socket.shutdown(asio::socket_base::shutdown_send, ec);
  char chunk[4096];
  while (true) {
    const std::size_t n = co_await socket.async_read_some(
        asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    response.append(chunk, n);
    if (ec) break;
  }
}

std::string hex_token() {
  unsigned char bytes[32];
  random_bytes(bytes);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

}  // namespace

std::expected<std::unique_ptr<Server>, std::string> Server::bind(Dispatcher& dispatcher,
                                                                 AppHandle app) {
  auto impl = std::make_unique<Impl>(dispatcher, std::move(app));
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  impl->token = hex_token();
  const std::string port = std::to_string(impl->port);
  impl->host_ip = "127.0.0.1:" + port;
  impl->host_name = "localhost:" + port;
  impl->origin_ip = "http://" + impl->host_ip;
  impl->origin_name = "http://" + impl->host_name;
  impl->bearer = "Bearer " + impl->token;
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->app->set_event_sink(
      [this](std::string_view event, std::string_view payload) { return emit(event, payload); });
}

Server::~Server() {
  impl_->app->set_event_sink(nullptr);
  impl_->live->end();
  impl_->io.stop();
}

std::uint16_t Server::port() const {
  return impl_->port;
}

const std::string& Server::token() const {
  return impl_->token;
}

std::string Server::address_line() const {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("url");
  w.string("http://" + impl_->host_ip);
  w.key("token");
  w.string(impl_->token);
  w.end_object();
  return out;
}

std::string Server::shell_lines() const {
  // The URL and the token are plain ASCII without quotes, so single quotes hold them.
  return "# In another terminal, this line sets URL and TOKEN for the commands:\n"
         "export URL='http://" +
         impl_->host_ip + "' TOKEN='" + impl_->token + "'\n";
}

void Server::set_stranger_time(std::chrono::milliseconds time) {
  impl_->stranger_time = time;
}

void Server::start() {
  asio::co_spawn(impl_->io, accept_loop(*impl_), asio::detached);
}

void Server::run() {
  impl_->work.emplace(impl_->io.get_executor());
  impl_->io.run();
}

void Server::stop() {
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->work.reset();
    impl->io.stop();
  });
}

void Server::exit_on_signals() {
  impl_->signals.emplace(impl_->io, SIGINT, SIGTERM);
  impl_->signals->async_wait([](const beast::error_code& ec, int) {
    if (ec) return;
    std::fflush(stdout);
    std::_Exit(0);
  });
}

bool Server::emit(std::string_view event, std::string_view payload_json) {
  if (impl_->connected.load() == 0) return false;
  std::string frame;
  {
    kv_json::CompactWriter w(frame);
    w.begin_object();
    w.key("event");
    w.string(event);
    w.key("payload");
  }
  frame += payload_json;
  frame += '}';
  std::lock_guard lock(impl_->live->mutex);
  if (!impl_->live->alive) return false;
  asio::post(impl_->io,
             [impl = impl_.get(), frame = std::move(frame)] { impl->push_event(frame); });
  return true;
}

Server::Exchange Server::serve_bytes(std::string_view request) {
  asio::io_context io{1};
  local_socket server_end(io), client_end(io);
  asio::local::connect_pair(server_end, client_end);
  auto live = std::make_shared<Liveness>();
  Counters counters;
  Exchange out;
  asio::co_spawn(io, serve_connection(*impl_, std::move(server_end), live, &counters),
                 asio::detached);
  asio::co_spawn(io, send_and_collect(client_end, request, out.response), asio::detached);
  io.run();
  live->end();
  out.requests = counters.requests;
  out.responses = counters.responses;
  return out;
}

}  // namespace korvane
