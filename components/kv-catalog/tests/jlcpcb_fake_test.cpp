// The JLCPCB Parts API provider over the real transport against a loopback fake of the
// service. The fake checks the order of the request's headers and the signature (recomputed
// with the test secret, and again with the openssl command), and answers from a script.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "catalog_fixture.hpp"
#include "kv-catalog/https_transport.hpp"
#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-test/loopback_http.hpp"

namespace kv_catalog {
namespace {

using kv_test::Exchange;
using kv_test::Fields;
using kv_test::LoopbackHttp;
using kv_test::Request;

constexpr TimeMs JLCPCB_FAKE_T0 = 1'700'000'000'000;
const JlcpcbKeys KEYS{"app-7", "access-7", "test secret 7"};

std::string base64(const unsigned char* bytes, std::size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  return out;
}

// The five lines the signature covers, rebuilt from what arrived.
std::string signed_text(const Request& r, const std::string& timestamp, const std::string& nonce) {
  return r.method + "\n" + r.target + "\n" + timestamp + "\n" + nonce + "\n" + r.body + "\n";
}

std::string hmac_base64(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &n);
  return base64(mac, n);
}

// The same signature from the openssl command, a second, separate implementation.
std::string openssl_hmac_base64(const std::string& key, const std::string& text) {
  testing::TempFolder dir;
  const auto file = dir.path / "signed";
  testing::write_bytes(file, text);
  const std::string command = "openssl dgst -sha256 -hmac '" + key + "' -binary '" +
                              file.string() + "' | base64 -w0";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The Authorization value's quoted fields, or none when it isn't of the JOP form.
std::optional<std::map<std::string, std::string>> jop_fields(std::string_view value) {
  if (!value.starts_with("JOP ")) return std::nullopt;
  value.remove_prefix(4);
  std::map<std::string, std::string> out;
  while (!value.empty()) {
    const std::size_t eq = value.find("=\"");
    if (eq == std::string_view::npos) return std::nullopt;
    const std::size_t close = value.find('"', eq + 2);
    if (close == std::string_view::npos) return std::nullopt;
    out.emplace(std::string(value.substr(0, eq)), std::string(value.substr(eq + 2, close - eq - 2)));
    value.remove_prefix(close + 1);
    if (!value.empty() && !value.starts_with(',')) return std::nullopt;
    if (!value.empty()) value.remove_prefix(1);
  }
  return out;
}

struct Scripted {
  unsigned status;
  std::string body;
  Fields headers;
};

// The service's side: every request is checked, and answered with the next scripted answer.
class JlcpcbFake {
 public:
  explicit JlcpcbFake(std::vector<Scripted> script)
      : script_(script.begin(), script.end()),
        server_([this](const Request& r, Exchange& out) { answer(r, out); }) {}

  std::string base() const { return server_.url("/"); }
  std::vector<Request> requests() const { return server_.requests(); }
  // Problems found in the requests; empty when each was well-formed and correctly signed.
  std::vector<std::string> problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }
  // Requests that repeated an earlier request's nonce (a service may refuse them).
  int repeated_nonces() const {
    std::lock_guard lock(mutex_);
    return repeated_;
  }

 private:
  void answer(const Request& r, Exchange& out) {
    check(r);
    Scripted next{500, "{}", {}};
    {
      std::lock_guard lock(mutex_);
      if (!script_.empty()) {
        next = std::move(script_.front());
        script_.pop_front();
      }
    }
    out.send(next.status, std::move(next.body), next.headers);
  }
  void check(const Request& r) {
    std::vector<std::string> found;
    if (r.method != "POST") found.push_back("method " + r.method);
    if (r.target != JLCPCB_LOOKUP_PATH) found.push_back("target " + r.target);
    std::vector<std::string> order;
    for (const auto& [name, value] : r.headers) {
      if (name != "Host" && name != "Content-Length") order.push_back(name);
    }
    if (order != std::vector<std::string>{"Content-Type", "Accept", "Authorization", "User-Agent"}) {
      std::string all;
      for (const auto& n : order) all += n + " ";
      found.push_back("header order " + all);
    }
    if (r.header("Content-Type") != "application/json") found.push_back("content type");
    if (r.header("Accept") != "application/json") found.push_back("accept");
    if (r.header("User-Agent") != "Korvane/1.1.0 (PCB design app; part lookups)") {
      found.push_back("user agent");
    }
    const auto fields = jop_fields(r.header("Authorization").value_or(""));
    std::string nonce;
    if (!fields) {
      found.push_back("authorization form");
    } else {
      auto get = [&](const char* k) { return fields->contains(k) ? fields->at(k) : std::string(); };
      nonce = get("nonce");
      if (fields->size() != 5) found.push_back("authorization fields");
      if (get("appid") != KEYS.app_id || get("accesskey") != KEYS.access_key) found.push_back("ids");
      if (nonce.size() != 32 || nonce.find_first_not_of("0123456789abcdef") != std::string::npos) {
        found.push_back("nonce " + nonce);
      }
      const std::string expected = hmac_base64(KEYS.secret_key, signed_text(r, get("timestamp"), nonce));
      if (get("signature") != expected) found.push_back("signature");
    }
    std::lock_guard lock(mutex_);
    if (!nonce.empty() && !nonces_.insert(nonce).second) ++repeated_;
    problems_.insert(problems_.end(), found.begin(), found.end());
  }

  mutable std::mutex mutex_;
  std::deque<Scripted> script_;
  std::vector<std::string> problems_;
  std::set<std::string> nonces_;
  int repeated_ = 0;
  LoopbackHttp server_;  // last: its thread stops before the members it uses go
};

struct Client {
  testing::VirtualClock clock{JLCPCB_FAKE_T0};
  HttpsTransport transport;
  HostPacer pacer{1'000};
  WebClient web{transport, clock, pacer, never_cancelled()};
  PartsResult lookup(const JlcpcbFake& fake, std::vector<std::string> codes = {"C2040"}) {
    const JlcpcbProvider provider(fake.base(), KEYS);
    return provider.lookup(web, codes);
  }
};

const std::string REJECTED =
    "JLCPCB rejected the API keys (401); check the App ID, Access Key and Secret Key in "
    "Settings › Libraries, and that JLCPCB has approved your Parts API access";

TEST(JlcpcbFake, SignedRequestCheckedByTwoOracles) {
  JlcpcbFake fake({{200, R"({"code":200,"success":true,"data":[
      {"componentCode":"C2040","componentModel":"RP2040","stockCount":12},
      {"componentCode":"C1525","libraryType":"base"}]})", {}}});
  Client c;
  const auto got = c.lookup(fake, {"C2040", "C1525"});
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].lcsc, "C2040");
  EXPECT_EQ((*got)[0].stock, 12u);
  EXPECT_EQ((*got)[1].jlc, JlcClass::basic);
  EXPECT_EQ(fake.problems(), std::vector<std::string>{});
  const Request r = fake.requests().at(0);
  EXPECT_EQ(r.body, R"({"componentCodes":["C2040","C1525"]})");
  const auto fields = jop_fields(*r.header("Authorization"));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->at("timestamp"), "1700000000");
  const std::string text = signed_text(r, fields->at("timestamp"), fields->at("nonce"));
  EXPECT_EQ(fields->at("signature"), openssl_hmac_base64(KEYS.secret_key, text));
  EXPECT_EQ(fields->at("signature").size(), 44u);
}

