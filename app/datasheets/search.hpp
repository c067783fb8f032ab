#pragma once

// Section search over a datasheet's page texts: query terms, page scores by term
// frequency and rarity, the four kinds of section questions aim at, contents pages
// demoted, and an excerpt around a page's best line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::datasheets {

enum class DatasheetSection : std::uint8_t {
  pin_table = 0,
  electrical_characteristics = 1,
  typical_application = 2,
  package_dimensions = 3,
};

std::string_view section_name(DatasheetSection kind);

// Maximal runs of Unicode letters and digits, each in full lower case.
std::vector<std::string> search_words(std::string_view text);
// The query's words without stop words and repeats, in first-seen order.
std::vector<std::string> query_terms(std::string_view query);
std::vector<DatasheetSection> section_hints(std::span<const std::string> terms);

// For each page, how many of its words equal each term, compared byte for byte; a term
// given twice is counted at its first place only.
std::vector<std::vector<std::uint32_t>> term_counts(std::span<const std::string> pages,
                                                    std::span<const std::string> terms);
std::vector<double> term_weights(std::span<const std::vector<std::uint32_t>> counts,
                                 std::size_t pages);

struct Query {
  std::vector<std::string> terms;
  std::vector<std::vector<std::uint32_t>> counts;
  std::vector<double> weights;
  std::string phrase;
  std::vector<DatasheetSection> hints;
};
Query prepare_query(std::string_view query, std::span<const std::string> pages);

struct Scored {
  double score = 0;
  std::size_t page = 0;  // index, from 0
  std::optional<DatasheetSection> section;
};
std::optional<Scored> score_page(const Query& query, std::size_t page, std::string_view text);

std::optional<DatasheetSection> page_section(std::string_view text);
bool is_contents_page(std::string_view text);
// A page cut down to `budget` characters around its best line.
std::string excerpt(std::string_view text, std::span<const std::string> terms, std::size_t budget);

}  // namespace korvane::datasheets
