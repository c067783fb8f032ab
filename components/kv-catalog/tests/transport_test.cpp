// The HTTPS transport against a local server: the answer cap, received headers, limits,
// refused headers, cancel, and the certificate checks over a throwaway authority.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "catalog_fixture.hpp"
#include "kv-catalog/https_transport.hpp"
#include "kv-test/loopback_http.hpp"

namespace kv_catalog {
namespace {

using kv_test::Exchange;
using kv_test::LoopbackHttp;
using kv_test::Request;
namespace http = kv_test::http;

std::expected<HttpResponse, HttpFailure> send(const HttpsTransport& t, HttpRequest r) {
  return t.send(std::move(r), never_cancelled());
}

TEST(Transport, AnswerCap) {
  struct Case {
    std::size_t size;
    bool chunked;
    bool passes;
  };
  const Case cases[] = {{ANSWER_LIMIT, false, true},
                        {ANSWER_LIMIT, true, true},
                        {ANSWER_LIMIT + 1, false, false},
                        {ANSWER_LIMIT + 1, true, false}};
  for (const Case& c : cases) {
    LoopbackHttp server([&](const Request&, Exchange& out) {
      http::response<http::string_body> answer(http::status::ok, 11);
      answer.body().assign(c.size, 'x');
      if (c.chunked) answer.chunked(true);
      out.send(std::move(answer));
    });
    const HttpsTransport transport;
    const auto got = send(transport, {.url = server.url()});
    EXPECT_EQ(got.has_value(), c.passes) << c.size << " chunked " << c.chunked;
    if (got) {
      EXPECT_EQ(got->body.size(), c.size);
      EXPECT_EQ(got->header("transfer-encoding"), c.chunked ? std::optional<std::string_view>("chunked")
                                                             : std::nullopt);
    } else {
      EXPECT_EQ(got.error().kind, HttpFailureKind::TooLarge);
      EXPECT_EQ(got.error().message, "the answer is over 64 MB");
    }
  }
  // A declared length over the cap fails before any of the body arrives.
  LoopbackHttp declared([](const Request&, Exchange& out) {
    http::response<http::empty_body> head(http::status::ok, 11);
    head.content_length(ANSWER_LIMIT + 1);
    if (out.send_head(std::move(head))) out.write("xx");
  });
  const auto got = send(HttpsTransport(), {.url = declared.url()});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, HttpFailureKind::TooLarge);
}

TEST(Transport, HeadersBothWays) {
  LoopbackHttp server([](const Request&, Exchange& out) {
    // An interim answer's headers are not the final answer's.
    out.write("HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n");
    http::response<http::string_body> answer(http::status::not_found, 11);
    answer.insert("ETag", "\"v1\"");
    answer.insert("X-Bad", "caf\xc3\xa9");
    answer.insert("Set-Thing", "a");
    answer.insert("set-thing", "b");
    answer.insert("X-Tab", "a\tb");
    answer.body() = "no";
    out.send(std::move(answer));
  });
  const HttpsTransport transport;
  const std::string body(1'500'000, 'b');  // over libcurl's 100-continue threshold
  const auto got = send(transport, {.url = server.url("/p?q=1"),
                                    .headers = {{"Content-Type", "application/json"},
                                                {"X-One", "1"},
                                                {"X-One", "2"}},
                                    .body = body,
                                    .post = true});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 404);
  EXPECT_EQ(got->body, "no");
  std::vector<std::string> names;
  for (const HttpHeader& h : got->headers) names.push_back(h.name + "=" + h.value);
  EXPECT_EQ(names, (std::vector<std::string>{"etag=\"v1\"", "set-thing=a", "set-thing=b",
                                             "x-tab=a\tb", "connection=close",
                                             "content-length=2"}));
  EXPECT_EQ(got->header("ETag"), "\"v1\"");
  ASSERT_EQ(server.requests().size(), 1u);
  const Request request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/p?q=1");
  std::vector<std::string> sent;
  for (const auto& [name, value] : request.headers) {
    if (name != "Host" && name != "Content-Length" && name != "User-Agent") sent.push_back(name + "=" + value);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"Content-Type=application/json", "X-One=1", "X-One=2"}));
  EXPECT_EQ(request.header("Content-Length"), "1500000");
  EXPECT_EQ(request.body, body);
}

TEST(Transport, RefusedBeforeAnythingIsSent) {
  // Nothing listens on a closed port, so a connection attempt would say ConnectFailed.
  const std::string closed = "http://127.0.0.1:" + std::to_string(kv_test::closed_port()) + "/";
  const HttpsTransport transport;
  for (HttpHeader bad : {HttpHeader{"X-Key", "s3cr3t\nb"}, HttpHeader{"X Key", "s3cr3t"},
                         HttpHeader{"", "s3cr3t"}, HttpHeader{"X-Key", "s3cr3t\x7f"},
                         HttpHeader{"X-Key:", "s3cr3t"}}) {
    const auto got = send(transport, {.url = closed, .headers = {bad}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpFailureKind::Other) << bad.name;
    // A header value may be a key: it never reaches an error text.
    EXPECT_EQ(got.error().message.find("s3cr3t"), std::string::npos);
  }
  for (const char* url : {"http://example.invalid/", "http://0127.0.0.1:1/"}) {
    const auto got = send(transport, {.url = url});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpFailureKind::Other) << url;
  }
}

