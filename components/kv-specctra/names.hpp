// The names the Specctra design file gives nets, parts, pins and the rest: when a name
// stands bare and when it is quoted, the clean-up that keeps a quoted name one token,
// and the tables of net, component and pin names built from a board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"

namespace kv_specctra {

struct NetNames {
  std::vector<std::string> list;  // one per net, at the net's index; all distinct
  std::unordered_map<std::string, std::size_t> index;
};

using TakenNames = std::unordered_set<std::string>;

// The name itself when it may stand bare (a letter or "_" first, then letters, digits
// and _ . + [ ] : / @), else the name between double quotes. Callers pass cleaned names,
// which hold no double quote.
std::string quote_token(std::string name);
// Bare when every character is a letter, digit, _ . + or @; no rule for the first.
std::string quote_pin(std::string_view name);
// The double quote becomes an apostrophe and control characters "_", character by
// character, so that quoting the result always gives one well-formed token.
std::string clean_name(std::string_view name);
// Letters, digits, "_" and "." kept, every other character one "_"; "P_" in front when
// the result does not start with a letter or "_".
std::string identifier_name(std::string_view name);
// The name, or name + separator + 2, 3, ..., the first not yet taken; marks it taken.
std::string unique_name(std::string name, std::string_view separator, TakenNames& taken);

NetNames net_names(const kv_board::BuiltBoard& board);
std::vector<std::string> component_names(const kv_board::BuiltBoard& board);
// (pad index, pin name) for every pad of the part that has copper, in pad order.
std::vector<std::pair<std::size_t, std::string>> part_pin_names(
    const kv_board::BuiltBoard& board, std::size_t part);

}  // namespace kv_specctra
