#include "kv-firmware/model.hpp"

#include <cstdio>
#include <limits>

#include <algorithm>

#include "kv-circuit/circuit.hpp"
#include "kv-library/part.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alnum(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c);
}

std::string_view ascii_stand_in(char32_t code) {
  switch (code) {
    case 0x09:
      return " ";
    case 0xA7:
      return "section ";
    case 0xB0:
      return " deg";
    case 0xB1:
      return "+/-";
    case 0xB2:
      return "2";
    case 0xB5:
    case 0x3BC:
      return "u";
    case 0xD7:
      return "x";
    case 0x3A9:
    case 0x2126:
      return "ohm";
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return "-";
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2026:
      return "...";
    case 0x2192:
      return "->";
    case 0x2264:
      return "<=";
    case 0x2265:
      return ">=";
    default:
      return "?";
  }
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> starts) {
  for (auto s : starts) {
    if (text.starts_with(s)) return true;
  }
  return false;
}

}  // namespace

std::string to_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of printable ASCII, nearly all of any design text, go over whole.
    const std::size_t run = kv_model::printable_ascii_prefix(text.substr(at));
    out.append(text.data() + at, run);
    at += run;
    if (at == text.size()) break;
    const auto ch = kv_model::decode_utf8(text, at);
    at += ch.size;
    out += ascii_stand_in(ch.code);
  }
  return out;
}

std::string c_comment_text(std::string_view text) {
  std::string plain = to_ascii(text);
  if (plain.find("*/") == std::string::npos && plain.find("??") == std::string::npos) return plain;
  std::string out;
  out.reserve(plain.size() + 4);
  for (char c : plain) {
    // A space between the pair is all it takes: neither "* /" nor "? ?" means
    // anything to the preprocessor.
    if (!out.empty() && ((c == '/' && out.back() == '*') || (c == '?' && out.back() == '?'))) {
      out.push_back(' ');
    }
    out.push_back(c);
  }
  return out;
}

std::string c_string(std::string_view text) {
  const std::string plain = to_ascii(text);
  std::string out;
  out.reserve(plain.size() + 2);
  out.push_back('"');
  char previous = '\0';
  for (char c : plain) {
    if (c == '"' || c == '\\' || (c == '?' && previous == '?')) out.push_back('\\');
    out.push_back(c);
    previous = c;
  }
  out.push_back('"');
  return out;
}

