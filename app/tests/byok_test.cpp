// Own-key connections: saving with a key, deleting, and testing against a fake AI service
// on a loopback port, with an in-memory key store.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <kv-test/loopback_http.hpp>
#include <string_view>

#include "commands/settings.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/parse.hpp"
#include "settings/byok.hpp"
#include "shell_fixture.hpp"
#include "store_fixture.hpp"

using namespace korvane;
using korvane::testing::slurp;

namespace {

// Answers every request with one canned reply and keeps the last request's head. The
// body is `body`, or with `pad` > 0 the body's text up to its first '#', that many spaces,
// then the rest: a long answer sent in pieces, never held whole.
class FakeService {
 public:
  FakeService(int status, std::string body, std::size_t pad = 0)
      : status_(status),
        body_(std::move(body)),
        pad_(pad),
        server_([this](const kv_test::Request&, kv_test::Exchange& ex) { answer(ex); }) {}
  std::string address() const { return server_.url(""); }
  std::string request() const {
    const auto seen = server_.requests();
    if (seen.empty()) return "";
    std::string head = seen.back().method + " " + seen.back().target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : seen.back().headers) head += name + ": " + value + "\r\n";
    return head + "\r\n";
  }

 private:
  void answer(kv_test::Exchange& ex) {
    const std::size_t cut = pad_ > 0 ? body_.find('#') : std::string::npos;
    if (cut == std::string::npos) {
      ex.send(static_cast<unsigned>(status_), body_);
      return;
    }
    const std::string_view head_part = std::string_view(body_).substr(0, cut);
    const std::string_view tail_part = std::string_view(body_).substr(cut + 1);
    kv_test::http::response<kv_test::http::empty_body> head(
        static_cast<kv_test::http::status>(status_), 11);
    head.content_length(head_part.size() + pad_ + tail_part.size());
    // The client may stop reading a long reply; every write then reports it.
    bool open = ex.send_head(std::move(head)) && ex.write(head_part);
    const std::string spaces(64 * 1024, ' ');
    for (std::size_t left = pad_; open && left > 0;) {
      const std::size_t n = std::min(left, spaces.size());
      open = ex.write(std::string_view(spaces).substr(0, n));
      left -= n;
    }
    if (open) ex.write(tail_part);
  }
  int status_;
  std::string body_;
  std::size_t pad_ = 0;
  kv_test::LoopbackHttp server_;  // last: it stops before the reply goes
};

struct ByokFixture : ::testing::Test {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  std::shared_ptr<Desktop> desktop;
  ByokFixture() {
    register_settings_commands(shell.dispatcher);
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings::defaults(), UniqueFd());
    desktop->credentials = keys;
    shell.app->states().manage(desktop);
  }
  std::string call(const std::string& command, const std::string& body) {
    const std::size_t before = shell.answers->count();
    auto inv = shell.call(command, body);
    EXPECT_TRUE(shell.dispatcher.dispatch(inv));
    // Well past the client's own 15 s limits: a loaded sanitizer run can be slow, and an
    // answer that never comes is a failure of this test, not a reason to abort the run.
    for (int i = 0; i < 12000 && shell.answers->count() == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (shell.answers->count() == before) {
      ADD_FAILURE() << command << " gave no answer";
      return {};
    }
    return shell.answers->at(before).body;
  }
  std::string stored(const std::string& name) {
    return keys->read(byok_credential_target(name)).value().value_or("<none>");
  }
};

std::string connection(const std::string& name, const std::string& type, const std::string& url,
                       const std::string& extra = "") {
  return R"({"name":")" + name + R"(","type":")" + type + R"(","baseUrl":")" + url +
         R"(","model":"gpt")" + extra + "}";
}

