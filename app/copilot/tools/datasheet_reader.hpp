// The one reading step of both assistant turns that read datasheets: a datasheet whose
// text has been extracted becomes the answer the model reads. With "pages", those pages'
// text (and pictures of one or two of them); with "query", the pages that answer it best
// by a ranked word search; with neither, where the main sections are and the first page.
// Every answer warns that the text is untrusted and ends asking the model to cite pages.
//
//   auto body = datasheet_answer_body({"the TPS62160 datasheet", "pinout", {}, false}, text);
//   // {"notice": ..., "document": {...}, "matches": [{"page": 3, ...}], "cite": ...}
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "copilot/tools/tool_answers.hpp"
#include "datasheets/worker.hpp"
#include "kv-json/value.hpp"

namespace korvane {

inline constexpr std::size_t DATASHEET_PAGES_PER_READ = 6;
inline constexpr std::size_t DATASHEET_PAGE_CHARS = 24'000;      // shared by the pages read
inline constexpr std::size_t DATASHEET_PAGE_CHARS_MAX = 12'000;  // for any one page
inline constexpr std::size_t DATASHEET_MATCHES = 4;
inline constexpr std::size_t DATASHEET_MATCH_CHARS = 14'000;  // shared by the matches
inline constexpr std::size_t DATASHEET_FIRST_PAGE_CHARS = 2'500;
inline constexpr std::size_t DATASHEET_OUTLINE_PAGES = 8;  // per section kind
inline constexpr std::size_t DATASHEET_PICTURE_PAGES = 2;
inline constexpr std::uint32_t DATASHEET_PICTURE_WIDTH = 1100;

struct DatasheetRequest {
  std::string source;                // where the datasheet comes from, shown back as it is
  std::optional<std::string> query;  // trimmed by the caller
  std::vector<std::uint64_t> pages;  // counted from 1; empty counts as absent
  bool pictures = false;             // the model reads pictures
};

// The answer before any picture is drawn, and the pages to draw (none unless the model
// reads pictures and one or two pages were asked for).
struct DatasheetAnswerBody {
  kv_json::Object answer;
  std::vector<std::uint64_t> draw;
};

struct DatasheetAnswer {
  kv_json::Object answer;
  std::vector<ImageResult> pictures;
};

// For each section kind that has pages, in the kinds' order, the numbers of its first 8
// pages; a contents page belongs to none.
kv_json::Object datasheet_outline(std::span<const std::string> pages);

// Everything but the pictures; a failure is the sentence for the model.
std::expected<DatasheetAnswerBody, std::string> datasheet_answer_body(
    const DatasheetRequest& request, const datasheets::Text& text);

// The body, then the asked pages drawn by the PDF reader (60 s, the turn's token) from the
// PDF file. A drawing that fails leaves "No pictures: " and why; the read still succeeds.
Task<std::expected<DatasheetAnswer, std::string>> datasheet_answer(
    const datasheets::JobRunner& run, std::filesystem::path pdf, DatasheetRequest request,
    datasheets::Text text, CancellationToken token);

}  // namespace korvane
