#include "kv-model/values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "kv-model/text.hpp"

namespace kv_model {
namespace {

constexpr std::string_view EXAMPLES = "4.7kΩ, 100nF, 10uH, 3V3, 1A, 12MHz or 1/4W";

constexpr unsigned bit(Quantity q) {
  return 1u << static_cast<unsigned>(q);
}

struct QuantityInfo {
  std::string_view name;
  std::string_view article;
  std::string_view symbol;
  std::string_view example;
  double lower;
  bool lower_inclusive;  // "at least" rather than "more than"
  double upper;          // always inclusive
  unsigned takes;        // the rating quantities this main quantity accepts
  std::string_view takes_text;
};

using Q = Quantity;
constexpr std::array<QuantityInfo, 7> QUANTITIES{{
    {"resistance", "a", "Ω", "4k7 or 4.7 kΩ", 0.0, true, 1e12,
     bit(Q::Voltage) | bit(Q::Current) | bit(Q::Frequency) | bit(Q::Power),
     "a tolerance and voltage, current, frequency or power ratings"},
    {"capacitance", "a", "F", "100n or 100 nF", 0.0, false, 100.0, bit(Q::Voltage),
     "a tolerance, a voltage rating and a dielectric"},
    {"inductance", "an", "H", "10u or 10 µH", 0.0, false, 100.0,
     bit(Q::Resistance) | bit(Q::Current) | bit(Q::Frequency),
     "a tolerance, a resistance and current or frequency ratings"},
    {"voltage", "a", "V", "3V3 or 3.3 V", 0.0, false, 100000.0, bit(Q::Current) | bit(Q::Power),
     "current and power ratings"},
    {"current", "a", "A", "1A or 500 mA", 0.0, false, 1000.0, bit(Q::Voltage), "a voltage rating"},
    {"frequency", "a", "Hz", "12M or 12 MHz", 1.0, true, 1e12,
     bit(Q::Capacitance) | bit(Q::Voltage), "a load capacitance and a supply voltage"},
    {"power", "a", "W", "1/4W or 250 mW", 0.0, false, 100000.0, bit(Q::Voltage),
     "a voltage rating"},
}};

const QuantityInfo& info(Quantity q) {
  return QUANTITIES[static_cast<std::size_t>(q)];
}

constexpr std::array<std::string_view, 10> DIELECTRIC_CODES{"C0G", "U2J", "X5R", "X6S", "X7R",
                                                            "X7S", "X7T", "X8R", "Y5V", "Z5U"};

constexpr std::array<std::string_view, 8> WRITTEN_PREFIXES{"p", "n", "µ", "m", "", "k", "M", "G"};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

std::string quoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

// The power of ten of a prefix character, or nothing.
std::optional<int> prefix_exponent(char32_t c) {
  switch (c) {
    case U'p':
    case U'P':
      return -12;
    case U'n':
    case U'N':
      return -9;
    case U'u':
    case U'U':
    case U'\u00B5':
    case U'\u03BC':
      return -6;
    case U'm':
      return -3;
    case U'k':
    case U'K':
      return 3;
    case U'M':
      return 6;
    case U'G':
      return 9;
    default:
      return std::nullopt;
  }
}

// int.frac x 10^exponent by one correctly rounded decimal conversion.
double number_from_parts(std::string_view int_digits, std::string_view frac_digits, int exponent) {
  std::string text(int_digits.empty() ? "0" : int_digits);
  text += '.';
  text += frac_digits.empty() ? "0" : frac_digits;
  text += 'e';
  text += std::to_string(exponent);
  return decimal_to_double(text).value_or(0.0);
}

struct Measure {
  double value = 0.0;
  std::optional<Quantity> unit;
};
struct Tolerance {
  double percent = 0.0;
};
using Classified = std::variant<Dielectric, Tolerance, Measure>;

std::optional<Tolerance> read_tolerance(std::string_view body) {
  const std::size_t point = body.find('.');
  if (point == std::string_view::npos) {
    if (body.empty() || !all_digits(body)) return std::nullopt;
    return Tolerance{number_from_parts(body, "", 0)};
  }
  const std::string_view whole = body.substr(0, point);
  const std::string_view frac = body.substr(point + 1);
  if (!all_digits(whole) || !all_digits(frac) || (whole.empty() && frac.empty()))
    return std::nullopt;
  return Tolerance{number_from_parts(whole, frac, 0)};
}

// Rules tried in order; the first that applies decides. Nothing: a bad token.
// An empty optional inside means "this rule does not apply".
std::optional<Classified> classify(std::string_view token) {
  if (const auto dielectric = Dielectric::from_code(token)) return *dielectric;

  // Tolerance.
  std::string_view rest = token;
  bool signed_token = false;
  if (rest.starts_with("±")) {
    rest.remove_prefix(std::string_view("±").size()), signed_token = true;
  } else if (rest.size() > 2 && rest.starts_with("+/-")) {
    rest.remove_prefix(3), signed_token = true;
  } else if (rest.starts_with("+-")) {
    rest.remove_prefix(2), signed_token = true;
  }
  if (!rest.empty() && rest.back() == '%') {
    if (const auto tolerance = read_tolerance(rest.substr(0, rest.size() - 1))) return *tolerance;
    return std::nullopt;
  }
  if (signed_token) return std::nullopt;

  // R47: a resistance below one ohm.
  if (token.front() == 'R' || token.front() == 'r') {
    const std::string_view digits = token.substr(1);
    if (digits.empty() || !all_digits(digits)) return std::nullopt;
    return Measure{number_from_parts("0", digits, 0), Quantity::Resistance};
  }

  // Fractions: 1/4W, 1/4.
  if (const std::size_t slash = token.find('/'); slash != std::string_view::npos) {
    const std::string_view numerator = token.substr(0, slash);
    std::string_view denominator = token.substr(slash + 1);
    std::optional<Quantity> unit;
    if (!denominator.empty() && (denominator.back() == 'W' || denominator.back() == 'w')) {
      denominator.remove_suffix(1);
      unit = Quantity::Power;
    }
    if (numerator.empty() || !all_digits(numerator) || denominator.empty() ||
        !all_digits(denominator)) {
      return std::nullopt;
    }
    const double divisor = number_from_parts(denominator, "", 0);
    if (divisor == 0.0) return std::nullopt;
    return Measure{number_from_parts(numerator, "", 0) / divisor, unit};
  }

  // Numbers: infix (4k7, 3V3, 4R7) or plain (4.7k, 100nF).
  std::size_t int_end = 0;
  while (int_end < token.size() && is_digit(token[int_end])) ++int_end;
  const std::string_view int_digits = token.substr(0, int_end);
  rest = token.substr(int_end);
  if (!int_digits.empty() && !rest.empty()) {
    const Utf8Char letter = decode_utf8(rest, 0);
    std::size_t digits_end = letter.size;
    while (digits_end < rest.size() && is_digit(rest[digits_end])) ++digits_end;
    const std::string_view digits = rest.substr(letter.size, digits_end - letter.size);
    const std::string_view after = rest.substr(digits_end);
    if (!digits.empty()) {
      if (const auto exponent = prefix_exponent(letter.code)) {
        if (after.empty()) return Measure{number_from_parts(int_digits, digits, *exponent), {}};
        if (const auto unit = unit_from_text(after)) {
          return Measure{number_from_parts(int_digits, digits, *exponent), unit};
        }
        return std::nullopt;
      }
      std::optional<Quantity> unit;
      if (letter.code == U'A' || letter.code == U'a') unit = Quantity::Current;
      if (letter.code == U'R' || letter.code == U'r') unit = Quantity::Resistance;
      if (letter.code == U'V' || letter.code == U'v') unit = Quantity::Voltage;
      if (unit) {
        if (!after.empty()) return std::nullopt;
        return Measure{number_from_parts(int_digits, digits, 0), unit};
      }
    }
  }
  std::string_view frac_digits;
  std::string_view suffix = rest;
  if (!rest.empty() && rest.front() == '.') {
    std::size_t end = 1;
    while (end < rest.size() && is_digit(rest[end])) ++end;
    frac_digits = rest.substr(1, end - 1);
    suffix = rest.substr(end);
  }
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  const auto prefix = prefix_and_unit(suffix);
  if (!prefix) return std::nullopt;
  return Measure{number_from_parts(int_digits, frac_digits, prefix->exponent), prefix->unit};
}

std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode_utf8(text, at);
    const std::size_t next_at = at + c.size;
    bool separator = is_white_space(c.code) || c.code == U',' || c.code == U'@' || c.code == U'/';
    if (c.code == U'/' && next_at < text.size()) {
      const char next = text[next_at];
      const bool fraction =
          previous < 0x80 && is_digit(static_cast<char>(previous)) && is_digit(next);
      const bool plus_minus = previous == U'+' && next == '-';
      if (fraction || plus_minus) separator = false;
    }
    if (separator) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(at, c.size));
    }
    previous = c.code;
    at = next_at;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::vector<std::string> glue_tokens(std::vector<std::string> tokens) {
  std::vector<std::string> glued;
  for (std::string& token : tokens) {
    if (!glued.empty()) {
      std::string& last = glued.back();
      const bool after_sign = last == "±" || last == "+-" || last == "+/-";
      const bool after_digit = !last.empty() && is_digit(last.back()) &&
                               (token == "%" || prefix_and_unit(token).has_value());
      if (after_sign || after_digit) {
        last += token;
        continue;
      }
    }
    glued.push_back(std::move(token));
  }
  return glued;
}

