// The datasheet text cache over a counting stand-in for the reader, and the folder of
// kept downloads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "datasheets/cache.hpp"
#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "platform/runtime.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvane::datasheets;
using korvane::CancellationToken;
using korvane::Task;

korvane::Runtime& datasheets_cache_runtime() {
  static korvane::Runtime instance(korvane::RuntimeOptions{2, {}});
  return instance;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

Text pages_of(std::uint64_t count, std::size_t datasheets_cache_read) {
  Text text{"Title", count, {}};
  for (std::size_t i = 0; i < datasheets_cache_read; ++i) text.pages.push_back("page " + std::to_string(i + 1));
  return text;
}

// A reader that counts its runs, takes `delay`, and answers `text`; a cancelled token
// ends a run with the cancel sentence.
struct CountingReader {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> most_at_once = std::make_shared<std::atomic<int>>(0);
  Text text = pages_of(10, 10);
  std::chrono::milliseconds delay{0};

  JobRunner runner() const {
    return [runs = runs, running = running, most = most_at_once, text = text, delay = delay](
               Job, std::chrono::milliseconds, CancellationToken token) -> Task<JobResult> {
      ++*runs;
      const int now = ++*running;
      for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);) {
      }
      for (auto waited = std::chrono::milliseconds(0); waited < delay; waited += std::chrono::milliseconds(10)) {
        if (token.is_cancelled()) {
          --*running;
          co_return std::unexpected(std::string(READ_CANCELLED));
        }
        auto pause = korvane::sleep_for(std::chrono::milliseconds(10));
        co_await std::move(pause);
      }
      --*running;
      co_return TextAnswer{text};
    };
  }
};

std::expected<Text, std::string> datasheets_cache_read(DatasheetService& service, const std::filesystem::path& pdf,
                                      CancellationToken token = CancellationToken()) {
  return datasheets_cache_runtime().block_on(cached_text(service, pdf, std::move(token)));
}

TEST(DatasheetCache, CompanionNames) {
  EXPECT_EQ(text_cache_path("/d/X.pdf"), "/d/X.text.json");
  EXPECT_EQ(text_cache_path("/d/X"), "/d/X.text.json");
  EXPECT_EQ(record_path("/d/1a2b.pdf"), "/d/1a2b.json");
}

TEST(DatasheetCache, AReadIsKeptAndServedFromTheFile) {
  korvane::testing::TempDir dir;
  CountingReader reader;
  DatasheetService service;
  service.run = reader.runner();
  const auto pdf = dir.path() / "a.pdf";
  ASSERT_EQ(datasheets_cache_read(service, pdf), reader.text);
  EXPECT_EQ(slurp(dir.path() / "a.text.json"),
            R"({"reader":1,"title":"Title","count":10,"pages":["page 1","page 2","page 3","page 4",)"
            R"("page 5","page 6","page 7","page 8","page 9","page 10"]})");
  ASSERT_EQ(datasheets_cache_read(service, pdf), reader.text);
  EXPECT_EQ(*reader.runs, 1);
  // Another reader version, or a file that is not JSON, is read again and replaced.
  for (const std::string stale : {R"({"reader":2,"title":null,"count":1,"pages":["old"]})", "not json",
                                  R"({"reader":1,"title":null,"count":1,"pages":["x"],"more":1})"}) {
    put(dir.path() / "a.text.json", stale);
    const int before = *reader.runs;
    ASSERT_EQ(datasheets_cache_read(service, pdf), reader.text);
    EXPECT_EQ(*reader.runs, before + 1) << stale;
    EXPECT_TRUE(slurp(dir.path() / "a.text.json").starts_with(R"({"reader":1,)"));
  }
}

TEST(DatasheetCache, OnlyCompleteReadsAreKept) {
  struct Case {
    std::uint64_t count;
    std::size_t read;
    bool kept;
  };
  const Case cases[] = {{10, 10, true}, {10, 6, false}, {5000, 3000, true},
                        {5000, 2999, false}, {0, 0, true}};
  for (const auto& c : cases) {
    korvane::testing::TempDir dir;
    CountingReader reader;
    reader.text = pages_of(c.count, c.read);
    DatasheetService service;
    service.run = reader.runner();
    const auto text = datasheets_cache_read(service, dir.path() / "a.pdf");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->pages.size(), c.read);  // a partial text is still given
    EXPECT_EQ(std::filesystem::exists(dir.path() / "a.text.json"), c.kept) << c.count << " " << c.read;
  }
}

TEST(DatasheetCache, ConcurrentReadsOfOnePdfStartOneReader) {
  korvane::testing::TempDir dir;
  CountingReader reader;
  reader.delay = std::chrono::milliseconds(300);
  DatasheetService service;
  service.run = reader.runner();
  const auto pdf = dir.path() / "a.pdf";
  std::expected<Text, std::string> first, second;
  std::thread a([&] { first = datasheets_cache_read(service, pdf); });
  std::thread b([&] { second = datasheets_cache_read(service, pdf); });
  a.join();
  b.join();
  EXPECT_EQ(*reader.runs, 1);
  EXPECT_EQ(first, reader.text);
  EXPECT_EQ(second, reader.text);
  EXPECT_EQ(*reader.most_at_once, 1);
  // Different PDFs don't wait for each other: their readers run at the same time.
  std::thread c([&] { first = datasheets_cache_read(service, dir.path() / "c.pdf"); });
  std::thread d([&] { second = datasheets_cache_read(service, dir.path() / "d.pdf"); });
  c.join();
  d.join();
  EXPECT_EQ(*reader.most_at_once, 2);
  EXPECT_EQ(*reader.runs, 3);
}

