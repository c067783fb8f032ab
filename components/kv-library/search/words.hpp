// Word forms the query and the item texts are brought to before they meet: a
// light plural stemmer, the compound words the trade writes apart or together,
// the head noun of a name, and the fixed synonyms of a stem.
//
//   kv_library::stem_word("regulators");                      // "regulator"
//   kv_library::join_compound_words({"usb", "type", "c"});    // {"usbtypec"}
//   kv_library::head_noun("LDO voltage regulator");           // "regulator"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_library {

std::string stem_word(std::string_view word);

// The words of a list run together, each without its '+' and '.': "usb+" "c."
// gives "usbc"; no words give the empty text.
std::string join_compound_words(std::span<const std::string_view> words);
// Runs of three, then two, words whose join is a compound word become that
// compound; other words stay as passed (callers pass lower-case words).
std::vector<std::string> join_compound_words(const std::vector<std::string>& words);
// Whether a joined key is one of the compound words ("usbtypec", "pullup").
bool is_compound_word(std::string_view key);

// The word that says what an item is, from its name or description.
std::optional<std::string> head_noun(std::string_view text);

// The constant synonym list of a stem, empty when it has none.
std::span<const std::string_view> synonyms_of(std::string_view stem);

}  // namespace kv_library
