// Name rules of the KiCad importers. Every cleaned text is ASCII, so cutting
// it at a byte count never splits a character.
#include "kv-kicad/import/names.hpp"

#include <algorithm>
#include <charconv>

#include "kv-kicad/order.hpp"

namespace kv_kicad {

namespace {

struct Decoded {
  char32_t c = 0;
  std::size_t bytes = 1;
};

// One UTF-8 character; an invalid byte counts as one character of its own.
Decoded decode_utf8(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (i + n > text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  const bool overlong = (n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, n};
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr std::pair<std::string_view, char> KICAD_ESCAPES[] = {
    {"lt", '<'},     {"gt", '>'},      {"bar", '|'},      {"tab", '\t'},       {"quote", '\''},
    {"slash", '/'},  {"comma", ','},   {"colon", ':'},    {"space", ' '},      {"brace", '{'},
    {"dollar", '$'}, {"return", '\n'}, {"dblquote", '"'}, {"backslash", '\\'},
};

// KiCad's {name} escapes decoded; its markup (${...}, ~{...}, ^{...}, _{...})
// left alone.
std::string decode_kicad_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '{') {
      out += c;
      continue;
    }
    if (i > 0) {
      const char before = text[i - 1];
      if (before == '$' || before == '~' || before == '^' || before == '_') {
        out += c;
        continue;
      }
    }
    const std::size_t close = text.find_first_of("{}", i + 1);
    if (close != std::string_view::npos && text[close] == '}') {
      const std::string_view name = text.substr(i + 1, close - i - 1);
      const auto* hit = std::find_if(std::begin(KICAD_ESCAPES), std::end(KICAD_ESCAPES),
                                     [&](const auto& e) { return e.first == name; });
      if (hit != std::end(KICAD_ESCAPES)) {
        out += hit->second;
        i = close;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string_view trim_blank(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Digits with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> read_pin_whole(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<char> net_name_char(char32_t c) {
  if (c >= 0x80) return '_';
  const char a = static_cast<char>(c);
  if (is_ascii_letter(a) || is_ascii_digit(a)) return a;
  switch (a) {
    case '!':
    case '+':
    case '-':
    case '.':
    case '/':
    case '~':
    case '_':
      return a;
    case '"':
    case '\'':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '`':
    case '{':
    case '}':
      return std::nullopt;
    default:
      return '_';
  }
}

std::string name_hash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  constexpr char digits[] = "0123456789abcdef";
  std::string out(8, '0');
  auto low = static_cast<std::uint32_t>(hash);
  for (int i = 7; i >= 0; --i, low >>= 4) out[static_cast<std::size_t>(i)] = digits[low & 0xF];
  return out;
}

std::string clean_net_name(std::string_view kicad) {
  const std::string decoded = decode_kicad_escapes(kicad);
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size();) {
    const Decoded d = decode_utf8(decoded, i);
    if (auto mapped = net_name_char(d.c)) out += *mapped;
    i += d.bytes;
  }
  if (out.empty()) return "N" + name_hash(kicad);
  if (out.size() > 64) return out.substr(0, 55) + "_" + name_hash(kicad);
  return out;
}

std::string NetNameMap::design_name(std::string_view kicad) {
  if (auto found = by_kicad.find(kicad); found != by_kicad.end()) return found->second;
  std::string name = clean_net_name(kicad);
  if (!taken.insert(name).second) {
    const std::string cut = name.substr(0, 56);
    for (std::uint64_t n = 2;; ++n) {
      std::string candidate = cut + "_" + std::to_string(n);
      if (taken.insert(candidate).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
  by_kicad.emplace(std::string(kicad), name);
  return name;
}

std::vector<std::pair<std::string, std::string>> NetNameMap::changed_names() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [kicad, design] : by_kicad) {
    if (kicad != design) out.emplace_back(kicad, design);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string id_from_kicad_name(std::string_view name, std::string_view prefix) {
  std::string mapped;
  push_id_chars(mapped, name);
  const auto first = mapped.find_first_not_of('_');
  if (first == std::string::npos) {
    mapped.clear();
  } else {
    mapped = mapped.substr(first, mapped.find_last_not_of('_') - first + 1);
  }
  if (mapped.empty() || !is_ascii_letter(mapped.front())) mapped.insert(0, prefix);
  if (mapped.size() > 36) mapped.resize(36);
  while (!mapped.empty() && mapped.back() == '_') mapped.pop_back();
  return mapped;
}

std::string unique_name(std::string name, std::set<std::string, std::less<>>& taken) {
  if (taken.insert(name).second) return name;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    if (taken.insert(candidate).second) return candidate;
  }
}

std::string LibrarySymbolNames::name_for(std::string_view base, std::string definition) {
  std::pair<std::string, std::string> key{std::string(base), std::move(definition)};
  if (const auto it = made_.find(key); it != made_.end()) return it->second;
  std::string name = unique_name(key.first, taken_);
  by_name_.emplace(name, key.second);
  made_.emplace(std::move(key), name);
  return name;
}

std::string id_piece(std::string_view text, std::size_t max_chars) {
  std::string piece;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    i += d.bytes;
    const char c = d.c < 0x80 ? static_cast<char>(d.c) : '\0';
    if (d.c < 0x80 &&
        (is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_')) {
      piece += ascii_lower(c);
    } else if (d.c == '+') {
      piece += "plus";
    } else if (piece.empty() || piece.back() != '_') {
      piece += '_';
    }
  }
  constexpr std::string_view edge = "-._";
  const auto first = piece.find_first_not_of(edge);
  piece = first == std::string::npos ? std::string{} : piece.substr(first);
  if (piece.size() > max_chars) piece.resize(max_chars);
  while (!piece.empty() && edge.find(piece.back()) != std::string_view::npos) piece.pop_back();
  return piece.empty() ? std::string("part") : piece;
}

bool is_kicad_id_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '.' || c == '+';
  });
}

std::optional<std::string> kicad_part_id(std::string_view lib_id) {
  const std::size_t colon = lib_id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view library = lib_id.substr(0, colon), item = lib_id.substr(colon + 1);
  if (!is_kicad_id_name(library) || !is_kicad_id_name(item)) return std::nullopt;
  std::string id = "kicad:" + std::string(lib_id);
  if (id.size() > 100) return std::nullopt;
  return id;
}

std::string library_part_path(std::string_view id) {
  std::string out = "parts/";
  push_dashed_name(out, id);
  out += ".json";
  return out;
}

std::vector<std::string> number_texts(std::uint32_t first, std::uint32_t last) {
  std::vector<std::string> out;
  if (first > last) return out;
  out.reserve(static_cast<std::size_t>(last - first) + 1);
  for (std::uint64_t n = first; n <= last; ++n) out.push_back(std::to_string(n));
  return out;
}

std::vector<std::string> split_stacked_pin_numbers(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return {std::string(text)};
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= inner.size()) {
    std::size_t comma = inner.find(',', start);
    if (comma == std::string_view::npos) comma = inner.size();
    const std::string_view piece = trim_blank(inner.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    if (const auto dash = piece.find('-'); dash != std::string_view::npos) {
      const auto a = read_pin_whole(trim_blank(piece.substr(0, dash)));
      const auto b = read_pin_whole(trim_blank(piece.substr(dash + 1)));
      if (a && b && *a <= *b && *b - *a < STACKED_PIN_LIMIT) range.emplace(*a, *b);
    }
    const std::size_t count =
        range ? static_cast<std::size_t>(range->second - range->first) + 1 : 1;
    // The whole list is bounded, not just each range: many small ranges in
    // one long text would otherwise expand without end.
    if (out.size() + count > STACKED_PIN_LIMIT) return {std::string(text)};
    if (range) {
      auto numbers = number_texts(range->first, range->second);
      out.insert(out.end(), std::make_move_iterator(numbers.begin()),
                 std::make_move_iterator(numbers.end()));
    } else {
      out.emplace_back(piece);
    }
  }
  return out;
}

void push_safe_name(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    const bool replaced =
        is_unicode_white_space(d.c) ||
        (d.c < 0x80 &&
         std::string_view("\"|*/:<>?\\").find(static_cast<char>(d.c)) != std::string_view::npos);
    if (replaced) {
      out += '_';
    } else {
      out.append(text.substr(i, d.bytes));
    }
    i += d.bytes;
  }
}

void push_dashed_name(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    i += d.bytes;
    const char c = d.c < 0x80 ? static_cast<char>(d.c) : '\0';
    const bool kept = d.c < 0x80 && (is_ascii_letter(c) || is_ascii_digit(c) || c == '.' ||
                                     c == '_' || c == '-' || c == '+');
    out += kept ? c : '-';
  }
}

void push_id_chars(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    i += d.bytes;
    const char c = d.c < 0x80 ? static_cast<char>(d.c) : '\0';
    out += d.c < 0x80 && (is_ascii_letter(c) || is_ascii_digit(c)) ? ascii_lower(c) : '_';
  }
}

void push_digit_pattern(std::string& out, std::string_view text) {
  for (char c : text) out += is_ascii_digit(c) ? '#' : c;
}

std::string preferred_net_name(std::span<const std::string> candidates) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const bool b = candidates[best].find("-Pad") != std::string::npos;
    const bool c = candidates[i].find("-Pad") != std::string::npos;
    if (b == c ? candidates[i] < candidates[best] : b) best = i;
  }
  return candidates.empty() ? std::string{} : candidates[best];
}

