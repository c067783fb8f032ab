// Datasheet downloads through a scripted client, address resolution, and the libcurl
// client's transport failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <future>
#include <kv-test/loopback_http.hpp>
#include <thread>

#include "datasheets/fetch.hpp"
#include "datasheets_fixture.hpp"
#include "platform/process.hpp"
#include "platform/runtime.hpp"
#include "temp_dir.hpp"

#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// OpenSSL keeps per-thread state for the transfer threads the client leaves to end by
// themselves; one still ending as the test process exits leaves that state behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:CRYPTO_zalloc\n"; }
#endif

namespace {

using namespace korvane::datasheets;
using Clock = std::chrono::steady_clock;
using korvane::Task;

korvane::Runtime& datasheets_fetch_runtime() {
  static korvane::Runtime instance(korvane::RuntimeOptions{4, {}});
  return instance;
}

struct Scripted {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> chunks;
};

// Answers each request with the next scripted answer; notes what was asked, when, and
// how many body pieces were read.
class ScriptedClient final : public DatasheetClient {
 public:
  explicit ScriptedClient(std::vector<Scripted> answers) : answers_(answers.begin(), answers.end()) {}
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> asked;
  std::shared_ptr<std::atomic<int>> pieces_read = std::make_shared<std::atomic<int>>(0);

  Task<std::expected<std::unique_ptr<DatasheetResponse>, std::string>> get(std::string url) override {
    Scripted answer;
    {
      std::lock_guard lock(mutex);
      asked.emplace_back(url, Clock::now());
      if (answers_.empty()) co_return std::unexpected(std::string("no more answers"));
      answer = answers_.front();
      answers_.pop_front();
    }
    co_return std::make_unique<Response>(std::move(answer), pieces_read);
  }

 private:
  class Response final : public DatasheetResponse {
   public:
    Response(Scripted s, std::shared_ptr<std::atomic<int>> read) : s_(std::move(s)), read_(std::move(read)) {}
    std::uint16_t status() const override { return s_.status; }
    std::optional<std::string> header(std::string_view name) const override {
      for (const auto& [key, value] : s_.headers)
        if (key == name) return value;
      return std::nullopt;
    }
    Task<std::expected<std::optional<std::string>, std::string>> chunk() override {
      if (next_ == s_.chunks.size()) co_return std::optional<std::string>();
      ++*read_;
      co_return std::optional<std::string>(s_.chunks[next_++]);
    }

   private:
    Scripted s_;
    std::size_t next_ = 0;
    std::shared_ptr<std::atomic<int>> read_;
  };
  std::deque<Scripted> answers_;
};

const std::string DATASHEETS_FETCH_PDF = "%PDF-1.7\n%\xe2\xe3\n1 0 obj << >> endobj\n";

Scripted pdf_answer(std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/pdf"}}) {
  return Scripted{200, std::move(headers), {DATASHEETS_FETCH_PDF}};
}
Scripted redirect(std::string location, std::uint16_t status = 302) {
  return Scripted{status, {{"location", std::move(location)}}, {"ignored body"}};
}

struct Run {
  std::expected<std::string, std::string> result;
  std::shared_ptr<ScriptedClient> client;
  Clock::time_point began;  // before the first request was scheduled
};

Run download(std::vector<Scripted> answers, std::string url = "https://www.example.com/ds/lm358") {
  auto client = std::make_shared<ScriptedClient>(std::move(answers));
  Fetcher fetcher;
  fetcher.client = client;
  fetcher.host_interval = std::chrono::milliseconds(150);
  const auto began = Clock::now();
  auto result = datasheets_fetch_runtime().block_on(download_pdf(fetcher, std::move(url)));
  return {std::move(result), client, began};
}

std::string datasheets_fetch_error_of(const Run& run) { return run.result ? std::string("<pdf>") : run.result.error(); }

TEST(DatasheetFetch, RelativeRedirectIsFollowedOneIntervalLater) {
  auto run = download({redirect("/files/ds.pdf"), pdf_answer()});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(*run.result, DATASHEETS_FETCH_PDF);
  ASSERT_EQ(run.client->asked.size(), 2u);
  EXPECT_EQ(run.client->asked[1].first, "https://www.example.com/files/ds.pdf");
  // The interval runs from when the first request was scheduled, which is before the client
  // saw it; a slow first call would shrink the gap between the client's own timestamps.
  EXPECT_GE(run.client->asked[1].second - run.began, std::chrono::milliseconds(150));
  EXPECT_EQ(*run.client->pieces_read, 1);  // the redirect's body is never read
}

TEST(DatasheetFetch, RedirectFailures) {
  EXPECT_EQ(datasheets_fetch_error_of(download({redirect("http://www.example.com/ds.pdf")})),
            "the link redirected to an address that isn't https");
  EXPECT_EQ(datasheets_fetch_error_of(download({Scripted{302, {}, {}}})), "the site redirected nowhere");
  EXPECT_EQ(datasheets_fetch_error_of(download({Scripted{304, {}, {}}})), "the site redirected nowhere");
  EXPECT_EQ(datasheets_fetch_error_of(download({redirect("https://")})), "the site redirected to an address that doesn't work");
  std::vector<Scripted> six(6, redirect("next"));
  auto run = download(six);
  EXPECT_EQ(datasheets_fetch_error_of(run), "the link redirected more than 5 times");
  EXPECT_EQ(run.client->asked.size(), 6u);
  std::vector<Scripted> five(5, redirect("https://cdn.example.org/x.pdf"));
  five.push_back(pdf_answer());
  EXPECT_TRUE(download(five).result);
  EXPECT_EQ(datasheets_fetch_error_of(download({Scripted{404, {}, {}}})), "the site answered with status 404");
  EXPECT_EQ(datasheets_fetch_error_of(download({Scripted{204, {}, {}}})), "the site answered with status 204");
}

TEST(DatasheetFetch, ContentTypes) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"Application/PDF; charset=binary", "<pdf>"},
      {" application/octet-stream ", "<pdf>"},
      {"", "<pdf>"},
      {std::nullopt, "<pdf>"},
      {"text/html; charset=utf-8", "the link leads to a web page, not a PDF"},
      {"application/xhtml+xml", "the link leads to a web page, not a PDF"},
      {"image/png", "the link leads to image/png, not a PDF"},
  };
  for (const auto& [type, expected] : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (type) headers.emplace_back("content-type", *type);
    EXPECT_EQ(datasheets_fetch_error_of(download({pdf_answer(headers)})), expected) << type.value_or("<none>");
  }
}