TEST(JlcpcbFake, ScriptedAnswers) {
  using K = ProviderError::Kind;
  struct Case {
    Scripted answer;
    std::optional<K> kind;  // none: parts
    std::string display;    // or the number of parts
  };
  const Case cases[] = {
      {{200, R"({"code":200,"data":{"componentDetailResponseVOList":[{"componentCode":"C7"}]}})", {}},
       std::nullopt, "1"},
      {{200, R"({"code":401,"message":"bad sign"})", {}}, K::Rejected, REJECTED},
      {{200, R"({"code":403})", {}}, K::Rejected,
       REJECTED.substr(0, 30) + "403" + REJECTED.substr(33)},
      {{200, R"({"code":429})", {}}, K::RateLimited,
       "it asked Korvane to slow down; it will be asked again after 2023-11-14T22:13:22Z"},
      {{200, R"({"code":200,"success":false,"message":"busy","msg":"other"})", {}}, K::Failed,
       "JLCPCB's Parts API said 200: busy"},
      {{200, R"({"code":500,"msg":"internal"})", {}}, K::Failed,
       "JLCPCB's Parts API said 500: internal"},
      {{401, "<html>no</html>", {}}, K::Rejected, REJECTED},
      {{403, "", {}}, K::Rejected, REJECTED.substr(0, 30) + "403" + REJECTED.substr(33)},
      {{404, R"({"code":200,"data":[{"componentCode":"C1"}]})", {}}, K::Failed,
       "JLCPCB's Parts API answered HTTP 404"},
  };
  for (const Case& row : cases) {
    JlcpcbFake fake({row.answer});
    Client c;
    const auto got = c.lookup(fake);
    EXPECT_EQ(got ? std::nullopt : std::optional(got.error().kind), row.kind) << row.answer.body;
    EXPECT_EQ(got ? std::to_string(got->size()) : got.error().display(), row.display)
        << row.answer.status << " " << row.answer.body;
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.problems(), std::vector<std::string>{});
  }
}

TEST(JlcpcbFake, RetryAfterRepeatsTheSignedRequest) {
  // A pause within the client's wait: the same signed request goes again.
  JlcpcbFake fake({{503, "", {{"Retry-After", "3"}}},
                   {200, R"({"code":200,"data":[{"componentCode":"C2040"}]})", {}}});
  Client c;
  const auto got = c.lookup(fake);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->size(), 1u);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), requests[0].header("Authorization"));
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_GE(c.clock.now_ms(), JLCPCB_FAKE_T0 + 3'000);
  EXPECT_EQ(fake.repeated_nonces(), 1);  // the fake accepts the repeat
  EXPECT_EQ(fake.problems(), std::vector<std::string>{});

  // A pause past the client's wait: one send, and the service's problem is the answer.
  JlcpcbFake busy({{503, "", {{"Retry-After", "120"}}}});
  Client d;
  const auto failed = d.lookup(busy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ProviderError::Kind::Failed);
  EXPECT_EQ(failed.error().display(), "127.0.0.1 had a problem (HTTP 503); try again later");
  EXPECT_EQ(busy.requests().size(), 1u);
}

}  // namespace
}  // namespace kv_catalog
