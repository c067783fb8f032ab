#include "kv-gerber/ipc356.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "kv-model/text.hpp"

namespace kv_gerber {
namespace {

constexpr std::size_t LINE_WIDTH = 80;
constexpr I128 UNIT_INCH_NM = 2540;  // 0.0001 inch
constexpr I128 UNIT_SI_NM = 1000;    // 0.001 mm
constexpr std::uint32_t ALIAS_COUNT = 36 * 36 * 36 * 36;
constexpr std::string_view NO_NET = "N/C";

// Each character (not byte) outside printable ASCII becomes one "?"; the result is ASCII,
// so its byte length is its column count.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    i += c.size;
    out.push_back(c.code >= 0x20 && c.code <= 0x7E ? static_cast<char>(c.code) : '?');
  }
  return out;
}

void push_line(std::string& out, std::string_view line) {
  const std::size_t kept = std::min(line.size(), LINE_WIDTH);
  out.append(line.substr(0, kept));
  out.append(LINE_WIDTH - kept, ' ');
  out.push_back('\n');
}

void append_padded(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t kept = std::min(text.size(), width);
  out.append(text.substr(0, kept));
  out.append(width - kept, ' ');
}

void append_digits(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out.append(digits);
}

bool needs_alias(std::string_view name) {
  if (name.size() > 14 || name == NO_NET) return true;
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x20 || b >= 0x7F || (b >= 'a' && b <= 'z')) return true;
  }
  return false;
}

std::string alias_text(std::uint32_t n) {
  static constexpr std::string_view DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out = "N0000";
  for (int k = 4; k >= 1; --k) {
    out[k] = DIGITS[n % 36];
    n /= 36;
  }
  return out;
}

// Nanometres to whole file units, halves away from zero, clamped to ±limit.
std::int64_t to_units_away(Coord nm, std::int64_t limit) {
  const I128 v = nm;
  const I128 half = UNIT_INCH_NM / 2;
  I128 q = v >= 0 ? (v + half) / UNIT_INCH_NM : -((-v + half) / UNIT_INCH_NM);
  q = std::clamp<I128>(q, -limit, limit);
  return static_cast<std::int64_t>(q);
}

// Sizes are never negative here: halves go up, then at most 9999.
std::int64_t size_units(Coord nm) {
  const I128 q = (static_cast<I128>(nm) + UNIT_INCH_NM / 2) / UNIT_INCH_NM;
  return static_cast<std::int64_t>(std::min<I128>(q, 9999));
}

std::int64_t rotation_degrees(double rotation) {
  double r = std::fmod(rotation, 360.0);
  if (r < 0) r += 360.0;
  r = std::round(r);
  std::int64_t whole = 0;
  if (std::isnan(r)) {
    whole = 0;
  } else if (r >= 9.2e18) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (r <= -9.2e18) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(r);
  }
  whole %= 360;
  if (whole < 0) whole += 360;
  return whole;
}

void append_signed(std::string& out, char letter, std::int64_t value) {
  out.push_back(letter);
  out.push_back(value < 0 ? '-' : '+');
  append_digits(out, value, 6);
}

GerberError too_long(std::string_view what, std::string_view value, int limit) {
  return GerberError::invalid("IPC-D-356 " + std::string(what) + " \"" + std::string(value) +
                              "\" must be at most " + std::to_string(limit) +
                              " characters without spaces");
}