TEST(DatasheetFetch, SizeLimits) {
  const std::string large = "it is larger than 50 MB";
  auto declared = download({pdf_answer({{"content-length", "50000001"}})});
  EXPECT_EQ(datasheets_fetch_error_of(declared), large);
  EXPECT_EQ(*declared.client->pieces_read, 0);  // refused before any of the body
  for (const std::string length : {"50000000", "+50000000", "abc", "-1", "99999999999999999999999"})
    EXPECT_TRUE(download({pdf_answer({{"content-length", length}})}).result) << length;
  // No declared length: the first piece that would pass the limit fails.
  Scripted growing{200, {}, {DATASHEETS_FETCH_PDF + std::string(30'000'000 - DATASHEETS_FETCH_PDF.size(), ' '), std::string(20'000'000, ' '),
                             std::string(1, ' '), std::string(10, ' ')}};
  auto grown = download({growing});
  EXPECT_EQ(datasheets_fetch_error_of(grown), large);
  EXPECT_EQ(*grown.client->pieces_read, 3);
  Scripted exact{200, {}, {DATASHEETS_FETCH_PDF + std::string(50'000'000 - DATASHEETS_FETCH_PDF.size(), ' ')}};
  EXPECT_TRUE(download({exact}).result);
}

TEST(DatasheetFetch, PdfMarkerWithinTheFirstKibibyte) {
  const std::pair<std::string, bool> cases[] = {
      {std::string(1019, ' ') + "%PDF-1.4", true}, {std::string(1020, ' ') + "%PDF-1.4", false},
      {"%PDF", false}, {"\xef\xbb\xbf%PDF-1.7", true}, {"<html>", false}};
  for (const auto& [body, ok] : cases) {
    auto run = download({Scripted{200, {}, {body}}});
    EXPECT_EQ(run.result.has_value(), ok) << body.size();
    if (!ok) {
      EXPECT_EQ(datasheets_fetch_error_of(run), "what the link leads to isn't a PDF");
    }
  }
}

