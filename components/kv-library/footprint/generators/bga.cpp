#include "kv-library/footprint/generators/bga.hpp"

#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr std::uint32_t LETTERS = 20;
constexpr std::uint32_t NAMED_ROWS = LETTERS + LETTERS * LETTERS;  // 420

std::optional<std::uint32_t> letter_index(char c) {
  const std::size_t at = BGA_ROW_LETTERS.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint32_t>(at);
}

}  // namespace

std::optional<std::string> ball_row_name(std::uint32_t row) {
  if (row >= NAMED_ROWS) return std::nullopt;
  if (row < LETTERS) return std::string(1, BGA_ROW_LETTERS[row]);
  return std::string{BGA_ROW_LETTERS[row / LETTERS - 1], BGA_ROW_LETTERS[row % LETTERS]};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ball_name(std::string_view text) {
  const std::string_view trimmed = kv_model::trim_white_space(text);
  std::size_t digit = 0;
  while (digit < trimmed.size() && !(trimmed[digit] >= '0' && trimmed[digit] <= '9')) ++digit;
  if (digit == trimmed.size()) return std::nullopt;
  std::uint64_t column = 0;
  for (std::size_t k = digit; k < trimmed.size(); ++k) {
    const char c = trimmed[k];
    if (c < '0' || c > '9') return std::nullopt;
    column = column * 10 + static_cast<std::uint32_t>(c - '0');
    if (column > 0xFFFFFFFFu) return std::nullopt;
  }
  // Letters are bytes before the first digit; a non-ASCII character is more
  // than one byte and no row letter, so it fails either way.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  std::optional<std::uint32_t> row;
  if (digit == 1) {
    row = letter_index(upper(trimmed[0]));
  } else if (digit == 2) {
    const auto first = letter_index(upper(trimmed[0]));
    const auto second = letter_index(upper(trimmed[1]));
    if (first && second) row = LETTERS + LETTERS * *first + *second;
  }
  if (!row) return std::nullopt;
  return std::pair{*row, static_cast<std::uint32_t>(column)};
}

}  // namespace kv_library