GerberResult<std::string> test_record(const TestPoint& p, std::string_view net_field) {
  const std::string designator = printable(p.designator);
  if (designator.size() > 6 || designator.find(' ') != std::string::npos)
    return std::unexpected(too_long("reference designators", designator, 6));
  const std::string pin = printable(p.pin);
  if (pin.size() > 4 || pin.find(' ') != std::string::npos)
    return std::unexpected(too_long("pin numbers", pin, 4));
  if (p.access && (*p.access < 1 || *p.access > 99))
    return std::unexpected(GerberError::invalid("IPC-D-356 access layers run from 1 to 99, not " +
                                                std::to_string(*p.access)));
  if ((p.hole && p.hole->diameter <= 0) || p.size_x < 0 || p.size_y < 0)
    return std::unexpected(GerberError::invalid("IPC-D-356 sizes must be positive"));

  std::string line;
  line.reserve(LINE_WIDTH);
  line.append(!p.hole ? "327" : p.hole->plated ? "317" : "367");
  append_padded(line, net_field, 14);
  line.append("   ");
  append_padded(line, designator, 6);
  line.push_back(pin.empty() ? ' ' : '-');
  append_padded(line, pin, 4);
  line.push_back(p.mid_point ? 'M' : ' ');
  if (p.hole) {
    line.push_back('D');
    append_digits(line, to_units_away(p.hole->diameter, 9999), 4);
    line.push_back(p.hole->plated ? 'P' : 'U');
  } else {
    line.append(6, ' ');
  }
  line.push_back('A');
  append_digits(line, p.access.value_or(0), 2);
  append_signed(line, 'X', to_units_away(p.x, 999999));
  append_signed(line, 'Y', to_units_away(p.y, 999999));
  line.push_back('X');
  append_digits(line, size_units(p.size_x), 4);
  line.push_back('Y');
  append_digits(line, size_units(p.size_y), 4);
  line.push_back('R');
  append_digits(line, rotation_degrees(p.rotation), 3);
  line.append(" S");
  line.push_back(
      static_cast<char>('0' + 3 - (p.top_mask_open ? 1 : 0) - (p.bottom_mask_open ? 2 : 0)));
  return line;
}

// ---------------------------------------------------------------------------------------
// Reading

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view trim(std::string_view text) {
  return kv_model::trim_white_space(text);
}

std::string_view trim_end(std::string_view text) {
  // Walk forwards so multi-byte white space is recognised; remember the last non-space.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    i += c.size;
    if (!kv_model::is_white_space(c.code)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    if (!kv_model::is_white_space(c.code)) break;
    i += c.size;
  }
  return text.substr(i);
}

// Where the first white-space character starts and ends; npos when there is none.
std::pair<std::size_t, std::size_t> first_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    if (kv_model::is_white_space(c.code)) return {i, i + c.size};
    i += c.size;
  }
  return {std::string_view::npos, std::string_view::npos};
}

bool is_continuation(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Byte columns from..to (1-based, inclusive); empty when they run past the line or cut
// a character.
std::string_view columns(std::string_view line, std::size_t from, std::size_t to) {
  if (to > line.size()) return {};
  if (is_continuation(line, from - 1) || is_continuation(line, to)) return {};
  return line.substr(from - 1, to - from + 1);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  text = trim(text);
  while (!text.empty()) {
    const auto [at, after] = first_white_space(text);
    if (at == std::string_view::npos) {
      out.push_back(text);
      break;
    }
    out.push_back(text.substr(0, at));
    text = trim_start(text.substr(after));
  }
  return out;
}

Coord scaled(I128 value, I128 unit) {
  I128 product = 0;
  if (__builtin_mul_overflow(value, unit, &product))
    return value < 0 ? std::numeric_limits<Coord>::min() : std::numeric_limits<Coord>::max();
  return static_cast<Coord>(std::clamp<I128>(product, std::numeric_limits<Coord>::min(),
                                             std::numeric_limits<Coord>::max()));
}

struct Field {
  char letter;
  std::string_view value;
};

std::vector<Field> record_fields(std::string_view text) {
  std::vector<Field> out;
  std::size_t i = 0;
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto is_value = [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; };
  while (i < text.size()) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    const char letter = text[i++];
    const std::size_t from = i;
    while (i < text.size() && is_value(text[i])) ++i;
    out.push_back({letter, text.substr(from, i - from)});
  }
  return out;
}

struct ReadState {
  I128 unit = UNIT_INCH_NM;
  std::string job;
  std::map<std::string, std::string, std::less<>> aliases;
  std::set<std::string, std::less<>> declared;
  std::vector<TestPoint> points;
};

