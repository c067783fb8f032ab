// The HTTPS transport against a local server: the answer cap, received headers, limits,
// refused headers, cancel, and the certificate checks over a throwaway authority.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "catalog_fixture.hpp"
#include "kv-catalog/https_transport.hpp"
#include "loopback_server.hpp"

namespace kv_catalog {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::fixed;

std::expected<HttpResponse, HttpFailure> send(const HttpsTransport& t, HttpRequest r) {
  return t.send(std::move(r), never_cancelled());
}

// A body of `size` bytes, declared or chunked.
Answer body_of(std::size_t size, bool chunked) {
  return [=](const auto& out) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n"
                    : "Content-Length: " + std::to_string(size) + "\r\n";
    if (!out(head + "Connection: close\r\n\r\n")) return;
    const std::string block(1 << 20, 'x');
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, block.size());
      char line[32];
      std::snprintf(line, sizeof line, "%zx\r\n", n);
      if (chunked && !out(line)) return;
      if (!out(std::string_view(block).substr(0, n))) return;
      if (chunked && !out("\r\n")) return;
      left -= n;
    }
    if (chunked) out("0\r\n\r\n");
  };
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
    LoopbackServer server({body_of(c.size, c.chunked)});
    const HttpsTransport transport;
    const auto got = send(transport, {.url = server.url()});
    EXPECT_EQ(got.has_value(), c.passes) << c.size << " chunked " << c.chunked;
    if (got) {
      EXPECT_EQ(got->body.size(), c.size);
    } else {
      EXPECT_EQ(got.error().kind, HttpFailureKind::TooLarge);
      EXPECT_EQ(got.error().message, "the answer is over 64 MB");
    }
  }
  // A declared length over the cap fails before any of the body arrives.
  LoopbackServer declared({fixed("HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nxx")});
  const auto got = send(HttpsTransport(), {.url = declared.url()});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, HttpFailureKind::TooLarge);
}

TEST(Transport, HeadersBothWays) {
  LoopbackServer server({fixed(
      "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n"
      "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nETag: \"v1\"\r\nX-Bad: caf\xc3\xa9\r\n"
      "Set-Thing: a\r\nset-thing: b\r\nX-Tab: a\tb\r\n\r\nno")});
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
  EXPECT_EQ(names, (std::vector<std::string>{"content-length=2", "etag=\"v1\"", "set-thing=a",
                                             "set-thing=b", "x-tab=a\tb"}));
  EXPECT_EQ(got->header("ETag"), "\"v1\"");
  const std::string request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("POST /p?q=1 HTTP/1.1\r\n")) << request;
  const std::size_t ct = request.find("Content-Type: application/json\r\n");
  const std::size_t one = request.find("X-One: 1\r\nX-One: 2\r\n");
  EXPECT_NE(ct, std::string::npos);
  EXPECT_NE(one, std::string::npos);
  EXPECT_LT(ct, one);
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
  EXPECT_EQ(request.find("Accept:"), std::string::npos);
  EXPECT_TRUE(request.ends_with(body));
}

TEST(Transport, RefusedBeforeAnythingIsSent) {
  // Nothing listens on a closed port, so a connection attempt would say ConnectFailed.
  const std::string closed = "http://127.0.0.1:1/";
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
  const auto slow = [](const auto& out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
    out("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  };
  {
    LoopbackServer server({slow});
    const HttpsTransport transport({.connect_ms = 1'000, .total_ms = 200});
    const auto got = send(transport, {.url = server.url()});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpFailureKind::TimedOut) << got.error().message;
  }
  {
    const auto got = send(HttpsTransport(), {.url = "http://127.0.0.1:1/"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, HttpFailureKind::ConnectFailed) << got.error().message;
    EXPECT_FALSE(got.error().message.empty());
  }
  {
    LoopbackServer server({slow});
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