std::string examples_of(Quantity q) {
  return std::string(info(q).article) + " " + std::string(info(q).name) + " like " +
         std::string(info(q).example);
}

std::expected<void, std::string> check_value_range(std::string_view token, double number,
                                                   Quantity quantity) {
  const QuantityInfo& q = info(quantity);
  const bool above_lower = q.lower_inclusive ? number >= q.lower : number > q.lower;
  if (above_lower && number <= q.upper) return {};
  return std::unexpected(
      quoted(token) + " is out of range for " + std::string(q.article) + " " + std::string(q.name) +
      ": " + (q.lower_inclusive ? "at least " : "more than ") + format_si(q.lower, quantity) +
      " and at most " + format_si(q.upper, quantity));
}

std::string misplaced_token_message(Quantity main, std::string_view token) {
  const QuantityInfo& q = info(main);
  return quoted(token) + " doesn't belong in " + std::string(q.article) + " " +
         std::string(q.name) + " value, which takes " + std::string(q.takes_text);
}

std::string bad_token_message(std::string_view token, std::string_view text, std::size_t count,
                              bool first, std::optional<Quantity> expected) {
  if (count == 1) {
    if (!expected) return quoted(token) + " is not a value like " + std::string(EXAMPLES);
    return quoted(token) + " is not " + examples_of(*expected);
  }
  if (expected && first) {
    return quoted(token) + " in " + quoted(text) + " is not " + examples_of(*expected);
  }
  return quoted(token) + " in " + quoted(text) +
         " is not a rating, tolerance or dielectric (such as 16V, 10% or X7R)";
}

