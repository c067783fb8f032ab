// The hosted service's client against its references, in one run: a signed GET of
// the profile through the client with a cached token against a bare libcurl GET of
// the same loopback address, and reading a 200-tier list and an ended turn against
// a plain parse of the same texts.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/curl_transport.hpp"
#include "brannox-ai/account/key_store.hpp"
#include "brannox-ai/account/records.hpp"
#include "kv-json/parse.hpp"

namespace {

using namespace brannox_ai::account;

std::string tier_list(int n) {
  TiersResponse list;
  list.default_tier = "tier-0";
  for (int i = 0; i < n; ++i) {
    list.tiers.push_back({"tier-" + std::to_string(i), "Tier " + std::to_string(i),
                          "Quick and inexpensive. Good for small edits, questions and simple designs.",
                          "gpt-6.2-sol", i % 2 ? "high" : "medium", true, 50000 + i, 260000, 32000});
  }
  return write_tiers_response(list);
}

const std::string ENDED =
    R"({"turn":{"id":"turn_01HZX3","product":"korvane","kind":"design","tier":"balanced",)"
    R"("model":"gpt-6.2-sol","status":"ended","outcome":"completed","requests":4,)"
    R"("inputTokens":18234,"cachedTokens":12000,"cacheWriteTokens":3000,"outputTokens":2211,)"
    R"("reasoningTokens":812,"chargedMicros":41250,"startedAt":"2026-12-20T08:00:00Z",)"
    R"("endedAt":"2026-12-20T08:00:41Z"},"balanceMicros":4958750})";

void BM_TiersRecord(benchmark::State& state) {
  const std::string text = tier_list(200);
  for (auto _ : state) benchmark::DoNotOptimize(read_tiers_response(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_TiersParseOnly(benchmark::State& state) {
  const std::string text = tier_list(200);
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_EndedTurnRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EndedTurn::read_json(ENDED));
}
void BM_EndedTurnParseOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(ENDED));
}

// The service's profile answer, as it comes.
const std::string ME_BODY =
    R"({"uid":"u_01HZX3","email":"ada@example.com","displayName":"Ada Lovelace",)"
    R"("balanceMicros":4958750,"status":"active","createdAt":"2026-01-04T09:12:00Z","isAdmin":false})";

// A keep-alive HTTP/1.1 server on 127.0.0.1 that answers every request with the
// profile: one thread per connection, so both clients keep theirs open.
class ProfileServer {
 public:
  ProfileServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(c);
        workers_.emplace_back([c] { serve(c); });
      }
    });
  }
  ~ProfileServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : connections_) ::shutdown(c, SHUT_RDWR);
    for (std::thread& t : workers_) t.join();
    for (int c : connections_) ::close(c);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static void serve(int c) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(ME_BODY.size()) + "\r\n\r\n" + ME_BODY;
    std::string in;
    char buf[8192];
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
      }
      in.erase(0, end + 4);  // GET requests carry no body
      if (::send(c, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

ProfileServer& server() {
  static ProfileServer s;
  return s;
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void BM_SignedProfileGet(benchmark::State& state) {
  AccountConfig config;
  config.api_url = server().base();
  config.site_url = server().base();
  auto keys = std::make_shared<MemoryKeyStore>();
  auto store = std::make_shared<CredentialStore>(keys);
  StoredAccount{"refresh-token", "u_01HZX3", "device-1"}.write_to(*store, ACCOUNT_TARGET, "u_01HZX3");
  AccountClient client(config, store, curl_transport(), &wall_ms);
  client.set_cached_tokens({std::string(900, 'i'), "refresh-token", wall_ms() / 1000 + 3600});
  for (auto _ : state) {
    auto me = client.me();
    if (!me) {
      state.SkipWithError("the profile request failed");
      break;
    }
    benchmark::DoNotOptimize(me);
  }
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlGet(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  const std::string url = server().base() + "/v1/me";
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("the bare request failed");
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_easy_cleanup(curl);
}

// The client's wire alone, with the same headers: where the client's own time goes.
void BM_TransportGet(benchmark::State& state) {
  auto wire = curl_transport();
  HttpRequest request;
  request.method = "GET";
  request.url = server().base() + "/v1/me";
  request.headers = {{"User-Agent", "brannox-ai/0.1.0 (korvane 1.1.0)"},
                     {"X-Brannox-Product", "korvane"},
                     {"X-Brannox-App-Version", "1.1.0"},
                     {"Authorization", "Bearer " + std::string(900, 'i')}};
  for (auto _ : state) {
    auto answer = wire->send(request);
    if (!answer) {
      state.SkipWithError("the request failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

BENCHMARK(BM_SignedProfileGet)->UseRealTime();
BENCHMARK(BM_TransportGet)->UseRealTime();
BENCHMARK(BM_BareCurlGet)->UseRealTime();
BENCHMARK(BM_TiersRecord);
BENCHMARK(BM_TiersParseOnly);
BENCHMARK(BM_EndedTurnRecord);
BENCHMARK(BM_EndedTurnParseOnly);

}  // namespace
