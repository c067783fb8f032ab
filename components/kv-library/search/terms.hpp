// A search query as the scorer reads it: free text typed by the user or
// written by the assistant, split into weighted terms, each with every reading
// the scorer needs (stem, pieces, values, synonyms, voltage side).
//
//   auto q = kv_library::parse_query("LDO 5V to 3.3V");
//   // terms "ldo" (Plain), "5v" (Input), "3.3v" (Output); "to" is dropped
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/part_check.hpp"  // search_key
#include "kv-library/search/text.hpp"

namespace kv_library {

// The numbers are stored and compared.
enum class TermRole : std::uint8_t { Plain = 0, Input = 1, Output = 2, Logic = 3, Consumed = 4 };

struct QueryTerm {
  std::string text;  // lower-cased, after joining: "10k", "usb-type-c"
  std::string key;   // search_key of the word; never empty
  std::string stem;
  std::vector<std::string> pieces;  // stems of the word's pieces when two or more
  std::vector<Measure> measures;
  std::span<const std::string_view> synonyms;  // a constant table's list
  double weight = 1.0;                         // 3 for a part-number-like word
  TermRole role = TermRole::Plain;
};

struct SearchQuery {
  std::vector<QueryTerm> terms;
  std::string key;  // search_key of the whole query
  bool wants_blocks = false;
};

SearchQuery parse_query(std::string_view text);
// The word is already lower-cased.
bool is_stop_word(std::string_view word);
// The word as typed and its search key.
bool looks_like_part_number(std::string_view word, std::string_view key);

// Each term fully lower-cased; each term's singular form (stem_word).
std::vector<std::string> lowercase_terms(std::span<const std::string> terms);
std::vector<std::string> singular_terms(std::span<const std::string> terms);

// The id a query names when, trimmed, it is one item id with a source prefix
// ("kicad:", "lcsc:", "user:"); else nothing.
std::optional<std::string> query_item_id(std::string_view text);

}  // namespace kv_library
