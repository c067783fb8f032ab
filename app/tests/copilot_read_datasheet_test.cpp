// read_datasheet over a stand-in datasheet service: a client that counts its fetches
// and answers a canned PDF (or fails, or waits), a PDF reader that answers canned page
// texts and pictures. The sources (library, catalogue, attachment), the https check, the
// cache's freshness and fallback, one fetch for two reads of one address, and a cancel
// during the fetch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "catalog_pool.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot_test_support.hpp"
#include "datasheets/cache.hpp"
#include "datasheets/fetch.hpp"
#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "example_design.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-json/parse.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"
#include "updates/signature.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {
namespace {

using kv_json::Value;
using testing::json;
using testing::keys_of;
using testing::library;
using testing::runtime;

const std::string PDF = "%PDF-1.7\n%\xe2\xe3\n1 0 obj << >> endobj\n";
const std::string GOOD_URL = "https://www.example.com/ds/zs1.pdf";
// Python: base64.b64encode(bytes.fromhex("89504e470d0a1a0a")) == b"iVBORw0KGgo="
const std::string PNG_BASE64 = "iVBORw0KGgo=";

std::string error_of(const ToolResult& result) {
  auto answer = json(result.text_result_for_llm);
  const Value* error = answer.is_object() ? answer.object().find("error") : nullptr;
  return error != nullptr && error->is_string() ? error->string() : std::string("(none)");
}

DesignBuild copilot_read_datasheet_example_build() {
  auto design = design_from_value(json(testing::example_text()));
  auto context = BuildContext::detached();
  auto build = DesignBuild::build(design ? *design : kv_model::Design{},
                                  BuildLibrary{library(), nullptr}, *context, false, {});
  EXPECT_TRUE(build.has_value());
  return build ? std::move(*build) : DesignBuild{};
}

// Answers every request with the PDF after `delay`, or the failure when `fail` is set.
class CountingClient final : public datasheets::DatasheetClient {
 public:
  std::atomic<int> fetches{0};
  std::atomic<bool> fail{false};
  std::chrono::milliseconds delay{0};

  Task<std::expected<std::unique_ptr<datasheets::DatasheetResponse>, std::string>> get(
      std::string) override {
    ++fetches;
    if (delay.count() > 0) {
      auto waiting = sleep_for(delay);
      co_await std::move(waiting);
    }
    if (fail) co_return std::unexpected(std::string("the site couldn't be reached"));
    co_return std::make_unique<Response>();
  }

 private:
  class Response final : public datasheets::DatasheetResponse {
   public:
    std::uint16_t status() const override { return 200; }
    std::optional<std::string> header(std::string_view name) const override {
      if (name == "content-type") return std::string("application/pdf");
      return std::nullopt;
    }
    Task<std::expected<std::optional<std::string>, std::string>> chunk() override {
      if (done_) co_return std::optional<std::string>();
      done_ = true;
      co_return std::optional<std::string>(PDF);
    }

