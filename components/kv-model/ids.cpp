#include "kv-model/ids.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "kv-model/text.hpp"

namespace kv_model {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_one_of(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// The byte classes of the names' rules, one bit a class, so that a rule over
// a whole text costs one table load and one mask a byte instead of a chain of
// range tests. The rules are ASCII: a byte of a UTF-8 sequence (0x80 and up)
// and every control byte belong to no class.
enum CharClass : std::uint8_t {
  LETTER = 1U << 0U,
  ALNUM = 1U << 1U,
  ID_CHAR = 1U << 2U,
  NET_CHAR = 1U << 3U,
  NET_PATTERN_CHAR = 1U << 4U,
  PIN_NAME_CHAR = 1U << 5U,
  PIN_NUMBER_CHAR = 1U << 6U,
  LIBRARY_ID_CHAR = 1U << 7U,
};

constexpr std::array<std::uint8_t, 256> CHAR_CLASSES = [] {
  std::array<std::uint8_t, 256> table{};
  const auto add = [&](std::string_view chars, std::uint8_t classes) {
    for (const char c : chars) table[static_cast<unsigned char>(c)] |= classes;
  };
  constexpr std::uint8_t EVERY_ALNUM_RULE = ALNUM | ID_CHAR | NET_CHAR | NET_PATTERN_CHAR |
                                            PIN_NAME_CHAR | PIN_NUMBER_CHAR | LIBRARY_ID_CHAR;
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) table[c] |= LETTER;
    if (letter || (c >= '0' && c <= '9')) table[c] |= EVERY_ALNUM_RULE;
  }
  add("_", ID_CHAR);
  add("_+-./~!", NET_CHAR | NET_PATTERN_CHAR);
  add("*?", NET_PATTERN_CHAR);
  add("_+-~/.!", PIN_NAME_CHAR);
  add("_.-", PIN_NUMBER_CHAR);
  add("._-+/:#", LIBRARY_ID_CHAR);
  return table;
}();

std::uint8_t classes_of(char c) {
  return CHAR_CLASSES[static_cast<unsigned char>(c)];
}

// Every byte is looked up, with no exit at the first stranger: each caller
// has bounded the length first, and a loop without a branch a byte (four
// bytes a turn) is the cheaper one for the valid names that nearly all texts
// are.
[[gnu::always_inline]] inline bool all_in_class(std::string_view text, CharClass rule) {
  unsigned common = 0xFFU;
  std::size_t at = 0;
  for (; at + 4 <= text.size(); at += 4) {
    common &= classes_of(text[at]) & classes_of(text[at + 1]) & classes_of(text[at + 2]) &
              classes_of(text[at + 3]);
  }
  for (; at < text.size(); ++at) common &= classes_of(text[at]);
  return (common & rule) != 0;
}

std::string backquoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

constexpr std::string_view ID_RULE =
    "is not a valid id: use a letter, then letters, digits or underscores (at most 40)";

std::string bad_id_message(std::string_view id) {
  return backquoted(id) + " " + std::string(ID_RULE);
}

constexpr std::string_view PIN_REF_HINT =
    "write part.PIN (`mcu.GPIO4`), part#number (`mcu#57`), block.port (`can.CANH`) or "
    "part.interface (`mcu.spi0`)";

std::vector<std::string_view> split_at_slash(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// Taken in line by both the bare test and the check, so checking a good id
// costs no more than testing it; only a refusal calls out for its message.
[[gnu::always_inline]] inline bool valid_id(std::string_view text) {
  if (text.empty() || text.size() > ID_MAX_CHARS || (classes_of(text.front()) & LETTER) == 0) {
    return false;
  }
  return all_in_class(text, ID_CHAR);
}

[[gnu::noinline, gnu::cold]] std::unexpected<std::string> bad_id(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(std::string(
        "an id can't be empty: use a letter, then letters, digits or underscores (at most 40)"));
  }
  return std::unexpected(bad_id_message(text));
}

}  // namespace

bool is_valid_id(std::string_view text) {
  return valid_id(text);
}