TEST(DatasheetFetch, DownloadsFromOneHostAreSpaced) {
  auto client = std::make_shared<ScriptedClient>(std::vector<Scripted>{pdf_answer(), pdf_answer(), pdf_answer()});
  Fetcher fetcher;
  fetcher.client = client;
  // An interval long beside a loaded sanitizer run's thread starts.
  fetcher.host_interval = std::chrono::seconds(1);
  const auto began = Clock::now();
  std::thread a([&] { (void)datasheets_fetch_runtime().block_on(download_pdf(fetcher, "https://A.example.com/1.pdf")); });
  std::thread b([&] { (void)datasheets_fetch_runtime().block_on(download_pdf(fetcher, "https://a.example.com/2.pdf")); });
  std::thread c([&] { (void)datasheets_fetch_runtime().block_on(download_pdf(fetcher, "https://other.example.com/3.pdf")); });
  a.join();
  b.join();
  c.join();
  ASSERT_EQ(client->asked.size(), 3u);
  std::vector<Clock::time_point> same_host;
  Clock::time_point other;
  for (const auto& [url, at] : client->asked) {
    if (url.find("other") != std::string::npos) {
      other = at;
    } else {
      same_host.push_back(at);
    }
  }
  ASSERT_EQ(same_host.size(), 2u);
  // Bounds from before the threads started: the client's own timestamps trail the
  // scheduled starts by however long each call took to reach it.
  EXPECT_GE(std::max(same_host[0], same_host[1]) - began, std::chrono::seconds(1));
  EXPECT_LT(other - began, std::chrono::milliseconds(900));
  EXPECT_EQ(fetcher.next_request.size(), 2u);
}

TEST(DatasheetFetch, AddressResolution) {
  const std::string base = "https://www.example.com/docs/parts/lm358.pdf?x=1#top";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/files/ds.pdf", "https://www.example.com/files/ds.pdf"},
      {"ds2.pdf", "https://www.example.com/docs/parts/ds2.pdf"},
      {"../other/a.pdf?v=2", "https://www.example.com/docs/other/a.pdf?v=2"},
      {"//cdn.example.org/a.pdf", "https://cdn.example.org/a.pdf"},
      {"HTTPS://Cdn.example.org/a.pdf", "https://Cdn.example.org/a.pdf"},
      {"http://cdn.example.org/a.pdf", "http://cdn.example.org/a.pdf"},
      {"?y=2", "https://www.example.com/docs/parts/lm358.pdf?y=2"},
      {"", "https://www.example.com/docs/parts/lm358.pdf?x=1"},
      {"https://", std::nullopt},
  };
  for (const auto& [ref, out] : cases) EXPECT_EQ(resolve_reference(base, ref), out) << ref;
  EXPECT_EQ(host_of("https://user@WWW.Example.com:8443/x"), "www.example.com");
}

TEST(DatasheetFetch, TransportSentences) {
  EXPECT_EQ(datasheet_transport_text(TransportFailure::timed_out, "x", ""), "the site didn't answer in time");
  EXPECT_EQ(datasheet_transport_text(TransportFailure::no_connection, "x", ""), "the site couldn't be reached");
  EXPECT_EQ(datasheet_transport_text(TransportFailure::other, "bad answer from https://a.example/x.pdf",
                                     "https://a.example/x.pdf"),
            "the download failed (bad answer from)");
}