void index_pins_by_net(std::span<const PinNetSet> nets, std::map<PinNetKey, std::size_t>& out) {
  for (std::size_t i = 0; i < nets.size(); ++i) {
    for (const PinNetKey& key : nets[i]) out.insert_or_assign(key, i);
  }
}

std::vector<std::string> pin_dot_texts(const PinNetSet& members) {
  std::vector<std::string> out;
  out.reserve(members.size());
  for (const PinNetKey& key : members) out.push_back(key.designator + "." + key.pin);
  return out;
}

std::string join_slash_path(std::string_view start, std::span<const std::string> texts) {
  std::string out(start);
  for (const std::string& text : texts) out += "/" + text;
  return out;
}

void index_pins_by_net_name(const std::map<std::string, PinNetSet>& nets,
                            std::map<PinNetKey, std::string>& out) {
  for (const auto& [name, members] : nets) add_net_pins(members, name, out);
}

void add_net_pins(const PinNetSet& members, std::string_view net,
                  std::map<PinNetKey, std::string>& out) {
  for (const PinNetKey& key : members) out.insert_or_assign(key, std::string(net));
}

std::vector<std::optional<std::size_t>> net_of_pin(std::span<const PinNetKey> pins,
                                                   const std::map<PinNetKey, std::size_t>& index) {
  std::vector<std::optional<std::size_t>> out;
  out.reserve(pins.size());
  for (const PinNetKey& key : pins) {
    const auto it = index.find(key);
    out.push_back(it == index.end() ? std::nullopt : std::optional<std::size_t>(it->second));
  }
  return out;
}