namespace {

enum class WordPlace { FirstLine, SameLine, NextLine };

// The wrapping both forms share: each word of the text with where it goes.
template <class Emit>
void each_wrapped_word(std::string_view text, std::size_t width, std::size_t prefix_size,
                       Emit&& emit) {
  std::size_t line = 0;  // bytes on the current line; 0 before the first word
  std::size_t at = 0;
  while (at < text.size()) {
    // Next word: a run of non-white-space characters.
    while (at < text.size()) {
      const auto ch = kv_model::decode_utf8(text, at);
      if (!kv_model::is_white_space(ch.code)) break;
      at += ch.size;
    }
    const std::size_t start = at;
    while (at < text.size()) {
      const auto ch = kv_model::decode_utf8(text, at);
      if (kv_model::is_white_space(ch.code)) break;
      at += ch.size;
    }
    if (start == at) break;
    const std::string_view word = text.substr(start, at - start);
    if (line == 0) {
      emit(word, WordPlace::FirstLine);
      line = word.size();
    } else if (prefix_size + line + 1 + word.size() <= width) {
      emit(word, WordPlace::SameLine);
      line += 1 + word.size();
    } else {
      emit(word, WordPlace::NextLine);
      line = word.size();
    }
  }
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, std::size_t width,
                                    std::string_view prefix) {
  std::vector<std::string> lines;
  each_wrapped_word(text, width, prefix.size(), [&](std::string_view word, WordPlace place) {
    if (place == WordPlace::SameLine) {
      lines.back().push_back(' ');
      lines.back() += word;
    } else {
      lines.emplace_back(prefix) += word;
    }
  });
  return lines;
}

void append_wrapped(std::string& out, std::string_view text, std::size_t width,
                    std::string_view prefix) {
  const bool line_comment = prefix.starts_with("//");
  const auto end_line = [&] {
    if (line_comment && out.back() == '\\') out.push_back('.');
    out.push_back('\n');
  };
  bool any = false;
  each_wrapped_word(text, width, prefix.size(), [&](std::string_view word, WordPlace place) {
    if (place == WordPlace::SameLine) {
      out.push_back(' ');
    } else {
      if (place == WordPlace::NextLine) end_line();
      out += prefix;
    }
    out += word;
    any = true;
  });
  if (any) end_line();
}

void c_file_header(std::string& out, std::string_view file_name, std::string_view description,
                   std::string_view board_name) {
  std::string sentence;
  sentence += file_name;
  sentence += ": ";
  sentence += description;
  sentence += " \"";
  sentence += board_name;
  sentence += "\", generated by Korvane from the design.";
  append_wrapped(out, c_comment_text(sentence), 100, " * ");
  out += " *\n";
  append_wrapped(out, GENERATED_NOTICE, 100, " * ");
  out += " */\n";
}

std::string format_number(double value) {
  // printf rounds the exact binary value, so a true tie (only possible for
  // values exactly representable) goes to the even digit.
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.4f", value);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return "0";
  std::string out(buffer, static_cast<std::size_t>(n));
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

std::string format_hz(std::uint64_t hz) {
  const auto f = static_cast<double>(hz);
  if (hz < 1000) return format_number(f) + " Hz";
  if (hz < 1'000'000) return format_number(f / 1000.0) + " kHz";
  return format_number(f / 1'000'000.0) + " MHz";
}

std::string format_bitrate(std::uint64_t rate) {
  const auto r = static_cast<double>(rate);
  if (rate < 1'000'000) return format_number(r / 1000.0) + " kbit/s";
  return format_number(r / 1'000'000.0) + " Mbit/s";
}

std::string md_escape_pipes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r' || c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string macro_name(std::string_view text) {
  std::string raw;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto ch = kv_model::decode_utf8(text, at);
    at += ch.size;
    const bool last = at >= text.size();
    if (ch.code < 0x80 && is_ascii_letter(static_cast<char>(ch.code))) {
      raw.push_back(static_cast<char>(ch.code & ~0x20u));
    } else if (ch.code < 0x80 && is_ascii_digit(static_cast<char>(ch.code))) {
      raw.push_back(static_cast<char>(ch.code));
    } else if (last && ch.code == '+') {
      raw.push_back('P');
    } else if (last && (ch.code == '-' || ch.code == 0x2212)) {
      raw.push_back('N');
    } else {
      raw.push_back('_');
    }
  }
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == '_' && (out.empty() || out.back() == '_')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::string net_macro_name(std::string_view text) {
  std::string name = macro_name(text);
  if (!name.empty() && is_ascii_digit(name.front())) return "NET_" + name;
  return name;
}

std::string join_strings_firmware(std::span<const std::string> texts, std::string_view separator) {
  std::size_t size = 0;
  for (const auto& t : texts) size += t.size() + separator.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

std::optional<std::uint32_t> trailing_number(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && is_ascii_digit(name[start - 1])) --start;
  if (start == name.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<PortPin> split_port_pin(std::string_view name) {
  if (name.size() < 3 || name.size() > 4 || name[0] != 'P') return std::nullopt;
  if (name[1] < 'A' || name[1] > 'Z') return std::nullopt;
  std::uint32_t n = 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (!is_ascii_digit(name[i])) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(name[i] - '0');
  }
  return PortPin{name[1], n};
}

std::optional<PortPin> parse_port_pin_name(std::string_view name) {
  auto pin = split_port_pin(kv_model::ascii_upper(name));
  if (!pin || pin->port > 'K' || pin->number >= 16) return std::nullopt;
  return pin;
}

std::string c_byte_initializer(std::span<const std::uint8_t> bytes) {
  std::string out = "{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(bytes[i]));
    if (i > 0) out += ", ";
    out += buffer;
  }
  return out + "}";
}

std::string format_volts(std::int32_t millivolts) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(millivolts) / 1000.0);
  std::string out = buffer;
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

// ---- Naming and matching ------------------------------------------------------

std::optional<std::string> macro_name_without_words(std::string_view text,
                                                    std::span<const std::string_view> stop_words) {
  std::string joined;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !is_ascii_alnum(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && is_ascii_alnum(text[at])) ++at;
    if (start == at) break;
    const std::string word = kv_model::ascii_lower(text.substr(start, at - start));
    std::size_t letters = word.size();
    while (letters > 0 && is_ascii_digit(word[letters - 1])) --letters;
    if (letters == 0) continue;  // digits only
    const std::string_view stem = std::string_view(word).substr(0, letters);
    bool stopped = false;
    for (auto stop : stop_words) stopped = stopped || stem == stop;
    if (stopped) continue;
    if (!joined.empty()) joined.push_back('_');
    joined += word;
  }
  std::string name = net_macro_name(joined);
  if (name.empty()) return std::nullopt;
  return name;
}

std::string unique_name(std::set<std::string>& taken, std::string_view name) {
  std::string candidate(name);
  for (std::uint64_t n = 2; taken.contains(candidate); ++n) {
    candidate = std::string(name) + "_" + std::to_string(n);
  }
  taken.insert(candidate);
  return candidate;
}