void read_parameter(std::string_view line, ReadState& state) {
  const std::string_view rest = trim_start(line.substr(1));
  if (starts_with(rest, "NNAME")) {
    const std::string_view after = rest.substr(5);
    const auto [at, past] = first_white_space(after);
    const std::string alias(trim(after.substr(0, at)));
    const std::string name(at == std::string_view::npos ? std::string_view{}
                                                        : trim(after.substr(past)));
    const bool seen = !state.declared.insert(name).second;
    const std::string value = seen ? name + " [" + alias + "]" : name;
    state.aliases["NNAME" + alias] = value;
    state.aliases[alias] = value;
  } else if (starts_with(rest, "JOB")) {
    state.job = std::string(trim(rest.substr(3)));
  } else if (starts_with(rest, "UNITS")) {
    const std::vector<std::string_view> w = words(rest.substr(5));
    const bool si =
        (!w.empty() && w[0] == "SI") || (w.size() == 2 && w[0] == "CUST" && w[1] == "1");
    state.unit = si ? UNIT_SI_NM : UNIT_INCH_NM;
  }
}

GerberResult<void> read_test_record(std::string_view line, std::uint64_t number, ReadState& state) {
  const auto fail = [&](std::string message) {
    return std::unexpected(GerberError::syntax(GerberFileKind::Ipc356, number, std::move(message)));
  };
  TestPoint p;
  p.net = std::string(trim(columns(line, 4, 17)));
  p.designator = std::string(trim(columns(line, 21, 26)));
  p.pin = std::string(trim(columns(line, 28, 31)));
  p.mid_point = columns(line, 32, 32) == "M";
  std::string_view rest;
  if (line.size() >= 33 && !is_continuation(line, 32)) rest = line.substr(32);
  const std::vector<Field> fields = record_fields(rest);
  const bool non_plated_code = starts_with(line, "367");
  bool seen_x = false;
  bool seen_y = false;
  bool seen_s = false;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    const char letter = f.letter;
    if (letter != 'A' && letter != 'D' && letter != 'R' && letter != 'S' && letter != 'X' &&
        letter != 'Y')
      continue;
    auto value = parse_ipc356_number(f.value);
    if (!value)
      return std::unexpected(
          GerberError::syntax(GerberFileKind::Ipc356, number, value.error().message()));
    const I128 v = *value;
    switch (letter) {
      case 'A':
        if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
          return fail(quoted(f.value) + " isn't a number");
        if (v == 0) {
          p.access.reset();
        } else {
          p.access = static_cast<std::uint32_t>(v);
        }
        break;
      case 'D': {
        const bool unplated =
            non_plated_code || (k + 1 < fields.size() && fields[k + 1].letter == 'U');
        p.hole = TestHole{.diameter = scaled(v, state.unit), .plated = !unplated};
        break;
      }
      case 'R':
        p.rotation = static_cast<double>(v);
        break;
      case 'S': {
        const auto code = static_cast<std::uint8_t>(static_cast<unsigned __int128>(v) & 0xFF);
        p.top_mask_open = (code & 1) == 0;
        p.bottom_mask_open = (code & 2) == 0;
        seen_s = true;
        break;
      }
      case 'X':
        if (!seen_x) {
          p.x = scaled(v, state.unit);
          p.y = 0;
          seen_x = true;
        } else {
          p.size_x = scaled(v, state.unit);
        }
        break;
      case 'Y':
        if (!seen_y) {
          if (seen_x) p.y = scaled(v, state.unit);
          seen_y = true;
        } else {
          p.size_y = scaled(v, state.unit);
        }
        break;
      default:
        break;
    }
  }
  if (!seen_x) return fail("the record has no X coordinate");
  if (!seen_s) {
    p.top_mask_open = true;
    p.bottom_mask_open = true;
  }
  state.points.push_back(std::move(p));
  return {};
}

}  // namespace

std::vector<TestPointName> test_point_net_names(const std::vector<TestPoint>& points,
                                                const std::map<std::string, std::string>& aliases) {
  std::vector<TestPointName> out;
  out.reserve(points.size());
  for (const TestPoint& p : points) {
    if (p.net.empty()) {
      out.push_back({NO_NET, &p});
      continue;
    }
    if (!aliases.empty()) {
      if (auto it = aliases.find(p.net); it != aliases.end()) {
        out.push_back({it->second, &p});
        continue;
      }
    }
    out.push_back({p.net, &p});
  }
  return out;
}