TEST(DatasheetFetch, CurlClientFailures) {
  const int port = kv_test::closed_port();
  auto client = curl_datasheet_client(datasheets_fetch_runtime());
  auto refused = datasheets_fetch_runtime().block_on(client->get("https://127.0.0.1:" + std::to_string(port) + "/a.pdf"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the site couldn't be reached");
  // Plain http is never spoken.
  const std::string plain = "http://127.0.0.1:" + std::to_string(port) + "/a.pdf";
  auto http = datasheets_fetch_runtime().block_on(client->get(plain));
  ASSERT_FALSE(http);
  EXPECT_TRUE(http.error().starts_with("the download failed (")) << http.error();
  EXPECT_EQ(http.error().find(plain), std::string::npos);
}

}  // namespace

namespace {

using korvane::testing::http_answer;
using korvane::testing::HttpsFake;
using korvane::testing::LoopbackHelper;

TEST(DatasheetFetch, DownloadsOverLoopbackHttps) {
  const std::string body = DATASHEETS_FETCH_PDF + std::string(200'000, 'x');
  HttpsFake fake({http_answer("302 Found", "Location: /files/ds.pdf\r\nContent-Length: 0\r\n", ""),
                  http_answer("200 OK", "Content-Type: application/pdf\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n", body),
                  http_answer("200 OK", "Content-Type: application/pdf\r\nContent-Length: 50000001\r\n",
                              DATASHEETS_FETCH_PDF)});
  ASSERT_TRUE(fake.ok());
  Fetcher fetcher;
  fetcher.client = curl_datasheet_client(datasheets_fetch_runtime(), fake.ca());
  fetcher.host_interval = std::chrono::milliseconds(10);
  auto got = datasheets_fetch_runtime().block_on(download_pdf(fetcher, fake.url("/ds/lm358")));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, body);
  auto large = datasheets_fetch_runtime().block_on(download_pdf(fetcher, fake.url("/big.pdf")));
  EXPECT_EQ(large, std::unexpected(std::string("it is larger than 50 MB")));
  const std::string log = fake.log();
  EXPECT_NE(log.find("GET /ds/lm358 HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /files/ds.pdf HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nAccept: application/pdf"), std::string::npos) << log;
  EXPECT_NE(log.find("User-Agent: " + std::string(DATASHEET_USER_AGENT) + "\r\n"), std::string::npos) << log;
  // Without the test's authority the server is not trusted.
  HttpsFake untrusted({http_answer("200 OK", "", DATASHEETS_FETCH_PDF)});
  ASSERT_TRUE(untrusted.ok());
  auto refused = datasheets_fetch_runtime().block_on(curl_datasheet_client(datasheets_fetch_runtime())->get(untrusted.url("/a.pdf")));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the download failed (")) << refused.error();
}

// Sets a variable of the environment for one scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DatasheetFetch, DownloadsThroughAnHttpsProxy) {
  // The tunnel's "200 Connection established" must not pass for the site's answer: the
  // redirect is still followed and the type still checked.
  const std::string body = DATASHEETS_FETCH_PDF + std::string(1'000, 'x');
  HttpsFake fake({http_answer("302 Found", "Location: /files/ds.pdf\r\nContent-Length: 0\r\n", ""),
                  http_answer("200 OK", "Content-Type: application/pdf\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n", body),
                  http_answer("200 OK", "Content-Type: text/html\r\n", "<html>" + DATASHEETS_FETCH_PDF + "</html>")});
  ASSERT_TRUE(fake.ok());
  korvane::testing::TempDir dir;
  const std::string proxy_log = (dir.path() / "proxy.log").string();
  LoopbackHelper proxy({KV_TEST_DATA_DIR "/connect_proxy.py", proxy_log});
  ASSERT_GT(proxy.port(), 0);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv https_proxy("https_proxy", proxy_url.c_str());
  ScopedEnv upper_proxy("HTTPS_PROXY", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv upper_no_proxy("NO_PROXY", nullptr);
  Fetcher fetcher;
  fetcher.client = curl_datasheet_client(datasheets_fetch_runtime(), fake.ca());
  fetcher.host_interval = std::chrono::milliseconds(10);
  auto got = datasheets_fetch_runtime().block_on(download_pdf(fetcher, fake.url("/ds/lm358")));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, body);
  EXPECT_EQ(datasheets_fetch_runtime().block_on(download_pdf(fetcher, fake.url("/page"))),
            std::unexpected(std::string("the link leads to a web page, not a PDF")));
  std::ifstream in(proxy_log, std::ios::binary);
  const std::string tunnels(std::istreambuf_iterator<char>(in), {});
  const std::string connect = "CONNECT 127.0.0.1:" + fake.url("").substr(fake.url("").rfind(':') + 1) + " HTTP/1.1\n";
  std::size_t count = 0;
  for (auto at = tunnels.find(connect); at != std::string::npos; at = tunnels.find(connect, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << tunnels;  // every request went through the proxy
}

TEST(DatasheetFetch, StalledDownloadTimesOut) {
  // The head arrives and then nothing more, or nothing arrives at all, while the connection
  // stays open. (Body bytes would keep libcurl's averaged speed up for some seconds and only
  // slow the test down.)
  const std::string cases[] = {
      http_answer("200 OK", "Content-Type: application/pdf\r\nContent-Length: 100000\r\n", ""), ""};
  for (const auto& answer : cases) {
    HttpsFake fake({answer}, true);
    ASSERT_TRUE(fake.ok());
    auto fetcher = std::make_shared<Fetcher>();
    fetcher->client = curl_datasheet_client(datasheets_fetch_runtime(), fake.ca(), std::chrono::seconds(2));
    auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto future = promise->get_future();
    const auto started = Clock::now();
    // On its own thread, so a download that never ends fails the test instead of hanging it.
    std::thread([fetcher, promise, url = fake.url("/ds.pdf")] {
      promise->set_value(datasheets_fetch_runtime().block_on(download_pdf(*fetcher, url)));
    }).detach();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the download never ended: " << answer.size();
    EXPECT_EQ(future.get(), std::unexpected(std::string("the site didn't answer in time"))) << answer.size();
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1'500));
  }
}

}  // namespace