TEST_F(ByokFixture, SaveKeepsTheKeyOutOfTheSettingsAndDeleteRemovesBoth) {
  const std::string key(2000, 'k');
  auto view = call("save_byok_connection",
                   R"({"connection":)" + connection(" work ", " OpenAI ", "https://a.example/") +
                       R"(,"apiKey":"  )" + key + R"(  ","run":true})");
  EXPECT_NE(
      view.find(
          R"("provider":{"kind":"byok","name":"work","type":"openai","baseUrl":"https://a.example")"),
      std::string::npos)
      << view;
  EXPECT_NE(view.find(R"("hasKey":true)"), std::string::npos);
  EXPECT_EQ(view.find(key), std::string::npos);
  EXPECT_EQ(slurp(dir.path() / "settings.json").find(key), std::string::npos);
  EXPECT_EQ(stored("work"), R"({"apiKey":")" + key + R"("})");

  struct Refusal {
    std::string body, reply;
  };
  const Refusal refusals[] = {
      {R"({"connection":)" + connection("w", "openai", "https://a") + R"(,"apiKey":")" +
           std::string(2001, 'k') + R"("})",
       "That doesn't look like an API key: it's one line of at most 2,000 characters."},
      {R"({"connection":)" + connection("w", "openai", "https://a") + R"(,"apiKey":"a\nb"})",
       "That doesn't look like an API key: it's one line of at most 2,000 characters."},
      {R"({"connection":)" + connection("w", "openai", "http://a.example") + R"(,"apiKey":"k"})",
       "`http://a.example` must use https, or http on this computer (127.0.0.1, localhost or "
       "[::1])."},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(call("save_byok_connection", r.body), r.reply);
  EXPECT_EQ(stored("w"), "<none>");  // nothing written for a refused call

  // An empty key keeps the stored one.
  call("save_byok_connection",
       R"({"connection":)" + connection("work", "openai", "https://b") + R"(,"apiKey":""})");
  EXPECT_EQ(stored("work"), R"({"apiKey":")" + key + R"("})");

  view = call("delete_byok_connection", R"({"name":"work"})");
  EXPECT_EQ(stored("work"), "<none>");
  EXPECT_NE(view.find(R"("provider":{"kind":"brannox","tier":"balanced"})"), std::string::npos);
  EXPECT_NE(view.find(R"("byok":[])"), std::string::npos);
  // A missing key counts as deleted.
  EXPECT_NE(call("delete_byok_connection", R"({"name":"never"})").find(R"("engine")"),
            std::string::npos);
}

TEST_F(ByokFixture, TestAgainstAFakeService) {
  struct Case {
    int status;
    std::string body;
    std::string type, extra;
    bool ok;
    std::string message;
    std::string line;     // the request line's target
    std::string header;   // a header the request carried
    std::size_t pad = 0;  // spaces in place of the body's '#'
  };
  const std::string list = R"({"data":[{"id":"gpt"},{"id":"other"}]})";
  const Case cases[] = {
      {200, list, "openai", "", true, "The service accepted the connection, and offers `gpt`.",
       "GET /models ", "Authorization: Bearer sk-1"},
      {200, R"({"data":[{"id":"x"}]})", "openai", "", true,
       "The service accepted the connection, but doesn't list `gpt`: check the model's name.",
       "GET /models ", "Authorization: Bearer sk-1"},
      {200, "not json", "openai", "", true, "The service accepted the connection.", "GET /models ",
       ""},
      {200, R"({"data":[{"id":"x"}]})", "azure", "", true, "The service accepted the connection.",
       "GET /openai/v1/models ", "api-key: sk-1"},
      {200, list, "azure", R"(,"azureApiVersion":"2024-06-01")", true,
       "The service accepted the connection.", "GET /openai/models?api-version=2024-06-01 ",
       "api-key: sk-1"},
      {200, list, "anthropic", "", true, "The service accepted the connection, and offers `gpt`.",
       "GET /v1/models ", "anthropic-version: 2023-06-01"},
      {200, list, "anthropic", "", true, "The service accepted the connection, and offers `gpt`.",
       "GET /v1/models ", "x-api-key: sk-1"},
      // A body past the reading limit counts as unreadable, even one that lists the model.
      {200, R"({"data":[{"id":"gpt"}],"pad":"#"})", "openai", "", true,
       "The service accepted the connection.", "GET /models ", "", TEST_ANSWER_CAP},
      {401, "", "openai", "", false,
       "The service didn't accept the API key (HTTP 401). Check the key and the address.", "", ""},
      {404, "", "openai", "", false,
       "The service answered, but not at this address (HTTP 404). Check the address.", "", ""},
      {500, "", "openai", "", false, "The service answered with an error (HTTP 500).", "", ""},
  };
  for (const Case& c : cases) {
    FakeService service(c.status, c.body, c.pad);
    auto reply = kv_json::parse_json_value(
        call("test_byok_connection", R"({"connection":)" +
                                         connection("t", c.type, service.address(), c.extra) +
                                         R"(,"apiKey":" sk-1 "})"));
    ASSERT_TRUE(reply && reply->is_object()) << c.message;
    ASSERT_TRUE(reply->find("ok") && reply->find("message")) << c.message;
    EXPECT_EQ(reply->find("ok")->as_bool(), c.ok) << c.message;
    EXPECT_EQ(reply->find("message")->string(), c.message);
    EXPECT_NE(service.request().find(c.line), std::string::npos) << service.request();
    EXPECT_NE(service.request().find(c.header), std::string::npos) << service.request();
  }
  // A closed port: bound but not listening, so it refuses connections, and held for the
  // whole call so that no other process running beside this one can take it.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  auto unreachable = kv_json::parse_json_value(
      call("test_byok_connection", R"({"connection":)" + connection("t", "openai", closed) + "}"));
  ::close(held);
  ASSERT_TRUE(unreachable && unreachable->is_object());
  ASSERT_TRUE(unreachable->find("ok") && unreachable->find("message"));
  EXPECT_FALSE(unreachable->find("ok")->as_bool());
  EXPECT_TRUE(
      unreachable->find("message")->string().starts_with("Korvane couldn't reach the service: "));
}