   private:
    bool done_ = false;
  };
};

// Three pages of text for every PDF, and a picture for each page drawn.
Task<datasheets::JobResult> canned_reader(datasheets::Job job, std::chrono::milliseconds,
                                          CancellationToken) {
  if (const auto* draw = std::get_if<datasheets::DrawJob>(&job)) {
    co_return datasheets::PicturesAnswer{
        std::vector<std::string>(draw->pages.size(), PNG_BASE64)};
  }
  datasheets::Text text;
  text.count = 3;
  text.pages = {"ZS-1 resistor features", "Pin configuration: pin 1 is VIN",
                "Absolute maximum ratings: 30 V"};
  co_return datasheets::TextAnswer{std::move(text)};
}

struct CopilotReadDatasheetTurn {
  CopilotReadDatasheetTurn() {
    context = std::make_shared<ToolContext>(runtime(), copilot_read_datasheet_example_build(),
                                            BuildLibrary{library(), nullptr},
                                            BuildContext::detached());
    context->status = [this](std::string_view kind, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
    context->catalog = std::make_shared<kv_catalog::Catalog>(
        kv_catalog::catalog_settings(std::nullopt, nullptr, nullptr, "test"));
    auto linked = testing::catalog_part("C999001", "ZS-1", "Zorbly resistor", "0603");
    linked.datasheet = GOOD_URL;
    auto plain = testing::catalog_part("C999002", "ZS-2", "Zorbly resistor", "0603");
    plain.datasheet = "http://www.example.com/ds/zs2.pdf";
    auto unlinked = testing::catalog_part("C999003", "", "Zorbly resistor", "0603");
    context->catalog->remember(kv_catalog::JLCSEARCH_PROVIDER, {linked, plain, unlinked});
    fetcher->client = client;
    fetcher->host_interval = std::chrono::milliseconds(0);
    context->datasheets =
        datasheets::make_datasheet_service({}, &canned_reader, fetcher, dir.path() / "cache");
    context->assets = dir.path() / "assets";
    std::filesystem::create_directories(context->assets);
  }

  ToolResult call(std::string_view arguments) {
    return runtime().block_on(dispatch_tool(context, ToolKind::read_datasheet, json(arguments)));
  }

  testing::TempDir dir;
  std::shared_ptr<CountingClient> client = std::make_shared<CountingClient>();
  std::shared_ptr<datasheets::Fetcher> fetcher = std::make_shared<datasheets::Fetcher>();
  SharedToolContext context;
  std::mutex mutex;
  std::vector<std::string> lines;
};

// The first built-in part, which links no datasheet, with its name.
std::pair<std::string, std::string> unlinked_library_part() {
  auto read = library()->read_library();
  for (const auto& [id, part] : read->parts) {
    if (!part->part.datasheet) return {id, part->part.name};
  }
  ADD_FAILURE() << "every built-in part links a datasheet";
  return {};
}

TEST(CopilotReadDatasheet, SourcesStatusLinesAndAnswers) {
  CopilotReadDatasheetTurn seed;
  auto stored = datasheets::store_project_datasheet(seed.context->assets, "board notes.pdf", PDF);
  ASSERT_TRUE(stored) << stored.error();
  const std::string asset = stored->id;
  const auto [part_id, part_name] = unlinked_library_part();
  struct Case {
    std::string arguments;
    std::string error;   // empty: a success
    std::string status;  // the status line, empty when none is sent
    int fetches;
  } cases[] = {
      {R"({"part":" lcsc:C999001 ","query":"pin configuration"})", "",
       "Reading the ZS-1 datasheet\u2026", 1},
      {R"({"part":")" + part_id + R"("})", "The library has no datasheet link for " + part_name + ".",
       "", 0},
      // Only the exact lower-case prefix names a catalogue part.
      {R"({"part":"LCSC:C999001"})", "There's no part `LCSC:C999001` in the library", "", 0},
      {R"({"asset":")" + asset + R"(","pages":[2]})", "",
       "Reading the attached board notes.pdf\u2026", 0},
      {R"({"part":"  ","asset":")" + asset + R"("})", "",
       "Reading the attached board notes.pdf\u2026", 0},
      {R"({"part":"lcsc:C999002"})",
       "Korvane fetches datasheets only from https addresses, and this one is "
       "http://www.example.com/ds/zs2.pdf.",
       "Reading the ZS-2 datasheet\u2026", 0},
      {R"({"part":"lcsc:C999003"})",
       "The catalog has no datasheet link for C999003: find the part in the library instead.", "",
       0},
      {R"({"part":"lcsc:C123"})", "The catalog knows nothing of `C123` yet: search for it first.",
       "", 0},
      {R"({"asset":"ds)" + std::string(24, '0') + R"("})",
       "The datasheet `ds" + std::string(24, '0') + "` is no longer in this project.", "", 0},
      {R"({"part":"lcsc:C999001","pages":["one"]})", "Invalid read_datasheet arguments: ", "", 0},
  };
  for (const auto& c : cases) {
    CopilotReadDatasheetTurn turn;
    std::filesystem::copy(seed.context->assets, turn.context->assets,
                          std::filesystem::copy_options::recursive);
    auto result = turn.call(c.arguments);
    auto answer = json(result.text_result_for_llm);
    if (c.error.empty()) {
      EXPECT_EQ(result.result_type, "success") << c.arguments << " " << result.text_result_for_llm;
      auto keys = keys_of(answer);
      ASSERT_GE(keys.size(), 3u);
      EXPECT_EQ(keys.front(), "notice");
      EXPECT_EQ(keys[keys.size() - 2], "cite") << c.arguments;
      EXPECT_EQ(keys.back(), "datasheetReadsLeftThisTurn");
    } else {
      EXPECT_EQ(result.result_type, "failure");
      EXPECT_TRUE(error_of(result).starts_with(c.error)) << error_of(result);
      EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"error", "datasheetReadsLeftThisTurn"}));
    }
    EXPECT_EQ(*answer.object().find("datasheetReadsLeftThisTurn"), Value(11)) << c.arguments;
    const std::vector<std::string> lines =
        c.status.empty() ? std::vector<std::string>{} : std::vector<std::string>{"status " + c.status};
    EXPECT_EQ(turn.lines, lines) << c.arguments;
    EXPECT_EQ(turn.client->fetches, c.fetches) << c.arguments;
  }
}