std::string tolerance_text(double percent) {
  const auto digits = significant_digits(percent);
  if (!digits) return "0";
  return digits_to_decimal(digits->digits, digits->exponent);
}

}  // namespace

std::string_view quantity_name(Quantity quantity) {
  return info(quantity).name;
}
std::string_view quantity_symbol(Quantity quantity) {
  return info(quantity).symbol;
}

std::optional<Dielectric> Dielectric::from_code(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "NP0" || upper == "COG" || upper == "NPO") return Dielectric(C0G);
  for (std::size_t i = 0; i < DIELECTRIC_CODES.size(); ++i) {
    if (upper == DIELECTRIC_CODES[i]) return Dielectric(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view Dielectric::code() const {
  return DIELECTRIC_CODES[value_];
}

std::optional<Quantity> unit_from_text(std::string_view text) {
  if (text.size() == 1) {
    switch (text[0]) {
      case 'A':
      case 'a':
        return Quantity::Current;
      case 'F':
      case 'f':
        return Quantity::Capacitance;
      case 'H':
      case 'h':
        return Quantity::Inductance;
      case 'R':
      case 'r':
        return Quantity::Resistance;
      case 'V':
      case 'v':
        return Quantity::Voltage;
      case 'W':
      case 'w':
        return Quantity::Power;
      default:
        return std::nullopt;
    }
  }
  if (text == "Ω" || text == "Ω") return Quantity::Resistance;
  if (text.size() > 4) return std::nullopt;
  const std::string lower = ascii_lower(text);
  if (lower == "hz") return Quantity::Frequency;
  if (lower == "ohm" || lower == "ohms") return Quantity::Resistance;
  return std::nullopt;
}

std::optional<PrefixAndUnit> prefix_and_unit(std::string_view text) {
  if (text.empty()) return PrefixAndUnit{};
  if (const auto unit = unit_from_text(text)) return PrefixAndUnit{0, unit};
  const Utf8Char first = decode_utf8(text, 0);
  const auto exponent = prefix_exponent(first.code);
  if (!exponent) return std::nullopt;
  const std::string_view rest = text.substr(first.size);
  if (rest.empty()) return PrefixAndUnit{*exponent, std::nullopt};
  if (const auto unit = unit_from_text(rest)) return PrefixAndUnit{*exponent, unit};
  return std::nullopt;
}

std::string format_si(double number, Quantity quantity) {
  const std::string_view symbol = info(quantity).symbol;
  const auto digits = significant_digits(number);
  if (!digits) return "0 " + std::string(symbol);
  // Floor division: exponents below zero round toward minus infinity.
  const std::int32_t e = digits->exponent;
  std::int32_t p = 3 * (e >= 0 ? e / 3 : -((-e + 2) / 3));
  p = std::clamp(p, -12, 9);
  std::string out = digits->negative ? "-" : "";
  out += digits_to_decimal(digits->digits, e - p);
  out += ' ';
  out += WRITTEN_PREFIXES[static_cast<std::size_t>((p + 12) / 3)];
  out += symbol;
  return out;
}

std::string ParsedValue::fmt() const {
  std::string out = format_si(value, quantity);
  if (tolerance) {
    out += " ±";
    out += tolerance_text(*tolerance);
    out += '%';
  }
  for (const Rating& rating : ratings) {
    out += ' ';
    if (rating.quantity == Quantity::Frequency && quantity != Quantity::Frequency) out += "@ ";
    out += format_si(rating.value, rating.quantity);
  }
  if (dielectric) {
    out += ' ';
    out += dielectric->code();
  }
  return out;
}

bool ParsedValue::has(Quantity q) const {
  return std::any_of(ratings.begin(), ratings.end(),
                     [&](const Rating& r) { return r.quantity == q; });
}

std::expected<ParsedValue, std::string> parse_value(std::string_view input,
                                                    std::optional<Quantity> expected) {
  const std::string_view text = trim_white_space(input);
  if (text.empty()) {
    if (!expected)
      return std::unexpected("the value is empty: write one like " + std::string(EXAMPLES));
    return std::unexpected("the value is empty: write " + examples_of(*expected));
  }
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (is_digit(text[i]) && text[i + 1] == ',' && is_digit(text[i + 2])) {
      return std::unexpected(quoted(text) + " has a decimal comma: use a point (4.7k, not 4,7k)");
    }
  }
  const std::vector<std::string> tokens = glue_tokens(split_tokens(text));

  std::vector<Classified> classes;
  classes.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    auto classified = classify(tokens[i]);
    if (!classified) {
      return std::unexpected(bad_token_message(tokens[i], text, tokens.size(), i == 0, expected));
    }
    classes.push_back(*classified);
  }

  // The main measure.
  std::optional<std::size_t> main;
  for (std::size_t i = 0; i < classes.size() && !main; ++i) {
    const Measure* m = std::get_if<Measure>(&classes[i]);
    if (m && (!expected || !m->unit || m->unit == expected)) main = i;
  }
  if (!main) {
    if (!expected)
      return std::unexpected(quoted(text) + " has no value like " + std::string(EXAMPLES));
    const Measure* only = tokens.size() == 1 ? std::get_if<Measure>(&classes[0]) : nullptr;
    if (only && only->unit) {
      return std::unexpected(quoted(tokens[0]) + " is " + std::string(info(*only->unit).article) +
                             " " + std::string(info(*only->unit).name) + ", not " +
                             examples_of(*expected));
    }
    return std::unexpected(quoted(text) + " has no " + std::string(info(*expected).name) +
                           " like " + std::string(info(*expected).example));
  }
  const Measure& main_measure = std::get<Measure>(classes[*main]);
  const std::optional<Quantity> main_unit = main_measure.unit ? main_measure.unit : expected;
  if (!main_unit) {
    return std::unexpected(quoted(tokens[*main]) + " has no unit: write it with one, like " +
                           std::string(EXAMPLES));
  }
  ParsedValue value;
  value.value = main_measure.value;
  value.quantity = *main_unit;
  if (auto range = check_value_range(tokens[*main], value.value, value.quantity); !range) {
    return std::unexpected(std::move(range.error()));
  }

  const QuantityInfo& main_info = info(value.quantity);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i == *main) continue;
    const std::string& token = tokens[i];
    if (const auto* dielectric = std::get_if<Dielectric>(&classes[i])) {
      if (value.quantity != Quantity::Capacitance) {
        return std::unexpected(misplaced_token_message(value.quantity, token));
      }
      if (value.dielectric) return std::unexpected(quoted(text) + " has two dielectrics");
      value.dielectric = *dielectric;
    } else if (const auto* tolerance = std::get_if<Tolerance>(&classes[i])) {
      if (value.quantity >= Quantity::Voltage) {
        return std::unexpected(misplaced_token_message(value.quantity, token));
      }
      if (value.tolerance) return std::unexpected(quoted(text) + " has two tolerances");
      if (!(tolerance->percent > 0.0 && tolerance->percent <= 100.0)) {
        return std::unexpected(quoted(token) +
                               " is out of range for a tolerance: more than 0% and at most 100%");
      }
      value.tolerance = tolerance->percent;
    } else {
      const Measure& measure = std::get<Measure>(classes[i]);
      if (!measure.unit) {
        return std::unexpected(quoted(token) + " in " + quoted(text) +
                               " has no unit (such as 16V)");
      }
      const Quantity q = *measure.unit;
      if (q == value.quantity) {
        return std::unexpected(quoted(text) + " has two " + std::string(info(q).name) + "s");
      }
      if ((main_info.takes & bit(q)) == 0) {
        return std::unexpected(misplaced_token_message(value.quantity, token));
      }
      if (value.has(q)) {
        return std::unexpected(quoted(text) + " has two " + std::string(info(q).name) + "s");
      }
      if (auto range = check_value_range(token, measure.value, q); !range) {
        return std::unexpected(std::move(range.error()));
      }
      value.ratings.push_back({measure.value, q});
    }
  }
  // At most one rating per quantity, so no two compare equal and a plain sort
  // is as stable as any.
  std::sort(value.ratings.begin(), value.ratings.end(),
            [](const Rating& a, const Rating& b) { return a.quantity < b.quantity; });
  return value;
}

