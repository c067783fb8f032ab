// The package's text rules on input-chosen texts: plain ASCII comes out
// printable and trimmed, value ratings are numbers, a CSV line splits back to its fields, the
// natural order is consistent on every pair and triple, and a decimal never prints "-0".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/assembly.hpp"
#include "kv-fab/text.hpp"

namespace {

// The fields of one CSV line written by csv_row (CR LF at the end), read the
// way a spreadsheet reads them.
std::vector<std::string> read_row(std::string_view line) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") std::abort();
  line.remove_suffix(2);
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          fields.back() += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        fields.back() += c;
      }
    } else if (c == '"' && fields.back().empty()) {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) std::abort();
  return fields;
}

int sign(std::strong_ordering o) {
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  for (std::size_t at = 0;;) {
    const std::size_t end = input.find('\0', at);
    texts.emplace_back(input.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos || texts.size() == 16) break;
    at = end + 1;
  }

  for (const auto& text : texts) {
    const std::string ascii = kv_fab::plain_ascii(text);
    for (char c : ascii) {
      if (c < 0x20 || c > 0x7E) std::abort();
    }
    if (!ascii.empty() && (ascii.front() == ' ' || ascii.back() == ' ')) std::abort();
    if (kv_fab::plain_ascii(ascii) != ascii) std::abort();
    for (double r : kv_fab::value_ratings(text)) {
      if (std::isnan(r)) std::abort();
    }
  }

  // A single empty field writes as an empty line, which reads back as one
  // empty field too.
  const std::string row = kv_fab::csv_row(texts);
  if (read_row(row) != texts) std::abort();

  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int ab = sign(kv_fab::natural_cmp(a, b));
      if (ab != -sign(kv_fab::natural_cmp(b, a))) std::abort();
      if ((ab == 0) != (a == b)) std::abort();
      for (const auto& c : texts) {
        if (ab < 0 && sign(kv_fab::natural_cmp(b, c)) < 0 && sign(kv_fab::natural_cmp(a, c)) >= 0) {
          std::abort();
        }
      }
    }
  }

  if (size >= 10) {
    double value;
    std::memcpy(&value, data, sizeof value);
    const auto decimals = static_cast<std::uint16_t>((data[8] | data[9] << 8) % 400);
    const std::string text = kv_fab::format_decimal(value, decimals);
    if (text.empty() || text == "-0" || text.back() == '.') std::abort();
    if (text.find('.') != std::string::npos && text.back() == '0') std::abort();
  }
  return 0;
}
