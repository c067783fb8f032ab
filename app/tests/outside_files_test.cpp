// The datasheet commands: the one-source rule, links refused before any request, a local
// PDF opened twice, its pages drawn by the real reader child and kept in the 48-entry
// cache, pages and ids that aren't there, a FIFO refused unread, and the fetch cache of
// links against an in-process client on a given clock; a link fetched from a loopback
// HTTPS host by the real client.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "datasheets/cache.hpp"
#include "datasheets/commands.hpp"
#include "datasheets/fetch.hpp"
#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "datasheets/worker.hpp"
#include "datasheets_fixture.hpp"
#include "imports/attachments.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "program_fixture.hpp"
#include "shell/managed.hpp"
#include "store/files.hpp"
#include "updates/signature.hpp"

namespace korvane::testing {
namespace {

using datasheets::DatasheetClient;
using datasheets::DatasheetResponse;

std::string outside_files_sentence(std::string_view text) {
  return kv_json::to_compact(kv_json::Value(text));
}
kv_json::Value outside_files_parsed(const std::string& body) {
  auto value = kv_json::parse_json_value(body);
  EXPECT_TRUE(value) << body;
  return value ? std::move(*value) : kv_json::Value();
}

const std::string PDF_BYTES = "%PDF-1.7\n1 0 obj << >> endobj\n";

// Answers a link from its table: a body served as a PDF, or a failure for a link not in it.
class TableClient final : public DatasheetClient {
 public:
  std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::vector<std::string> asked;

  Task<std::expected<std::unique_ptr<DatasheetResponse>, std::string>> get(
      std::string url) override {
    std::optional<std::string> body;
    {
      std::lock_guard lock(mutex);
      asked.push_back(url);
      if (auto it = bodies.find(url); it != bodies.end()) body = it->second;
    }
    if (!body) co_return std::unexpected(std::string("refused"));
    co_return std::make_unique<Response>(std::move(*body));
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return asked.size();
  }

 private:
  class Response final : public DatasheetResponse {
   public:
    explicit Response(std::string body) : body_(std::move(body)) {}
    std::uint16_t status() const override { return 200; }
    std::optional<std::string> header(std::string_view name) const override {
      if (name == "content-type") return std::string("application/pdf");
      return std::nullopt;
    }
    Task<std::expected<std::optional<std::string>, std::string>> chunk() override {
      if (done_) co_return std::optional<std::string>();
      done_ = true;
      co_return std::optional<std::string>(body_);
    }

   private:
    std::string body_;
    bool done_ = false;
  };
};

struct DatasheetProgram : InProcessProgram {
  std::shared_ptr<TableClient> client = std::make_shared<TableClient>();
  std::shared_ptr<datasheets::DatasheetService> service;