TEST(Transport, LimitsClosedPortAndCancel) {
  const auto slow = [](const Request&, Exchange& out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
    out.send(200, "");
  };
  {
    LoopbackHttp server(slow);
    const HttpsTransport transport({.connect_ms = 1'000, .total_ms = 200});
    const auto got = send(transport, {.url = server.url()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpFailureKind::TimedOut) << got.error().message;
  }
  {
    const std::string closed = "http://127.0.0.1:" + std::to_string(kv_test::closed_port()) + "/";
    const auto got = send(HttpsTransport(), {.url = closed});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpFailureKind::ConnectFailed) << got.error().message;
    EXPECT_FALSE(got.error().message.empty());
  }
  {
    LoopbackHttp server(slow);
    CancelFlag cancel;
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel.raise();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto got = HttpsTransport().send({.url = server.url()}, cancel);
    raiser.join();
    EXPECT_FALSE(got);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1'200));
  }
}

// A throwaway certificate authority made with openssl, and a loopback HTTPS server
// (tls_server.py) with one port per certificate: one for 127.0.0.1 signed by the
// authority, one signed by it for another name, and one from an authority nobody trusts.
class TlsFake {
 public:
  TlsFake() {
    const std::string d = "cd '" + dir_.path.string() + "' && ";
    const std::string quiet = " >/dev/null 2>&1";
    auto authority = [&](const std::string& name) {
      return "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout " + name + ".key -out " +
             name + ".pem -subj /CN=" + name + quiet;
    };
    auto leaf = [&](const std::string& name, const std::string& ca, const std::string& alt) {
      return "openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
             ".csr -subj /CN=" + name + " -addext subjectAltName=" + alt + quiet +
             " && openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
             ".key -CAcreateserial -days 1 -copy_extensions copy -out " + name + ".pem" + quiet;
    };
    const std::string make = d + authority("trusted") + " && " + authority("stranger") + " && " +
                             leaf("good", "trusted", "IP:127.0.0.1") + " && " +
                             leaf("misnamed", "trusted", "DNS:parts.example") + " && " +
                             leaf("unknown", "stranger", "IP:127.0.0.1");
    if (std::system(make.c_str()) != 0) return;

    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {"python3", KV_TEST_DATA_DIR "/tls_server.py"};
    for (const char* name : {"good", "misnamed", "unknown"}) {
      args.push_back((dir_.path / (std::string(name) + ".pem")).string());
      args.push_back((dir_.path / (std::string(name) + ".key")).string());
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    std::istringstream ports(line);
    ports >> good_ >> misnamed_ >> unknown_;
  }
  ~TlsFake() {
    if (stdin_ >= 0) ::close(stdin_);  // the server ends when its input closes
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return unknown_ > 0; }
  std::string ca() const { return (dir_.path / "trusted.pem").string(); }
  static std::string url(int port) { return "https://127.0.0.1:" + std::to_string(port) + "/x"; }
  int good_ = 0, misnamed_ = 0, unknown_ = 0;

 private:
  testing::TempFolder dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

TEST(Transport, CertificatesThroughTheTrustHook) {
  TlsFake fake;
  ASSERT_TRUE(fake.ok());
  const HttpsTransport trusting({.ca_file = fake.ca()});
  const auto good = send(trusting, {.url = TlsFake::url(fake.good_)});
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->status, 200);
  EXPECT_EQ(good->body, "ok");

  const struct {
    int port;
    const char* message;
  } refused[] = {
      {fake.unknown_,
       "SSL peer certificate or SSH remote key was not OK: "
       "SSL certificate problem: unable to get local issuer certificate"},
      {fake.misnamed_,
       "SSL peer certificate or SSH remote key was not OK: "
       "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
  };
  for (const auto& row : refused) {
    const auto got = send(trusting, {.url = TlsFake::url(row.port)});
    ASSERT_FALSE(got) << row.message;
    EXPECT_EQ(got.error().kind, HttpFailureKind::Other);
    EXPECT_EQ(got.error().message, row.message);
  }
  // Without the hook the system's authorities apply, and the throwaway one isn't among them.
  const auto untrusted = send(HttpsTransport(), {.url = TlsFake::url(fake.good_)});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message,
            "SSL peer certificate or SSH remote key was not OK: "
            "SSL certificate problem: unable to get local issuer certificate");
}

TEST(Transport, ErrorChainAndSetUp) {
  EXPECT_EQ(error_chain_text("Timeout was reached", "Connection timed out after 5 ms"),
            "Timeout was reached: Connection timed out after 5 ms");
  EXPECT_EQ(error_chain_text("Timeout", "Timeout"), "Timeout");
  EXPECT_EQ(error_chain_text("Couldn't connect", ""), "Couldn't connect");
  ASSERT_TRUE(build_lookup_client());
  const FailingTransport failing("Couldn't set up HTTPS for part lookups: x");
  const auto got = failing.send({.url = "https://example.com/"}, never_cancelled());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, HttpFailureKind::ConnectFailed);
}

}  // namespace
}  // namespace kv_catalog