ValueKind ValueKind::from_name(std::string_view part_id) {
  static constexpr std::array<std::string_view, 7> NAMES{
      "resistor", "capacitor", "inductor", "ferrite", "crystal", "fuse", "led"};
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    if (part_id == NAMES[i]) return ValueKind(static_cast<Value>(i));
  }
  return ValueKind(Other);
}

std::expected<void, std::string> check_value_for_kind(ValueKind kind, std::string_view text) {
  std::optional<Quantity> expected;
  switch (kind.value()) {
    case ValueKind::Resistor:
    case ValueKind::Ferrite:
      expected = Quantity::Resistance;
      break;
    case ValueKind::Capacitor:
      expected = Quantity::Capacitance;
      break;
    case ValueKind::Inductor:
      expected = Quantity::Inductance;
      break;
    case ValueKind::Crystal:
      expected = Quantity::Frequency;
      break;
    case ValueKind::Fuse:
      expected = Quantity::Current;
      break;
    case ValueKind::Led: {
      if (std::find(LED_COLORS.begin(), LED_COLORS.end(), text) != LED_COLORS.end()) return {};
      std::string colors;
      for (const std::string_view color : LED_COLORS) {
        if (!colors.empty()) colors += ", ";
        colors += color;
      }
      return std::unexpected(quoted(text) + " is not an LED color: use " + colors);
    }
    case ValueKind::Other:
      return {};
  }
  auto parsed = parse_value(text, expected);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return {};
}

}  // namespace kv_model