std::optional<DevicePart> device_kind(const kv_circuit::Component& component) {
  std::vector<std::string> names{kv_model::ascii_lower(component.part)};
  if (component.sourcing.mpn) names.push_back(kv_model::ascii_lower(*component.sourcing.mpn));
  if (component.title) names.push_back(kv_model::ascii_lower(*component.title));
  const auto some_begins = [&](std::initializer_list<std::string_view> starts) {
    for (const auto& n : names) {
      if (starts_with_any(n, starts)) return true;
    }
    return false;
  };
  const auto some_contains = [&](std::string_view part) {
    for (const auto& n : names) {
      if (n.find(part) != std::string::npos) return true;
    }
    return false;
  };
  if (some_begins({"mcp2515", "mcp25625"})) return DevicePart{DeviceKindTag::Mcp2515};
  if (some_begins({"mcp2518fd", "mcp2517fd", "mcp251863"})) {
    return DevicePart{DeviceKindTag::Mcp2518fd};
  }
  if (some_begins({"bme280"})) return DevicePart{DeviceKindTag::Bme280};
  if (some_begins({"sht4"})) {
    if (some_contains("-ad1")) return DevicePart{DeviceKindTag::Sht4x, true, 0x44};
    if (some_contains("-bd1")) return DevicePart{DeviceKindTag::Sht4x, true, 0x45};
    return DevicePart{DeviceKindTag::Sht4x};
  }
  if (some_begins({"ws2812"})) return DevicePart{DeviceKindTag::Ws2812};
  return std::nullopt;
}

std::optional<std::string> oled_controller(const kv_circuit::Component& component,
                                           const kv_library::Part* part) {
  std::vector<std::string> texts;
  if (component.title) texts.push_back(kv_model::ascii_lower(*component.title));
  texts.push_back(kv_model::ascii_lower(component.part));
  if (component.sourcing.mpn) texts.push_back(kv_model::ascii_lower(*component.sourcing.mpn));
  if (part != nullptr) {
    for (const auto& k : part->keywords) texts.push_back(kv_model::ascii_lower(k));
    texts.push_back(kv_model::ascii_lower(part->description));
  }
  const auto some = [&](std::string_view needle) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(needle) != std::string::npos; });
  };
  if (!some("128x64") && !some("128 \xC3\x97 64") && !some("128 x 64")) return std::nullopt;
  if (some("ssd1315")) return std::string("ssd1315");
  if (some("ssd1306")) return std::string("ssd1306");
  return std::nullopt;
}

std::string_view device_kind_prefix(DeviceKindTag kind) {
  switch (kind) {
    case DeviceKindTag::Sht4x:
      return "SHT4X";
    case DeviceKindTag::Mcp2515:
    case DeviceKindTag::Mcp2518fd:
      return "CAN";
    case DeviceKindTag::Bme280:
      return "BME280";
    case DeviceKindTag::Ws2812:
      return "WS2812";
  }
  return "";
}

bool has_afio_remap(const kv_circuit::Component& mcu, std::string_view peripheral,
                    std::string_view signal) {
  if (signal == "CS") return false;
  for (const auto& entry : remap_table(mcu.part)) {
    if (kv_model::ascii_equal_ignoring_case(entry.peripheral, peripheral)) return true;
  }
  return false;
}

std::optional<std::uint64_t> serial_flash_size(std::string_view part_name) {
  const std::string name = kv_model::ascii_lower(part_name);
  std::size_t prefix = 0;
  for (auto family : {"w25q", "gd25q", "is25lp", "is25wp", "at25sf", "mx25l", "py25q"}) {
    if (name.starts_with(family)) {
      prefix = std::string_view(family).size();
      break;
    }
  }
  if (prefix == 0) return std::nullopt;
  std::uint64_t number = 0;
  std::size_t at = prefix;
  for (; at < name.size() && is_ascii_digit(name[at]); ++at) {
    number = number * 10 + static_cast<std::uint64_t>(name[at] - '0');
    if (number > 1'000'000'000ull) return std::nullopt;  // far past any real size
  }
  if (at == prefix) return std::nullopt;
  const auto power_of_two = [](std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; };
  std::uint64_t mbit = 0;
  if (power_of_two(number)) {
    mbit = number;
  } else if (number % 10 == 0 && number <= 159 && power_of_two(number / 10)) {
    mbit = number / 10;
  } else {
    return std::nullopt;
  }
  if (mbit < 1 || mbit > 1024) return std::nullopt;
  return mbit * 131'072;
}

bool any_name_matches(std::span<const std::string> names,
                      std::span<const std::string_view> wanted) {
  for (const auto& name : names) {
    for (auto w : wanted) {
      if (kv_model::ascii_equal_ignoring_case(name, w)) return true;
    }
  }
  return false;
}

bool is_crystal_pin_name(std::string_view name) {
  for (std::string_view c :
       {"XI", "XO", "XIN", "XOUT", "XTAL1", "XTAL2", "OSC_IN", "OSC_OUT", "XTAL_IN", "XTAL_OUT"}) {
    if (kv_model::ascii_equal_ignoring_case(name, c)) return true;
  }
  return false;
}

bool any_crystal_pin_name(std::span<const std::string> names) {
  for (const auto& name : names) {
    if (is_crystal_pin_name(name)) return true;
  }
  return false;
}

std::vector<std::string> lowercase_copies(std::span<const std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(kv_model::ascii_lower(t));
  return out;
}

}  // namespace kv_firmware