GerberResult<I128> parse_ipc356_number(std::string_view text) {
  auto v = parse_suffixed_integer(text);
  if (!v) return std::unexpected(GerberError::invalid(std::move(v.error())));
  return *v;
}

GerberResult<std::string> write_ipc356(const TestNetlist& netlist, std::string_view version) {
  // Aliases: one counter over the names in byte order; a candidate that is some net's
  // plain name would merge two nets, so it is passed over.
  std::set<std::string> names;
  for (const TestPoint& p : netlist.points)
    if (!p.net.empty()) names.insert(p.net);
  std::set<std::string_view> plain;
  for (const std::string& n : names)
    if (!needs_alias(n)) plain.insert(n);
  std::map<std::string, std::string> aliases;
  std::uint32_t counter = 0;
  for (const std::string& n : names) {
    if (!needs_alias(n)) continue;
    for (;;) {
      if (counter >= ALIAS_COUNT)
        return std::unexpected(
            GerberError::invalid("IPC-D-356 can alias at most 1,679,616 long net names"));
      std::string candidate = alias_text(counter++);
      if (plain.contains(candidate)) continue;
      aliases.emplace(n, std::move(candidate));
      break;
    }
  }

  std::vector<TestPointName> order = test_point_net_names(netlist.points, aliases);
  std::stable_sort(order.begin(), order.end(), [](const TestPointName& a, const TestPointName& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.point->mid_point != b.point->mid_point) return a.point->mid_point;
    if (a.point->designator != b.point->designator)
      return a.point->designator < b.point->designator;
    if (a.point->pin != b.point->pin) return a.point->pin < b.point->pin;
    if (a.point->x != b.point->x) return a.point->x < b.point->x;
    return a.point->y < b.point->y;
  });

  std::string out;
  out.reserve((order.size() + aliases.size() + 8) * (LINE_WIDTH + 1));
  push_line(out, "P  JOB   " + printable(netlist.job).substr(0, 63));
  push_line(out, "P  CODE  00");
  push_line(out, "P  UNITS CUST 0");
  push_line(out, "P  arrayDim   N");
  push_line(out, "P  VER   IPC-D-356A");
  push_line(out, "P  IMAGE PRIMARY");
  for (const auto& [name, alias] : aliases) {
    std::string visible = printable(name);
    if (visible.size() > 58) visible.erase(0, visible.size() - 58);
    std::string line = "P  NNAME";
    append_padded(line, alias, 5);
    line.push_back(' ');
    line.append(visible);
    push_line(out, line);
  }
  push_line(out, "C  IPC-D-356A netlist written by Korvane " + printable(version));
  for (const TestPointName& entry : order) {
    auto line = test_record(*entry.point, entry.name);
    if (!line) return std::unexpected(std::move(line.error()));
    push_line(out, *line);
  }
  push_line(out, "999");
  return out;
}

GerberResult<Ipc356File> read_ipc356(std::string_view text) {
  ReadState state;
  std::uint64_t number = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t feed = text.find('\n', at);
    std::string_view line = text.substr(at, feed == std::string_view::npos ? text.npos : feed - at);
    at = feed == std::string_view::npos ? text.size() + 1 : feed + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_end(line);
    if (line.empty() || line.front() == 'C') continue;
    if (starts_with(line, "999")) break;
    if (line.front() == 'P') {
      read_parameter(line, state);
      continue;
    }
    const std::string_view code = line.substr(0, 3);
    if (line.size() >= 3 && (code == "317" || code == "327" || code == "367" || code == "307")) {
      if (auto r = read_test_record(line, number, state); !r) return std::unexpected(r.error());
      continue;
    }
    if (line.size() >= 3 && (code == "017" || code == "027" || code == "037" || code == "067"))
      continue;
    return std::unexpected(GerberError::syntax(GerberFileKind::Ipc356, number,
                                               quoted(trim(line)) + " isn't an IPC-D-356 record"));
  }
  for (TestPoint& p : state.points) {
    if (auto it = state.aliases.find(p.net); it != state.aliases.end()) p.net = it->second;
    if (p.net == NO_NET) p.net.clear();
  }
  return Ipc356File{.job = std::move(state.job), .points = std::move(state.points)};
}

}  // namespace kv_gerber
