// Assembly planning steps.
#include "kv-fab/assembly.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kv_fab {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Capacitor dielectrics by how well they hold their value over temperature
// and voltage; 0 for anything else.
double dielectric(std::string_view word) {
  if (word.size() != 3) return 0;
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "C0G" || upper == "COG" || upper == "NP0" || upper == "NPO") return 4;
  if (upper == "X7R" || upper == "X8R") return 3;
  if (upper == "X7S" || upper == "X7T" || upper == "X6S") return 2;
  if (upper == "X5R") return 1;
  return 0;
}

std::optional<double> read_decimal(std::string_view text) {
  double v = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return read_decimal(text);
  const auto over = read_decimal(text.substr(0, slash));
  const auto under = read_decimal(text.substr(slash + 1));
  if (!over || !under || !(*under > 0)) return std::nullopt;
  return *over / *under;
}

}  // namespace

ValueRatings value_ratings(std::string_view value) {
  double volts = 0;
  double watts = 0;
  double amps = 0;
  double tolerance = -std::numeric_limits<double>::infinity();
  double best_dielectric = 0;
  const auto words = words_of(value);
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::string_view word = words[w];
    best_dielectric = std::max(best_dielectric, dielectric(word));
    while (word.starts_with("+/-")) word.remove_prefix(3);
    while (word.starts_with("\xC2\xB1")) word.remove_prefix(2);
    std::size_t length = 0;
    while (length < word.size() && (word[length] == '.' || word[length] == '/' ||
                                    (word[length] >= '0' && word[length] <= '9'))) {
      ++length;
    }
    const auto number = read_number(word.substr(0, length));
    if (!number) continue;
    std::string_view unit = word.substr(length);
    if (unit.empty()) {
      if (w + 1 >= words.size()) continue;
      unit = words[w + 1];
    }
    const double n = *number;
    if (unit == "%") {
      tolerance = std::max(tolerance, -n);
    } else if (unit == "V") {
      volts = std::max(volts, n);
    } else if (unit == "kV") {
      volts = std::max(volts, n * 1000);
    } else if (unit == "mV") {
      volts = std::max(volts, n * 0.001);
    } else if (unit == "W") {
      watts = std::max(watts, n);
    } else if (unit == "mW") {
      watts = std::max(watts, n * 0.001);
    } else if (unit == "A") {
      amps = std::max(amps, n);
    } else if (unit == "mA") {
      amps = std::max(amps, n * 0.001);
    }
  }
  return {volts, watts, amps, tolerance, best_dielectric};
}

}  // namespace kv_fab
