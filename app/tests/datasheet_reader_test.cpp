#include "copilot/tools/datasheet_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datasheets/project.hpp"
#include "datasheets/search.hpp"
#include "kv-json/sink.hpp"
#include "platform/runtime.hpp"

namespace korvane {
namespace {

using datasheets::Text;

Runtime& datasheet_reader_runtime() {
  static Runtime instance(RuntimeOptions{2, {}});
  return instance;
}

std::vector<std::string> datasheet_reader_keys(const kv_json::Object& object) {
  std::vector<std::string> out;
  for (const auto& member : object) out.push_back(member.key);
  return out;
}

// Ten pages of 20,000 characters each, page 2 a pin table and page 7 a package drawing.
Text long_pages() {
  Text text;
  text.count = 10;
  for (int page = 1; page <= 10; ++page) {
    std::string body;
    if (page == 2) body = "Pin Configuration\n";
    if (page == 7) body = "Package Outline\n";
    while (body.size() < 20'000) body += "line of page " + std::to_string(page) + "\n";
    text.pages.push_back(body);
  }
  return text;
}

TEST(DatasheetAnswer, ReadsOfPages) {
  const Text text = long_pages();
  struct Row {
    std::vector<std::uint64_t> asked;
    std::vector<std::uint64_t> read;
    std::size_t budget;
  };
  const Row rows[] = {
      {{3, 3, 5}, {3, 5}, 12'000},  // repeats count once
      {{9}, {9}, 12'000},
      {{1, 2, 3}, {1, 2, 3}, 8'000},
      {{6, 5, 4, 3, 2, 1}, {6, 5, 4, 3, 2, 1}, 4'000},
  };
  for (const auto& row : rows) {
    auto body = datasheet_answer_body({"the part's datasheet", std::nullopt, row.asked, false}, text);
    ASSERT_TRUE(body) << body.error();
    const auto& pages = body->answer.find("pages")->array();
    ASSERT_EQ(pages.size(), row.read.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].find("page")->as_u64(), row.read[i]);
      EXPECT_EQ(pages[i].find("text")->string(),
                datasheets::excerpt(text.pages[row.read[i] - 1], {}, row.budget));
    }
    EXPECT_TRUE(body->draw.empty());  // the model doesn't read pictures
  }
  const std::pair<std::vector<std::uint64_t>, std::string_view> failures[] = {
      {{1, 2, 3, 4, 5, 6, 7}, "Ask for at most 6 pages at a time."},
      {{1, 1, 2, 3, 4, 5, 6, 6, 99}, "Ask for at most 6 pages at a time."},  // too many first
      {{0}, "It has pages 1 to 10: there's no page 0."},
      {{2, 11, 0}, "It has pages 1 to 10: there's no page 11."},  // the first in the given order
  };
  for (const auto& [asked, message] : failures) {
    auto body = datasheet_answer_body({"x", std::nullopt, asked, true}, text);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), message);
  }
}

TEST(DatasheetAnswer, LayoutAndNotes) {
  Text partial = long_pages();
  partial.count = 40;
  partial.title = "TPS62160";
  Text scanned;
  scanned.count = 2;
  scanned.pages = {" \n", ""};
  struct Row {
    const Text* text;
    DatasheetRequest request;
    std::vector<std::string> keys;
  };
  const Row rows[] = {
      {&partial, {"s", std::nullopt, {20, 2}, false}, {"notice", "document", "pages", "cite"}},
      {&partial, {"s", "", {}, false}, {"notice", "document", "outline", "next", "matches", "cite"}},
      {&partial, {"s", std::nullopt, {}, false}, {"notice", "document", "outline", "firstPage", "next", "cite"}},
      {&scanned, {"s", std::nullopt, {}, false},
       {"notice", "document", "note", "outline", "firstPage", "next", "cite"}},
      {&scanned, {"s", "vout", {1}, false}, {"notice", "document", "note", "pages", "cite"}},
  };
  for (const auto& row : rows) {
    auto body = datasheet_answer_body(row.request, *row.text);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(datasheet_reader_keys(body->answer), row.keys) << kv_json::to_compact(kv_json::Value(body->answer));
  }

  auto read = datasheet_answer_body({"the TPS62160 datasheet", std::nullopt, {20, 2}, false}, partial);
  ASSERT_TRUE(read);
  EXPECT_EQ(kv_json::to_compact(*read->answer.find("document")),
            R"({"title":"TPS62160","pages":40,"source":"the TPS62160 datasheet","pagesRead":10,)"
            R"("note":"Only these first pages could be read in time; the rest have no text here."})");
  EXPECT_TRUE(read->answer.find("pages")->array()[0].find("text")->is_null());  // past those read
  EXPECT_TRUE(read->answer.find("pages")->array()[1].find("text")->is_string());

  auto none = datasheet_answer_body({"s", std::nullopt, {}, false}, scanned);
  EXPECT_EQ(kv_json::to_compact(*none->answer.find("document")),
            R"({"title":null,"pages":2,"source":"s"})");
  EXPECT_EQ(none->answer.find("firstPage")->string(), " \n");
  Text empty;
  auto nothing = datasheet_answer_body({"s", std::nullopt, {}, false}, empty);
  EXPECT_TRUE(nothing->answer.find("firstPage")->is_null());
  EXPECT_TRUE(nothing->answer.contains("note"));
}

TEST(DatasheetAnswer, Outline) {
  std::vector<std::string> pages(12, "plain text");
  pages[0] = "Contents\nPin Configuration .......\n2 .....\n3 .....\n4 .....\n5 .....";
  for (std::size_t i = 1; i < 11; ++i) pages[i] = "Package Outline\nQFN";
  pages[11] = "Pin Configuration\nVDD";
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(datasheet_outline(pages))),
            R"({"pin table":[12],"package dimensions":[2,3,4,5,6,7,8,9]})");
  EXPECT_TRUE(datasheet_outline({}).empty());
}

TEST(DatasheetAnswer, Search) {
  Text text;
  text.count = 5;
  text.pages = {"nothing here", "vout ripple table", "other words", "vout ripple table",
                "vout only"};
  struct Row {
    std::string query;
    std::vector<std::uint64_t> pages;
  };
  const Row rows[] = {
      {"vout ripple", {2, 4, 5}},      // equal scores: the lower page first
      {"What is the VOUT ripple?", {2, 4, 5}},
      {"the of and datasheet", {}},    // only stop words: no terms
      {"absent", {}},
  };
  for (const auto& row : rows) {
    auto body = datasheet_answer_body({"s", row.query, {}, false}, text);
    ASSERT_TRUE(body);
    std::vector<std::uint64_t> found;
    for (const auto& match : body->answer.find("matches")->array())
      found.push_back(match.find("page")->as_u64());
    EXPECT_EQ(found, row.pages) << row.query;
    EXPECT_EQ(body->answer.contains("outline"), row.pages.empty()) << row.query;
    if (row.pages.empty()) {
      EXPECT_EQ(body->answer.find("next")->string(),
                "No page matches. Try other words (a pin or parameter name), or ask for pages "
                "from the outline.");
    }
  }

  // At most 4 matches, sharing 14,000 characters.
  Text many;
  many.count = 6;
  for (int i = 0; i < 6; ++i) many.pages.push_back(std::string(9'000, 'x') + "\nvout\n");
  auto body = datasheet_answer_body({"s", "vout", {}, false}, many);
  const auto& matches = body->answer.find("matches")->array();
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0].find("text")->string(),
            datasheets::excerpt(many.pages[0], std::vector<std::string>{"vout"}, 3'500));
  // An empty list of pages is no read of pages.
  auto search = datasheet_answer_body({"s", "vout", {}, true}, many);
  EXPECT_TRUE(search->answer.contains("matches"));
}

datasheets::JobRunner answering(datasheets::JobResult answer, std::vector<datasheets::Job>* jobs) {
  return [answer, jobs](datasheets::Job job, std::chrono::milliseconds,
                        CancellationToken) -> Task<datasheets::JobResult> {
    jobs->push_back(job);
    co_return answer;
  };
}

TEST(DatasheetAnswer, Pictures) {
  const Text text = long_pages();
  const std::string stopped = datasheets::datasheet_error_text(datasheets::READER_STOPPED);
  struct Row {
    datasheets::JobResult answer;
    std::vector<std::uint64_t> pages;
    std::string line;
    std::size_t pictures;
  };
  const Row rows[] = {
      {datasheets::PicturesAnswer{{"iVBORw0KGgo=", "AAAA"}}, {3, 3, 5}, "Pictures of these pages follow, in order.", 2},
      {datasheets::PicturesAnswer{{"iVBORw0KGgo="}}, {3, 5}, "Pictures of these pages follow, in order.", 1},
      {datasheets::PicturesAnswer{{"not base64!"}}, {3}, "No pictures: " + stopped, 0},
      {datasheets::PicturesAnswer{{"iVBORw0KGgo"}}, {3}, "No pictures: " + stopped, 0},  // unpadded
      {datasheets::TextAnswer{}, {3}, "No pictures: " + stopped, 0},
      {std::unexpected(std::string(datasheets::READ_CANCELLED)), {3},
       "No pictures: Reading the datasheet was cancelled.", 0},
  };
  for (const auto& row : rows) {
    std::vector<datasheets::Job> jobs;
    const auto run = answering(row.answer, &jobs);
    auto answer = datasheet_reader_runtime().block_on(
        datasheet_answer(run, "/d.pdf", {"s", std::nullopt, row.pages, true}, text, {}));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(datasheet_reader_keys(answer->answer),
              (std::vector<std::string>{"notice", "document", "pages", "pictures", "cite"}));
    EXPECT_EQ(answer->answer.find("pictures")->string(), row.line);
    ASSERT_EQ(answer->pictures.size(), row.pictures);
    if (row.pictures > 0) {
      EXPECT_EQ(answer->pictures[0], (ImageResult{"iVBORw0KGgo=", "image/png", "image", "Page 3"}));
    }
    ASSERT_EQ(jobs.size(), 1u);
    const auto* draw = std::get_if<datasheets::DrawJob>(&jobs[0]);
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->path, "/d.pdf");
    EXPECT_EQ(draw->width, 1100u);
  }
  // Three pages, or a model that doesn't read pictures: nothing is drawn.
  for (const DatasheetRequest& request : {DatasheetRequest{"s", std::nullopt, {1, 2, 3}, true},
                                          DatasheetRequest{"s", std::nullopt, {1}, false}}) {
    std::vector<datasheets::Job> jobs;
    const auto run = answering(datasheets::PicturesAnswer{{"AAAA"}}, &jobs);
    auto answer = datasheet_reader_runtime().block_on(datasheet_answer(run, "/d.pdf", request, text, {}));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(answer->answer.contains("pictures"));
    EXPECT_TRUE(answer->pictures.empty());
  }
}

}  // namespace
}  // namespace korvane