TEST(DatasheetCache, ACancelledReadKeepsNothingAndTheWaiterReadsItself) {
  korvane::testing::TempDir dir;
  CountingReader reader;
  reader.delay = std::chrono::milliseconds(300);
  DatasheetService service;
  service.run = reader.runner();
  const auto pdf = dir.path() / "a.pdf";
  CancellationToken token;
  std::expected<Text, std::string> first, second;
  std::thread a([&] { first = datasheets_cache_read(service, pdf, token); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread b([&] { second = datasheets_cache_read(service, pdf); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  token.cancel();
  a.join();
  b.join();
  EXPECT_EQ(first, std::unexpected(std::string(READ_CANCELLED)));
  EXPECT_EQ(second, reader.text);
  EXPECT_EQ(*reader.runs, 2);
}

TEST(DatasheetCache, ProjectDatasheetsByIdAreChecked) {
  korvane::testing::TempDir dir;
  CountingReader reader;
  DatasheetService service;
  service.run = reader.runner();
  const std::string pdf = "%PDF-1.7\n1 0 obj << /Type /Pages /Count 2 >> endobj\n";
  const auto index = store_project_datasheet(dir.path(), "LM358.pdf", pdf);
  ASSERT_TRUE(index) << index.error();
  auto text = datasheets_cache_runtime().block_on(datasheet_text(service, dir.path(), index->id, {}));
  EXPECT_EQ(text, reader.text);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / (index->id + ".text.json")));
  std::string upper = index->id;
  upper[5] = 'A';
  upper[6] = 'B';
  for (const std::string& id : {upper, std::string("ds0123")}) {
    auto refused = datasheets_cache_runtime().block_on(datasheet_text(service, dir.path(), id, {}));
    EXPECT_EQ(refused, std::unexpected("The datasheet `" + id + "` is no longer in this project."));
  }
  std::filesystem::remove(dir.path() / (index->id + ".pdf"));
  auto deleted = datasheets_cache_runtime().block_on(datasheet_text(service, dir.path(), index->id, {}));
  EXPECT_FALSE(deleted);
  EXPECT_EQ(*reader.runs, 1);
}

std::string python_sha256_hex(const std::string& text, int bytes) {
  const std::string command = "python3 -c \"import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest()[:" +
                              std::to_string(2 * bytes) + "])\" '" + text + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[128] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  std::string out(buffer, n);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(DatasheetCache, KeptDownloadNames) {
  const std::string url = "https://www.ti.com/lit/ds/symlink/lm358.pdf?ts=1";
  EXPECT_EQ(fetched_cache_path("/c", url), "/c/" + python_sha256_hex(url, 16) + ".pdf");
}

TEST(DatasheetCache, KeepingBoundsTheFolderOldestFirst) {
  korvane::testing::TempDir dir;
  const auto at = [&](const std::string& name) { return dir.path() / name; };
  // Three older PDFs of 600 bytes each with their companions, oldest first; a file of
  // another kind that is neither counted nor deleted.
  const auto now = std::filesystem::file_time_type::clock::now();
  for (int i = 0; i < 3; ++i) {
    const std::string stem = "old" + std::to_string(i);
    put(at(stem + ".pdf"), std::string(600, 'x'));
    put(at(stem + ".json"), "{}");
    put(at(stem + ".text.json"), "{}");
    std::filesystem::last_write_time(at(stem + ".pdf"), now - std::chrono::hours(10 - i));
  }
  put(at("notes.txt"), std::string(5000, 'n'));
  put(at("new.text.json"), "stale text");
  ASSERT_TRUE(keep_fetched_datasheet(dir.path(), 2000, at("new.pdf"), "https://a.example/new.pdf",
                                     std::string(400, 'p')));
  // 2,200 bytes of PDFs: the oldest goes with its companions, 1,600 remain.
  EXPECT_FALSE(std::filesystem::exists(at("old0.pdf")));
  EXPECT_FALSE(std::filesystem::exists(at("old0.json")));
  EXPECT_FALSE(std::filesystem::exists(at("old0.text.json")));
  EXPECT_TRUE(std::filesystem::exists(at("old1.pdf")));
  EXPECT_TRUE(std::filesystem::exists(at("old2.text.json")));
  EXPECT_TRUE(std::filesystem::exists(at("notes.txt")));
  EXPECT_EQ(slurp(at("new.pdf")), std::string(400, 'p'));
  EXPECT_FALSE(std::filesystem::exists(at("new.text.json")));
  const std::string record = slurp(at("new.json"));
  EXPECT_TRUE(record.starts_with(R"({"url":"https://a.example/new.pdf","at":)")) << record;
  const auto stamped = std::stoull(record.substr(record.find("\"at\":") + 5));
  EXPECT_NEAR(static_cast<double>(stamped), static_cast<double>(unix_now()), 5.0);
  // A folder that can't be made is reported.
  put(at("file"), "x");
  auto failed = keep_fetched_datasheet(at("file") / "sub", 2000, at("file") / "sub" / "a.pdf", "u", "b");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Korvane couldn't keep the datasheet it fetched: "));
}

}  // namespace