std::expected<void, std::string> check_id(std::string_view text) {
  if (!valid_id(text)) return bad_id(text);
  return {};
}

std::vector<std::string_view> PartPath::ids() const {
  return split_at_slash(text_);
}

std::size_t PartPath::depth() const {
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '/')) + 1;
}

std::string_view PartPath::root() const {
  const std::string_view text = text_;
  return text.substr(0, text.find('/'));
}

bool PartPath::covers(const PartPath& inner) const {
  const std::string& in = inner.text_;
  if (in.size() == text_.size()) return in == text_;
  return in.size() > text_.size() && in.compare(0, text_.size(), text_) == 0 &&
         in[text_.size()] == '/';
}

std::expected<PartPath, std::string> parse_part_path(std::string_view text) {
  if (text.empty()) return std::unexpected("a part path can't be empty");
  // The depth is judged before any piece, so a//b/c/d is too deep rather than
  // holding an empty id.
  const std::size_t pieces =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')) + 1;
  if (pieces > PART_PATH_MAX_IDS) {
    return std::unexpected(backquoted(text) + " is " + std::to_string(pieces) +
                           " ids deep; blocks nest two deep, so a path has at most " +
                           std::to_string(PART_PATH_MAX_IDS) + " ids");
  }
  // Walked in place rather than split into a list: a path is read for every
  // part reference, and the list was its only allocation but the path's own.
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view id = text.substr(start, slash - start);
    if (id.empty()) {
      return std::unexpected(backquoted(text) +
                             " has an empty id; join ids with a single `/`, as in `can/xcvr`");
    }
    if (!valid_id(id)) return std::unexpected(backquoted(text) + ": " + bad_id_message(id));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return PartPath(std::string(text));
}

namespace {

// Out of line and cold, so that a good name, which nearly every name is,
// pays for none of the message's strings in its call.
[[gnu::noinline, gnu::cold]] std::unexpected<std::string> bad_net_name(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("a net name can't be empty"));
  return std::unexpected(backquoted(text) + " is not a net name: use 1 to " +
                         std::to_string(NET_NAME_MAX_CHARS) +
                         " letters, digits or `_ + - . / ~ !` (such as `GND`, `+3V3`, `USB_D+`)");
}

}  // namespace

std::expected<void, std::string> check_net_name(std::string_view text) {
  if (text.empty() || text.size() > NET_NAME_MAX_CHARS || !all_in_class(text, NET_CHAR)) {
    return bad_net_name(text);
  }
  return {};
}

std::expected<void, std::string> check_net_pattern(std::string_view text) {
  if (text.empty()) return std::unexpected("a net name or pattern can't be empty");
  if (text.size() > NET_NAME_MAX_CHARS || !all_in_class(text, NET_PATTERN_CHAR)) {
    return std::unexpected(backquoted(text) +
                           " is not a net name or pattern: use letters, digits and `_ + - . / ~ "
                           "!`, with `*` for any characters and `?` for one");
  }
  return {};
}

