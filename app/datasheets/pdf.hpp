#pragma once

// The PDF work of the reader child: the text of each page and pictures of chosen pages.
// Only the child and the PDF fuzz target call these; the parser behind them never runs
// in the application's own process.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datasheets/protocol.hpp"

namespace korvane::datasheets {

inline constexpr std::size_t MAX_PAGES_READ = 3'000;
inline constexpr std::size_t MAX_TEXT_BYTES = 32'000'000;
inline constexpr std::size_t MAX_GLYPHS = 100'000;
inline constexpr std::size_t PAGE_CHARS = 60'000;

// The text of the document in `bytes`, pages read in order until the deadline, the text
// budget or the page limit stops it (the first page is always read); or one of the
// opening sentences.
std::expected<Text, std::string> read_text(std::string_view bytes,
                                           std::chrono::steady_clock::time_point deadline);

// One PNG per page number, in the given order, each `width` pixels wide unless that would
// make it taller than 2,000 pixels; the first failure drops every picture.
std::expected<std::vector<std::string>, std::string> draw_pages(
    std::string_view bytes, std::span<const std::uint64_t> pages, std::uint32_t width);

}  // namespace korvane::datasheets
