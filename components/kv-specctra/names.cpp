#include "kv-specctra/names.hpp"

#include <cstdlib>

#include "kv-specctra/utf8.hpp"

namespace kv_specctra {

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool token_char(char c) {
  switch (c) {
    case '_': case '.': case '+': case '[': case ']': case ':': case '/': case '@':
      return true;
    default:
      return ascii_letter(c) || ascii_digit(c);
  }
}

bool pin_char(char c) {
  return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '.' || c == '+' || c == '@';
}

std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  out += name;
  out += '"';
  return out;
}

}  // namespace

std::string quote_token(std::string name) {
  bool bare = !name.empty() && (ascii_letter(name[0]) || name[0] == '_');
  for (const char c : name) bare = bare && token_char(c);
  if (bare) return name;
  return quoted(name);
}

std::string quote_pin(std::string_view name) {
  bool bare = !name.empty();
  for (const char c : name) bare = bare && pin_char(c);
  if (bare) return std::string(name);
  return quoted(name);
}

std::string clean_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Char c = decode_utf8(name, at);
    if (c.value == U'"') {
      out += '\'';
    } else if (c.value <= 0x1F || (c.value >= 0x7F && c.value <= 0x9F)) {
      out += '_';
    } else {
      out.append(name.substr(at, c.size));
    }
    at += c.size;
  }
  return out;
}

std::string identifier_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Char c = decode_utf8(name, at);
    const char b = name[at];
    const bool keep = c.size == 1 && (ascii_letter(b) || ascii_digit(b) || b == '_' || b == '.');
    out += keep ? b : '_';
    at += c.size;
  }
  if (out.empty() || !(ascii_letter(out[0]) || out[0] == '_')) out.insert(0, "P_");
  return out;
}

std::string unique_name(std::string name, std::string_view separator, TakenNames& taken) {
  if (taken.insert(name).second) return name;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = name;
    candidate += separator;
    candidate += std::to_string(n);
    if (taken.insert(candidate).second) return candidate;
  }
}

NetNames net_names(const kv_board::BuiltBoard& board) {
  NetNames names;
  TakenNames taken;
  names.list.reserve(board.nets.size());
  for (const kv_board::BoardNet& net : board.nets) {
    std::string name = clean_name(net.name);
    if (name.empty()) name = "unnamed";
    names.list.push_back(unique_name(std::move(name), "~", taken));
  }
  names.index.reserve(names.list.size());
  for (std::size_t i = 0; i < names.list.size(); ++i) names.index.emplace(names.list[i], i);
  return names;
}

std::vector<std::string> component_names(const kv_board::BuiltBoard& board) {
  std::vector<std::string> names;
  TakenNames taken;
  names.reserve(board.parts.size());
  for (const kv_board::BoardPart& part : board.parts) {
    const std::string& name = part.designator.empty() ? part.id : part.designator;
    names.push_back(unique_name(identifier_name(name), "_", taken));
  }
  return names;
}

std::vector<std::pair<std::size_t, std::string>> part_pin_names(
    const kv_board::BuiltBoard& board, std::size_t part) {
  if (part >= board.parts.size()) std::abort();
  const kv_board::IndexRange range = board.parts[part].pads;
  if (range.end > board.pads.size() || range.begin > range.end) std::abort();
  std::vector<std::pair<std::size_t, std::string>> pins;
  std::unordered_map<std::string, std::size_t> counts;
  // Every name given within the part: a pad numbered like a generated name ("1@2") must
  // not share its name with another pin, or the router reads a wrong netlist.
  TakenNames given;
  std::size_t unnumbered = 0;
  for (std::size_t pad = range.begin; pad < range.end; ++pad) {
    if (board.pads[pad].layers.empty()) continue;
    std::string number = clean_name(board.pads[pad].number);
    std::string name;
    if (number.empty()) {
      do {
        name = "@" + std::to_string(++unnumbered);
      } while (given.contains(name));
    } else {
      std::size_t& count = counts[number];
      ++count;
      name = count == 1 ? number : number + "@" + std::to_string(count);
      while (given.contains(name)) name = number + "@" + std::to_string(++count);
    }
    given.insert(name);
    pins.emplace_back(pad, std::move(name));
  }
  return pins;
}

}  // namespace kv_specctra