bool net_pattern_matches(std::string_view pattern_text, std::string_view name_text) {
  // Greedy matching that remembers only the last "*": a later star can always
  // absorb what an earlier one would have, so one resume point suffices and
  // the work stays within |pattern| x |name| steps.
  std::u32string pattern;
  std::u32string name;
  for (std::size_t at = 0; at < pattern_text.size();) {
    const Utf8Char c = decode_utf8(pattern_text, at);
    pattern.push_back(c.code);
    at += c.size;
  }
  for (std::size_t at = 0; at < name_text.size();) {
    const Utf8Char c = decode_utf8(name_text, at);
    name.push_back(c.code);
    at += c.size;
  }
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::u32string::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

std::string PinSpec::fmt() const {
  return kind == Kind::Number ? "#" + text : text;
}

std::expected<PinSpec, std::string> parse_pin_name(std::string_view text) {
  if (text.empty()) return std::unexpected("the pin name is missing");
  if (text.size() > PIN_NAME_MAX_CHARS || text.front() == '.' ||
      !all_in_class(text, PIN_NAME_CHAR)) {
    return std::unexpected("pin names have 1 to " + std::to_string(PIN_NAME_MAX_CHARS) +
                           " letters, digits or `_ + - ~ / . !`, and don't start with `.`");
  }
  return PinSpec{PinSpec::Kind::Name, std::string(text)};
}

std::expected<PinSpec, std::string> parse_pin_number(std::string_view text) {
  if (text.empty()) return std::unexpected("the pin number is missing after `#`");
  if (text.size() > PIN_NUMBER_MAX_CHARS || !all_in_class(text, PIN_NUMBER_CHAR)) {
    return std::unexpected("pin numbers have 1 to 16 letters, digits or `_ . -` (`#57`, `#A1`)");
  }
  return PinSpec{PinSpec::Kind::Number, std::string(text)};
}

std::expected<PinSpec, std::string> parse_pin_spec(std::string_view text) {
  auto pin = (!text.empty() && text.front() == '#') ? parse_pin_number(text.substr(1))
                                                    : parse_pin_name(text);
  if (!pin) return std::unexpected(backquoted(text) + ": " + pin.error());
  return pin;
}

std::string PinRef::fmt() const {
  std::string out = path.text();
  out += pin.kind == PinSpec::Kind::Number ? '#' : '.';
  out += pin.text;
  return out;
}

std::expected<PinRef, std::string> parse_pin_ref(std::string_view text) {
  if (text.empty())
    return std::unexpected("a pin reference can't be empty; " + std::string(PIN_REF_HINT));
  const std::size_t at = text.find_first_of(".#");
  if (at == std::string_view::npos) {
    return std::unexpected(backquoted(text) + " names no pin; " + std::string(PIN_REF_HINT));
  }
  if (at == 0) {
    return std::unexpected(backquoted(text) + " names no part or block before the pin; " +
                           std::string(PIN_REF_HINT));
  }
  const auto wrap = [&](const std::string& message) {
    return std::unexpected("in pin reference " + backquoted(text) + ": " + message);
  };
  auto path = parse_part_path(text.substr(0, at));
  if (!path) return wrap(path.error());
  const std::string_view rest = text.substr(at + 1);
  auto pin = text[at] == '#' ? parse_pin_number(rest) : parse_pin_name(rest);
  if (!pin) return wrap(pin.error());
  return PinRef{std::move(*path), std::move(*pin)};
}

std::string PinOrPart::fmt() const {
  if (const auto* pin = std::get_if<PinRef>(&value)) return pin->fmt();
  return std::get<PartPath>(value).text();
}

std::expected<PinOrPart, std::string> parse_pin_or_part(std::string_view text) {
  if (text.find_first_of(".#") != std::string_view::npos) {
    auto pin = parse_pin_ref(text);
    if (!pin) return std::unexpected(std::move(pin.error()));
    return PinOrPart{std::move(*pin)};
  }
  auto path = parse_part_path(text);
  if (!path) return std::unexpected(std::move(path.error()));
  return PinOrPart{std::move(*path)};
}

bool is_designator(std::string_view text) {
  return split_designator(text).has_value();
}

std::optional<DesignatorParts> split_designator(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z') ++letters;
  if (letters < 1 || letters > 4) return std::nullopt;
  const std::string_view digits = text.substr(letters);
  if (digits.empty() || digits.size() > 5 || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  for (const char c : digits) number = number * 10 + static_cast<std::uint32_t>(c - '0');
  return DesignatorParts{text.substr(0, letters), number};
}

bool is_library_id(std::string_view text) {
  if (text.empty() || text.size() > LIBRARY_ID_MAX_CHARS ||
      (classes_of(text.front()) & ALNUM) == 0) {
    return false;
  }
  return all_in_class(text, LIBRARY_ID_CHAR);
}

bool is_lower_slug(std::string_view text, std::string_view further) {
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c); };
  if (text.empty() || !lower_or_digit(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return lower_or_digit(c) || c == '-' || is_one_of(c, further);
  });
}

}  // namespace kv_model
