#include "kv-sim/choice.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "kv-model/text.hpp"

namespace kv_sim {

namespace {

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A whole number from 1 to 7 as the rest of a "1N400x" word (a "+" may lead).
std::optional<int> rectifier_number(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || rest.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 7 ? std::optional(n) : std::nullopt;
}

constexpr double RECTIFIER_RATINGS[] = {50, 100, 200, 400, 600, 800, 1000};

// The code point at text[i] and its length; a stray byte counts as one unknown sign.
std::pair<char32_t, std::size_t> code_point(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > text.size()) return {0xFFFD, 1};
  char32_t cp = c & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n};
}

// Letters and digits beyond ASCII, as far as the unit and number edges need:
// Latin-1 and Greek letters and the micro sign.
bool other_alnum(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) || cp == 0xB5 ||
         (cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x400 && cp <= 0x4FF);
}

bool word_char_before(std::string_view text, std::size_t i) {
  if (i == 0) return false;
  std::size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto [cp, n] = code_point(text, start);
  if (cp < 0x80) return ascii_alnum(static_cast<char>(cp)) || cp == '.';
  return other_alnum(cp);
}

bool word_char_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return false;
  const auto [cp, n] = code_point(text, i);
  if (cp < 0x80) return ascii_alnum(static_cast<char>(cp));
  return other_alnum(cp);
}

struct UnitEntry {
  std::string_view unit;
  int power;
};
constexpr UnitEntry INDUCTANCE[] = {
    {"nH", -9}, {"\xC2\xB5H", -6}, {"\xCE\xBCH", -6}, {"uH", -6}, {"mH", -3}};
constexpr UnitEntry RESISTANCE[] = {
    {"m\xCE\xA9", -3}, {"m\xE2\x84\xA6", -3}, {"\xCE\xA9", 0}, {"\xE2\x84\xA6", 0}};

}  // namespace

DiodeChoice silicon_diode_choice(std::string_view text) {
  if (contains(text, "4148") || contains(text, "914"))
    return {*fixed_diode_model("diode-1n4148"), {}};
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && ascii_alnum(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    i = end;
    std::optional<int> n;
    if (word.size() >= 6 && word.starts_with("1N400")) n = rectifier_number(word.substr(5));
    if (word.size() == 2 && word[0] == 'M' && word[1] >= '1' && word[1] <= '7') n = word[1] - '0';
    if (n) return {rectifier_model(RECTIFIER_RATINGS[*n - 1]), {}};
  }
  return {*fixed_diode_model("diode-1n4148"),
          "simulated as a small-signal diode like the 1N4148: name the part in its value for "
          "another"};
}

DiodeChoice schottky_choice(std::string_view text) {
  const auto any = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words) {
      if (contains(text, w)) return true;
    }
    return false;
  };
  if (any({"SS3", "SK3", "B340", "B330"})) return {*fixed_diode_model("schottky-ss34"), {}};
  if (any({"BAT", "RB5", "1N5711", "SD101"})) return {*fixed_diode_model("schottky-bat54"), {}};
  if (any({"SS1", "SS2", "SK1", "581", "B5819", "B120"})) {
    return {*fixed_diode_model("schottky-ss14"), {}};
  }
  return {*fixed_diode_model("schottky-ss14"),
          "simulated as a 1 A Schottky like the SS14: name the part in its value for another"};
}

std::pair<std::string_view, std::optional<std::string>> opamp_choice(std::string_view text) {
  if (contains(text, "MCP600")) return {"opamp-mcp6002", {}};
  if (contains(text, "LMV321")) return {"opamp-lmv321", {}};
  if (contains(text, "LM358") || contains(text, "LM2904") || contains(text, "LM324")) {
    return {"opamp-lm358", {}};
  }
  return {"opamp-generic", "Korvane has no figures for this op-amp, so it uses a generic one"};
}

std::string model_report_text(std::string_view description,
                              const std::optional<std::string>& note) {
  return note ? std::string(description) + "; " + *note : std::string(description);
}

std::string_view category_phrase(kv_library::Category category) {
  using C = kv_library::Category;
  switch (category) {
    case C::mcu:
      return "a microcontroller";
    case C::memory:
      return "a memory";
    case C::interface:
      return "an interface IC";
    case C::power:
      return "this power IC";
    case C::protection:
      return "a protection device";
    case C::connector:
      return "a connector";
    case C::passive:
      return "this passive";
    case C::discrete:
      return "this discrete part";
    case C::led:
      return "a smart LED";
    case C::crystal:
      return "this crystal";
    case C::switch_:
      return "a switch";
    case C::sensor:
      return "a sensor";
    case C::analog:
      return "this analog IC";
    case C::logic:
      return "a logic IC";
    case C::mechanical:
      return "a mechanical part";
    case C::module:
      return "a module";
    case C::other:
      return "this part";
  }
  return "this part";
}

std::optional<double> quantity_in_text(std::string_view text, UnitTable table) {
  const std::span<const UnitEntry> units = table == UnitTable::inductance
                                               ? std::span<const UnitEntry>(INDUCTANCE)
                                               : std::span<const UnitEntry>(RESISTANCE);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9' || word_char_before(text, i)) continue;
    std::size_t end = i;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    const std::string_view number = text.substr(i, end - i);
    if (!kv_model::decimal_to_double(number)) continue;
    std::size_t at = end;
    if (text.substr(at).starts_with(" ")) {
      at += 1;
    } else if (text.substr(at).starts_with("\xC2\xA0")) {
      at += 2;
    } else if (text.substr(at).starts_with("\xE2\x80\xAF")) {
      at += 3;
    }
    for (const auto& u : units) {
      if (!text.substr(at).starts_with(u.unit) || word_char_at(text, at + u.unit.size())) continue;
      return kv_model::decimal_to_double(std::string(number) + "e" + std::to_string(u.power));
    }
  }
  return std::nullopt;
}

std::string no_such_model_text(std::string_view id) {
  std::string list;
  for (const auto& e : model_catalog()) list += (list.empty() ? "" : ", ") + e.id;
  return "There's no model `" + std::string(id) + "` of that kind; Korvane's models are " + list +
         ".";
}

}  // namespace kv_sim