TEST_F(ByokFixture, TheStoredKeyGoesOnlyToItsOwnAddress) {
  FakeService service(200, R"({"data":[]})");
  ASSERT_NE(call("save_byok_connection", R"({"connection":)" +
                                             connection("s", "openai", service.address()) +
                                             R"(,"apiKey":"stored-key"})")
                .find("hasKey"),
            std::string::npos);
  call("test_byok_connection",
       R"({"connection":)" + connection("s", "openai", service.address() + "/") + "}");
  EXPECT_NE(service.request().find("Authorization: Bearer stored-key"), std::string::npos);
  // The same name with another address goes without the key.
  FakeService other(200, R"({"data":[]})");
  call("test_byok_connection",
       R"({"connection":)" + connection("s", "openai", other.address()) + "}");
  EXPECT_NE(other.request().find("GET /models"), std::string::npos);
  EXPECT_EQ(other.request().find("stored-key"), std::string::npos);
  EXPECT_EQ(other.request().find("Authorization"), std::string::npos);
}

}  // namespace

namespace {

// Forms that libcurl reads as 127.0.0.1 but that are not its canonical spelling: the
// command refuses them before anything is sent, and the same check guards the sending.
TEST_F(ByokFixture, AKeyNeverLeavesForANonCanonicalLoopbackForm) {
  FakeService service(200, R"({"data":[]})");
  const std::string port =
      std::to_string(std::stoi(service.address().substr(service.address().rfind(':') + 1)));
  for (const std::string host :
       {"127.0.0.01", "127.000.000.001", "0x7f.0.0.1", "127.1", "2130706433", "0177.0.0.1"}) {
    const std::string url = "http://" + host + ":" + port + "/v1";
    EXPECT_EQ(
        call("test_byok_connection",
             R"({"connection":)" + connection("t", "openai", url) + R"(,"apiKey":"sk-planted"})"),
        "`" + url + "` must use https, or http on this computer (127.0.0.1, localhost or [::1]).");
    EXPECT_EQ(
        call("save_byok_connection",
             R"({"connection":)" + connection("t", "openai", url) + R"(,"apiKey":"sk-planted"})"),
        "`" + url + "` must use https, or http on this computer (127.0.0.1, localhost or [::1]).");
  }
  EXPECT_EQ(service.request(), "");
  EXPECT_EQ(stored("t"), "<none>");
}

// A line break in a key would end its header and start others of the caller's choosing.
TEST_F(ByokFixture, ControlCharactersInAKeyAreRefused) {
  FakeService service(200, R"({"data":[]})");
  const std::string sentence =
      "That doesn't look like an API key: it's one line of at most 2,000 characters.";
  for (const char* key : {R"(sk-1\r\nX-Injected: 1)", R"(sk-1\nX-Injected: 1)", R"(sk-1\rX)",
                          R"(sk\u0000x)", R"(sk\u007f)", R"(sk\u0085x)"}) {
    const std::string connection_json = connection("c", "openai", service.address());
    EXPECT_EQ(call("test_byok_connection",
                   R"({"connection":)" + connection_json + R"(,"apiKey":")" + key + R"("})"),
              sentence)
        << key;
    EXPECT_EQ(call("save_byok_connection",
                   R"({"connection":)" + connection_json + R"(,"apiKey":")" + key + R"("})"),
              sentence)
        << key;
  }
  EXPECT_EQ(service.request(), "");
  EXPECT_EQ(stored("c"), "<none>");
  // A stored key that holds a line break (written by another program) is not sent either.
  ASSERT_TRUE(keys->write(byok_credential_target("c"), "c", R"({"apiKey":"sk\r\nX-Injected: 1"})"));
  call("save_byok_connection",
       R"({"connection":)" + connection("c", "openai", service.address()) + "}");
  auto reply = kv_json::parse_json_value(
      call("test_byok_connection",
           R"({"connection":)" + connection("c", "openai", service.address()) + "}"));
  ASSERT_TRUE(reply && reply->is_object() && reply->find("message"));
  EXPECT_EQ(reply->find("message")->string(), kv_http::CONTROL_IN_HEADER);
  EXPECT_EQ(service.request(), "");
}

// A memory store whose every operation can be made to fail.
class RefusingKeyStore final : public KeyStore {
 public:
  bool refuse = false;
  MemoryKeyStore inner;
  std::expected<std::optional<std::string>, std::string> read(std::string_view t) override {
    if (refuse) return std::unexpected(std::string("locked"));
    return inner.read(t);
  }
  std::expected<void, std::string> write(std::string_view t, std::string_view u,
                                         std::string_view s) override {
    if (refuse) return std::unexpected(std::string("locked"));
    return inner.write(t, u, s);
  }
  std::expected<void, std::string> remove(std::string_view t) override {
    if (refuse) return std::unexpected(std::string("locked"));
    return inner.remove(t);
  }
  std::expected<std::optional<std::string>, std::string> user_name(std::string_view t) override {
    return inner.user_name(t);
  }
};

// The read as one text: the key, "<none>", or "error: " and the sentence.
std::string key_text(const CredentialStore& store, std::string_view name) {
  auto got = read_byok_api_key(store, name);
  if (!got) return "error: " + got.error();
  return got->value_or("<none>");
}

TEST(ByokKeys, StoredSecretsRead) {
  auto keys = std::make_shared<RefusingKeyStore>();
  const CredentialStore store(keys);
  const std::string target = "Brannox/BYOK/work";
  const std::string unreadable =
      "error: The \"Brannox/BYOK/work\" credential in Credential Manager can't be read.";
  const std::pair<std::string_view, std::string> rows[] = {
      {R"("  sk-bare  ")", "sk-bare"},
      {R"({"apiKey":" sk-a "})", "sk-a"},
      {R"({"apiKey":7,"api_key":null,"key":"sk-k"})", "sk-k"},
      {R"({"api_key":"sk-u","key":"sk-k"})", "sk-u"},
      // The first text counts even when it is empty.
      {R"({"apiKey":"","key":"sk-k"})", "<none>"},
      {R"({"apiKey":"   "})", "<none>"},
      {R"({"other":"sk"})", "<none>"},
      {R"(["sk"])", "<none>"},
      {"42", "<none>"},
      {"sk-plain", unreadable},
      {R"({"apiKey":"sk"} x)", unreadable},
  };
  for (const auto& [blob, want] : rows) {
    ASSERT_TRUE(keys->inner.write(target, "work", blob));
    EXPECT_EQ(key_text(store, " work "), want) << blob;
  }
  ASSERT_TRUE(keys->inner.remove(target));
  EXPECT_EQ(key_text(store, "work"), "<none>");
  keys->refuse = true;
  EXPECT_EQ(key_text(store, "work"),
            "error: Windows couldn't read \"Brannox/BYOK/work\" from Credential Manager: locked");
}

TEST(ByokKeys, WritesAndDeletes) {
  auto keys = std::make_shared<RefusingKeyStore>();
  const CredentialStore store(keys);
  ASSERT_TRUE(write_byok_api_key(store, "  work  ", "  sk-1  "));
  EXPECT_EQ(keys->inner.read("Brannox/BYOK/work").value(),
            std::optional<std::string>(R"({"apiKey":"sk-1"})"));
  EXPECT_EQ(keys->inner.user_name("Brannox/BYOK/work").value(), std::optional<std::string>("work"));

  // 2,000 bytes pass the key check and fit; 2,000 quotes pass the check but not the entry.
  const std::string longest(2000, 'k');
  ASSERT_TRUE(check_api_key(longest));
  EXPECT_FALSE(check_api_key(longest + "k"));
  EXPECT_FALSE(check_api_key("sk\tx"));
  EXPECT_FALSE(check_api_key("sk\xC2\x85x"));  // NEL, a C1 control
  ASSERT_TRUE(write_byok_api_key(store, "work", longest));
  EXPECT_EQ(key_text(store, "work"), longest);
  const std::string quotes(2000, '"');
  ASSERT_TRUE(check_api_key(quotes));
  EXPECT_EQ(write_byok_api_key(store, "work", quotes).error(),
            "\"Brannox/BYOK/work\" is too large for Credential Manager (2560 bytes at most).");
  EXPECT_EQ(key_text(store, "work"), longest);  // kept

  ASSERT_TRUE(delete_credential(store, byok_credential_target(" work ")));
  EXPECT_EQ(keys->inner.read("Brannox/BYOK/work").value(), std::nullopt);
  EXPECT_TRUE(
      delete_credential(store, byok_credential_target("never")));  // missing counts as deleted

  keys->refuse = true;
  EXPECT_EQ(write_byok_api_key(store, "work", "sk-2").error(),
            "Windows couldn't keep \"Brannox/BYOK/work\" in Credential Manager: locked");
  EXPECT_EQ(delete_credential(store, "Brannox/BYOK/work").error(),
            "Windows couldn't remove \"Brannox/BYOK/work\" from Credential Manager: locked");
}

}  // namespace