// Where the text came from, as the model reads it back.
TEST(CopilotReadDatasheet, SourceLabelsAndPictures) {
  CopilotReadDatasheetTurn turn;
  turn.context->pictures_allowed = true;
  auto stored = datasheets::store_project_datasheet(turn.context->assets, "notes.pdf", PDF);
  ASSERT_TRUE(stored);
  auto catalog = json(turn.call(R"({"part":"lcsc:C999001"})").text_result_for_llm);
  EXPECT_EQ(catalog.object().find("document")->object().find("source")->string(),
            "the datasheet linked from library part `lcsc:C999001`: " + GOOD_URL);
  auto attached = turn.call(R"({"asset":")" + stored->id + R"(","pages":[3,3]})");
  auto answer = json(attached.text_result_for_llm);
  EXPECT_EQ(answer.object().find("document")->object().find("source")->string(),
            "attached by the user as \"notes.pdf\"");
  ASSERT_EQ(attached.pictures.size(), 1u);
  EXPECT_EQ(attached.pictures[0].data, PNG_BASE64);
  EXPECT_EQ(attached.pictures[0].mime_type, "image/png");
  EXPECT_EQ(attached.pictures[0].type, "image");
  EXPECT_EQ(*answer.object().find("datasheetReadsLeftThisTurn"), Value(10));
}

// The cached copy of an address: fresh, it is read without going online; past 90 days it
// is fetched again, and a failed fetch reads the old copy; with no copy the fetch's
// failure is the answer.
TEST(CopilotReadDatasheet, CacheFreshnessAndFallback) {
  CopilotReadDatasheetTurn turn;
  turn.client->fail = true;
  EXPECT_EQ(error_of(turn.call(R"({"part":"lcsc:C999001"})")),
            "Korvane couldn't fetch the datasheet: the site couldn't be reached.");
  turn.client->fail = false;
  EXPECT_EQ(turn.call(R"({"part":"lcsc:C999001"})").result_type, "success");
  EXPECT_EQ(turn.call(R"({"part":"lcsc:C999001"})").result_type, "success");
  EXPECT_EQ(turn.client->fetches, 2);  // the third read found the fresh copy

  // Age the copy: "at" 91 days before now.
  const auto pdf = datasheets::fetched_cache_path(turn.context->datasheets->cache_dir, GOOD_URL);
  const std::uint64_t old = datasheets::unix_now() - 91ull * 86'400;
  {
    std::ofstream out(datasheets::record_path(pdf), std::ios::binary | std::ios::trunc);
    out << R"({"url":")" << GOOD_URL << R"(","at":)" << old << "}";
  }
  turn.client->fail = true;
  auto result = turn.call(R"({"part":"lcsc:C999001"})");
  EXPECT_EQ(result.result_type, "success") << result.text_result_for_llm;
  EXPECT_EQ(turn.client->fetches, 3);
}

TEST(CopilotReadDatasheet, TwoReadsOfOneAddressFetchOnce) {
  CopilotReadDatasheetTurn turn;
  turn.client->delay = std::chrono::milliseconds(200);
  ToolResult answers[2];
  std::thread first([&] {
    answers[0] = turn.call(R"({"part":"lcsc:C999001"})");
  });
  std::thread second([&] {
    answers[1] = turn.call(R"({"part":"lcsc:C999001","pages":[1]})");
  });
  first.join();
  second.join();
  EXPECT_EQ(answers[0].result_type, "success") << answers[0].text_result_for_llm;
  EXPECT_EQ(answers[1].result_type, "success") << answers[1].text_result_for_llm;
  EXPECT_EQ(turn.client->fetches, 1);
}

// A cancel during the fetch answers the cancel sentence, even with a copy in the cache.
TEST(CopilotReadDatasheet, CancelDuringTheFetch) {
  CopilotReadDatasheetTurn turn;
  EXPECT_EQ(turn.call(R"({"part":"lcsc:C999001"})").result_type, "success");
  const auto pdf = datasheets::fetched_cache_path(turn.context->datasheets->cache_dir, GOOD_URL);
  {
    std::ofstream out(datasheets::record_path(pdf), std::ios::binary | std::ios::trunc);
    out << R"({"url":")" << GOOD_URL << R"(","at":0})";
  }
  turn.client->delay = std::chrono::seconds(20);
  ToolResult result;
  std::thread reading([&] { result = turn.call(R"({"part":"lcsc:C999001"})"); });
  while (turn.client->fetches < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  turn.context->cancel.cancel();
  reading.join();
  EXPECT_EQ(error_of(result), "Reading the datasheet was cancelled.");
}

}  // namespace
}  // namespace korvane