  // With `ca_file`, links are fetched by the real client trusting that authority.
  explicit DatasheetProgram(const std::string& ca_file = {}) {
    datasheets::register_datasheet_commands(shell.dispatcher);
    auto fetcher = std::make_shared<datasheets::Fetcher>();
    if (ca_file.empty()) {
      fetcher->client = client;
    } else {
      fetcher->client = datasheets::curl_datasheet_client(shell.app->runtime(), ca_file);
    }
    fetcher->host_interval = std::chrono::milliseconds(0);
    datasheets::Worker worker{KORVANE_BIN, {"--read-pdf"}};
    auto runner = datasheets::job_runner(shell.app->runtime(), shell.app->launcher(), worker);
    service = datasheets::make_datasheet_service(worker, std::move(runner), std::move(fetcher),
                                                 dir.path() / "cache" / "datasheets");
    shell.app->states().manage(service);
  }
  HttpReply call(const std::string& name, const std::string& body) {
    auto c = connect();
    return invoke(*c, name, body);
  }
  datasheets::Viewer& viewer() {
    return shell.app->states().get<datasheets::viewer::Viewer>()->held;
  }
  std::filesystem::path library() const { return dir.path() / "library" / "datasheets"; }
  std::expected<std::filesystem::path, std::string> fetch(const std::string& url,
                                                          std::uint64_t now) {
    return shell.app->runtime().block_on(datasheets::fetched_copy(*service, url, now));
  }
};

std::string json_text(const std::string& text) {
  return kv_json::to_compact(kv_json::Value(text));
}

TEST(OutsideFiles, OneSourceAndHttpsLinksOnly) {
  DatasheetProgram p;
  const std::string one = outside_files_sentence(
      "Open a datasheet from one place: a file (`path`), a link (`url`), or a project's "
      "attachment (`project` and `asset`).");
  for (const char* args :
       {R"({})", R"({"path":"/a.pdf","url":"https://x/a.pdf"})", R"({"project":"p1"})",
        R"({"project":"p1","asset":"a","url":"https://x/a"})",
        R"({"path":"","url":"https://x/a.pdf"})", R"({"asset":"a"})"}) {
    auto reply = p.call("open_datasheet", args);
    EXPECT_EQ(reply.status, 400) << args;
    EXPECT_EQ(reply.body, one) << args;
  }
  for (const std::string link : {"http://example.com/a.pdf", "ftp://example.com/a.pdf",
                                 "https:", "https://", "example.com/a.pdf", "HTTP://x/a.pdf"}) {
    auto reply = p.call("open_datasheet", R"({"url":)" + json_text(link) + "}");
    EXPECT_EQ(reply.body,
              outside_files_sentence("Korvane fetches datasheets only from https addresses, and this one is " +
                       link + "."))
        << link;
  }
  EXPECT_EQ(p.client->count(), 0u);
  EXPECT_TRUE(datasheets::fetchable_link("HTTPS://Example.com/a.pdf"));
}

TEST(OutsideFiles, LocalPdfOpenedTwiceThenItsPages) {
  DatasheetProgram p;
  const std::string args = R"({"path":)" + json_text(pdf_path("simple")) + "}";
  auto first = p.call("open_datasheet", args);
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = p.call("open_datasheet", args);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(first.body, second.body);
  const kv_json::Value v = outside_files_parsed(first.body);
  const std::string id = v.find("id")->string();
  EXPECT_TRUE(datasheets::is_datasheet_id(id));
  EXPECT_EQ(v.find("name")->string(), "simple.pdf");
  EXPECT_EQ(v.find("pages")->as_u64(), 2u);
  EXPECT_EQ(v.find("title")->string(), "LM358 Dual Amplifier");
  EXPECT_EQ(v.find("sha256")->string().size(), 64u);
  std::size_t pdfs = 0;
  for (const auto& e : std::filesystem::directory_iterator(p.library())) {
    if (e.path().extension() == ".pdf") ++pdfs;
  }
  EXPECT_EQ(pdfs, 1u);
  EXPECT_TRUE(std::filesystem::exists(p.library() / (id + ".text.json")));

  auto page = [&](std::uint64_t n, std::uint32_t width) {
    return p.call("datasheet_page", R"({"id":")" + id + R"(","page":)" + std::to_string(n) +
                                        R"(,"width":)" + std::to_string(width) + "}");
  };
  auto small = page(1, 10);
  ASSERT_EQ(small.status, 200) << small.body;
  EXPECT_TRUE(small.body.starts_with("\x89PNG"));
  EXPECT_EQ(page(1, 64).body, small.body);
  EXPECT_EQ(page(1, 5000).status, 200);
  {
    std::lock_guard lock(p.viewer().mutex);
    ASSERT_EQ(p.viewer().drawn.size(), 2u);
    EXPECT_EQ(p.viewer().drawn[0].width, 64u);
    EXPECT_EQ(p.viewer().drawn[1].width, 2400u);
  }
  EXPECT_EQ(page(0, 100).body, outside_files_sentence("Pages are numbered from 1."));
  EXPECT_EQ(page(3, 100).body, outside_files_sentence(datasheets::NOT_OPEN));
  EXPECT_EQ(
      p.call("datasheet_page", R"({"id":"ds000000000000000000000000","page":1,"width":100})").body,
      outside_files_sentence(datasheets::NOT_OPEN));

  // A restart forgets what was open; a copy in the library folder still draws.
  p.viewer().open.clear();
  p.viewer().drawn.clear();
  EXPECT_EQ(page(2, 100).status, 200);
}

TEST(OutsideFiles, TheViewerKeepsFortyEightPages) {
  DatasheetProgram p;
  auto opened = p.call("open_datasheet", R"({"path":)" + json_text(pdf_path("simple")) + "}");
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string id = outside_files_parsed(opened.body).find("id")->string();
  auto draw = [&](std::uint32_t width) {
    return p.call("datasheet_page",
                  R"({"id":")" + id + R"(","page":1,"width":)" + std::to_string(width) + "}");
  };
  for (std::uint32_t w = 100; w < 100 + 49; ++w) ASSERT_EQ(draw(w).status, 200);
  std::lock_guard lock(p.viewer().mutex);
  ASSERT_EQ(p.viewer().drawn.size(), 48u);
  EXPECT_EQ(p.viewer().drawn.front().width, 101u);
}

TEST(OutsideFiles, FilesThatArentPdfsAreRefusedUnread) {
  DatasheetProgram p;
  const auto text = p.dir.path() / "notes.pdf";
  ASSERT_TRUE(write_file_atomic(text, "plain text"));
  EXPECT_EQ(p.call("open_datasheet", R"({"path":)" + json_text(text.string()) + "}").body,
            outside_files_sentence("notes.pdf isn't a PDF."));
  const auto fifo = p.dir.path() / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reply = p.call("open_datasheet", R"({"path":)" + json_text(fifo.string()) + "}");
  EXPECT_EQ(reply.status, 400);
  EXPECT_TRUE(outside_files_parsed(reply.body).string().starts_with("Could not read pipe.pdf: ")) << reply.body;
}

TEST(OutsideFiles, LinkFetchedOverHttpsOnceThenFromTheCopy) {
  const auto read = read_file_capped(pdf_path("simple"), 10'000'000);
  ASSERT_TRUE(read) << read.error();
  const std::string& pdf = *read;
  HttpsFake host({http_answer("302 Found", "Location: /files/lm358.pdf\r\nContent-Length: 0\r\n", ""),
                  http_answer("200 OK", "Content-Type: application/pdf\r\nContent-Length: " +
                                            std::to_string(pdf.size()) + "\r\n", pdf),
                  http_answer("200 OK", "Content-Type: text/html\r\n", "<html>" + PDF_BYTES + "</html>")});
  ASSERT_TRUE(host.ok());
  DatasheetProgram p(host.ca());
  const std::string args = R"({"url":)" + json_text(host.url("/ds/lm358")) + "}";
  auto first = p.call("open_datasheet", args);
  ASSERT_EQ(first.status, 200) << first.body;
  const kv_json::Value v = outside_files_parsed(first.body);
  const std::string id = v.find("id")->string();
  EXPECT_TRUE(datasheets::is_datasheet_id(id));
  EXPECT_EQ(v.find("pages")->as_u64(), 2u);
  EXPECT_EQ(v.find("title")->string(), "LM358 Dual Amplifier");
  // The redirect was followed to the file; the second open takes the kept copy and asks
  // the host nothing, so its next answer (the web page) is still waiting.
  auto second = p.call("open_datasheet", args);
  EXPECT_EQ(second.body, first.body);
  const std::string log = host.log();
  EXPECT_NE(log.find("GET /ds/lm358 HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /files/lm358.pdf HTTP/1.1"), std::string::npos) << log;
  std::size_t requests = 0;
  for (auto at = log.find("GET "); at != std::string::npos; at = log.find("GET ", at + 1)) ++requests;
  EXPECT_EQ(requests, 2u) << log;
  auto page = p.call("datasheet_page", R"({"id":")" + id + R"(","page":2,"width":100})");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_TRUE(page.body.starts_with("\x89PNG"));
  auto web = p.call("open_datasheet", R"({"url":)" + json_text(host.url("/page")) + "}");
  EXPECT_EQ(web.status, 400);
  EXPECT_EQ(web.body, outside_files_sentence("Korvane couldn't fetch the datasheet: the link leads to a web page, "
                               "not a PDF."));
}

TEST(OutsideFiles, FetchCacheByExactLinkAndAge) {
  DatasheetProgram p;
  constexpr std::uint64_t DAY = 86'400;
  // Copies are kept with the time they were stored.
  const std::uint64_t t0 = datasheets::unix_now();
  const std::string link = "https://example.com/ds/a.pdf";
  p.client->bodies[link] = PDF_BYTES;
  p.client->bodies[link + "/"] = PDF_BYTES + "b";
  p.client->bodies["https://example.com/ds/A.pdf"] = PDF_BYTES + "c";
  auto copy = p.fetch(link, t0);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(p.client->count(), 1u);
  // Case and a trailing "/" make entries of their own.
  auto slash = p.fetch(link + "/", t0);
  auto upper = p.fetch("https://example.com/ds/A.pdf", t0);
  ASSERT_TRUE(slash && upper);
  EXPECT_NE(*slash, *copy);
  EXPECT_NE(*upper, *copy);
  EXPECT_EQ(p.client->count(), 3u);
  // 89 days: reused; 91 days: fetched again.
  EXPECT_EQ(p.fetch(link, t0 + 89 * DAY), copy);
  EXPECT_EQ(p.client->count(), 3u);
  EXPECT_EQ(p.fetch(link, t0 + 91 * DAY + 60), copy);
  EXPECT_EQ(p.client->count(), 4u);
  // Old and failing: the old copy stands in without a word.
  p.client->bodies.erase(link);
  auto fallback = p.fetch(link, t0 + 300 * DAY);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(p.client->count(), 5u);
  EXPECT_EQ(read_file_capped(*fallback, 1000).value_or(""), PDF_BYTES);
  // A record naming another link: fetched again, and with no copy of its own a failure.
  ASSERT_TRUE(write_file_atomic(
      datasheets::record_path(*copy),
      R"({"url":"https://example.com/other.pdf","at":)" + std::to_string(t0 + 91 * DAY) + "}"));
  auto other = p.fetch(link, t0 + 92 * DAY);
  EXPECT_EQ(p.client->count(), 6u);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().starts_with("Korvane couldn't fetch the datasheet: ")) << other.error();
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

struct AttachProgram : InProcessProgram {
  std::string project;
  AttachProgram() {
    imports::register_attachment_commands(shell.dispatcher);
    auto c = connect();
    project = outside_files_parsed(invoke(*c, "create_project").body).find("id")->string();
  }
  HttpReply attach(const std::vector<std::filesystem::path>& paths, std::string id = {}) {
    std::string list = "[";
    for (const auto& path : paths) list += (list.size() > 1 ? "," : "") + json_text(path.string());
    auto c = connect();
    return invoke(
        *c, "attach_files",
        R"({"id":)" + json_text(id.empty() ? project : id) + R"(,"paths":)" + list + "]}");
  }
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto path = dir.path() / "files" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomic(path, bytes));
    return path;
  }
  std::size_t asset_pdfs() {
    std::size_t n = 0;
    std::error_code error;
    for (const auto& e :
         std::filesystem::directory_iterator(projects() / project / "assets", error)) {
      if (e.path().extension() == ".pdf") ++n;
    }
    return n;
  }
};

TEST(Attachments, SixLargestPicturesAnswerInline) {
  AttachProgram p;
  const std::string big(5'000'000, 'x');
  std::vector<std::filesystem::path> six;
  for (const char* name : {"a.PNG", "b.jpeg", "c.JPG", "d.webp", "e.Gif", "f.png"}) {
    six.push_back(p.file(name, big));
  }
  auto reply = p.attach(six);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
  const kv_json::Value v = outside_files_parsed(reply.body);
  ASSERT_EQ(v.array().size(), 6u);
  const char* types[] = {"image/png",  "image/jpeg", "image/jpeg",
                         "image/webp", "image/gif",  "image/png"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v.array()[i].find("kind")->string(), "image");
    EXPECT_EQ(v.array()[i].find("mime")->string(), types[i]);
  }
  EXPECT_EQ(v.array()[0].find("name")->string(), "a.PNG");
  EXPECT_EQ(updates::decode_base64(v.array()[0].find("data")->string()), big);
}

TEST(Attachments, PdfsAreStoredOncePerContent) {
  AttachProgram p;
  const auto pdf = p.file("sheet.pdf", PDF_BYTES);
  const auto again = p.file("copy.PDF", PDF_BYTES);
  auto reply = p.attach({pdf, again});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const kv_json::Value v = outside_files_parsed(reply.body);
  EXPECT_EQ(v.array()[0].find("kind")->string(), "datasheet");
  EXPECT_EQ(v.array()[0].find("asset")->string(), v.array()[1].find("asset")->string());
  EXPECT_EQ(v.array()[0].find("bytes")->as_u64(), PDF_BYTES.size());
  EXPECT_EQ(p.asset_pdfs(), 1u);
}

TEST(Attachments, Refusals) {
  AttachProgram p;
  const auto png = p.file("a.png", "x");
  const std::string six = outside_files_sentence("Attach one to six pictures or datasheets at a time.");
  EXPECT_EQ(p.attach({}).body, six);
  EXPECT_EQ(p.attach(std::vector<std::filesystem::path>(7, png)).body, six);
  EXPECT_EQ(p.attach({p.file("big.png", std::string(5'000'001, 'x'))}).body,
            outside_files_sentence("big.png is larger than 5 MB."));
  EXPECT_EQ(p.attach({p.file("photo.pdf", "\xff\xd8\xff\xe0 JFIF")}).body,
            outside_files_sentence("photo.pdf isn't a PDF."));
  // The PDF before the refused file stays stored.
  EXPECT_EQ(p.attach({p.file("first.pdf", PDF_BYTES + "1"), p.file("notes.txt", "t")}).body,
            outside_files_sentence("notes.txt: attach PNG, JPEG, WebP or GIF pictures, or PDF datasheets."));
  EXPECT_EQ(p.asset_pdfs(), 1u);
  // An unknown project is answered before any file is looked at, even a missing one.
  auto unknown = p.attach({p.dir.path() / "missing.png"}, "no-such-project");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body.find("missing.png"), std::string::npos) << unknown.body;
  const auto fifo = p.dir.path() / "files" / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(outside_files_parsed(p.attach({fifo}).body).string().starts_with("Could not read pipe.png: "));
  auto c = p.connect();
  EXPECT_EQ(p.invoke(*c, "pick_files", R"({"purpose":"Attach"})").body,
            outside_files_sentence("Unknown file request."));
}

}  // namespace
}  // namespace korvane::testing