std::map<std::string, std::size_t, std::less<>> index_by_names(
    std::span<const std::vector<std::string>> entries) {
  std::map<std::string, std::size_t, std::less<>> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const std::string& name : entries[i]) out.insert_or_assign(name, i);
  }
  return out;
}

std::string net_tie_group_text(const std::set<std::string>& numbers) {
  std::string out;
  for (const std::string& n : numbers) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::vector<std::string> source_count_texts(const std::map<PartOrigin, std::uint64_t>& counts) {
  std::vector<std::string> out;
  for (const auto& [source, count] : counts) {
    const char* text = source == PartOrigin::curated ? "curated"
                       : source == PartOrigin::kicad_libraries
                           ? "from KiCad's libraries"
                           : "from the project's own symbols and footprints";
    out.push_back(std::to_string(count) + " " + text);
  }
  return out;
}

std::vector<PinTypeRow> pin_type_rows(std::span<const kv_library::Pin> pins) {
  static constexpr const char* names[] = {
      "Input",    "Output",        "Bidirectional", "TriState",  "Passive",    "PowerIn",
      "PowerOut", "OpenCollector", "OpenEmitter",   "NoConnect", "Unspecified"};
  std::vector<PinTypeRow> out;
  out.reserve(pins.size());
  for (const kv_library::Pin& pin : pins) {
    const auto type = static_cast<std::size_t>(pin.type);
    out.push_back({pin.number, pin.name, type < std::size(names) ? names[type] : "Unspecified"});
  }
  return out;
}

std::vector<PadConnection> pad_connections(std::span<const KicadPad> pads) {
  std::vector<PadConnection> out;
  out.reserve(pads.size());
  for (const KicadPad& pad : pads) {
    PadConnection row{pad.number, std::nullopt, pad.pintype};
    if (pad.net && !pad.net->name.empty()) row.net = pad.net->name;
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> pad_signature(std::span<const kv_library::Pad> pads) {
  std::vector<std::string> lines;
  lines.reserve(pads.size());
  auto um = [](double mm) { return std::to_string(micrometre_key(mm)); };
  for (const kv_library::Pad& pad : pads) {
    std::string line = pad.number;
    line += '|' + std::to_string(static_cast<int>(pad.type));
    line += '|' + std::to_string(static_cast<int>(pad.shape));
    line +=
        '|' + um(pad.at[0]) + '|' + um(pad.at[1]) + '|' + um(pad.size[0]) + '|' + um(pad.size[1]);
    line += '|' + um(pad.rotation);
    line += '|';
    if (!pad.drill) {
      line += '-';
    } else {
      const auto& drill = *pad.drill;
      line += drill.diameter ? um(*drill.diameter) : std::string("-");
      line +=
          drill.slot ? ',' + um((*drill.slot)[0]) + ',' + um((*drill.slot)[1]) : std::string(",-");
      line += drill.offset ? ',' + um((*drill.offset)[0]) + ',' + um((*drill.offset)[1])
                           : std::string(",-");
    }
    std::vector<int> layers;
    for (kv_library::Layer layer : pad.layers) layers.push_back(static_cast<int>(layer));
    std::sort(layers.begin(), layers.end());
    line += '|';
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (i > 0) line += ',';
      line += std::to_string(layers[i]);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kv_kicad
