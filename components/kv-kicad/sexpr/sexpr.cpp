#include "kv-kicad/sexpr/sexpr.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace kv_kicad {

std::string KicadError::to_text() const {
  if (!line) return message;
  return "line " + std::to_string(*line) + ": " + message;
}

KicadError KicadError::context(std::string_view prefix) const {
  std::string text(prefix);
  text += ": ";
  text += message;
  return KicadError{std::move(text), line};
}

// ---- numbers -------------------------------------------------------------

std::string format_sexpr_number(double value, unsigned decimals) {
  if (decimals > 65535) {
    // Writers pass small constants; a larger count is a fault in the caller.
    std::fputs("Formatting argument out of range\n", stderr);
    std::abort();
  }
  if (!std::isfinite(value)) return "0";
  // Fastest path: value × 10^decimals is a modest number well away from a
  // half (board lengths on the nanometre grid are within a hair of whole
  // numbers). The product is off by at most 2^-13 below 2^40, so the nearest
  // whole number is the exactly rounded one and prints as an integer with
  // the point put in.
  constexpr double POWER[] = {1,   1e1, 1e2, 1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                              1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  if (decimals < std::size(POWER)) {
    const double scaled = value * POWER[decimals];
    if (std::fabs(scaled) < 0x1p40) {
      const double whole = std::nearbyint(scaled);
      if (std::fabs(scaled - whole) < 0.4) {
        const auto units = static_cast<std::int64_t>(whole);
        if (units == 0) return "0";
        char digits[24];
        char* end = std::to_chars(digits, digits + sizeof digits, units < 0 ? -units : units).ptr;
        std::size_t length = static_cast<std::size_t>(end - digits);
        // Trailing zeros of the fraction go; the point goes with the last.
        std::size_t fraction = decimals;
        while (fraction > 0 && digits[length - 1] == '0') --length, --fraction;
        std::string text;
        text.reserve(length + fraction + 3);
        if (units < 0) text += '-';
        if (length <= fraction) {
          text += "0.";
          text.append(fraction - length, '0');
          text.append(digits, length);
        } else {
          text.append(digits, length - fraction);
          if (fraction > 0) {
            text += '.';
            text.append(digits + length - fraction, fraction);
          }
        }
        return text;
      }
    }
  }
  // Fast path: when the shortest text that reads back as `value` has no more
  // than `decimals` digits after the point and the double's spacing is under
  // half a unit of the last place asked, that text is the exact value rounded
  // to `decimals` (the exact value lies within half a spacing of it, far
  // inside the rounding interval), so the slower fixed-precision formatting
  // is not needed. Board coordinates in millimetres nearly always take it.
  constexpr double STEP[] = {1,    1e-1, 1e-2, 1e-3, 1e-4,  1e-5,  1e-6,  1e-7,  1e-8,
                             1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16};
  if (decimals < std::size(STEP)) {
    const double magnitude = std::fabs(value);
    const double spacing = std::nextafter(magnitude, INFINITY) - magnitude;
    if (spacing <= STEP[decimals] / 4) {
      char shortest[400];
      const auto r = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::fixed);
      if (r.ec == std::errc{}) {
        const char* point = std::find(static_cast<const char*>(shortest), static_cast<const char*>(r.ptr), '.');
        const std::size_t fraction = point == r.ptr ? 0 : static_cast<std::size_t>(r.ptr - point - 1);
        if (fraction <= decimals) {
          if (r.ptr - shortest == 2 && shortest[0] == '-' && shortest[1] == '0') return "0";
          return std::string(shortest, r.ptr);
        }
      }
    }
  }
  // to_chars rounds the exact binary value, ties to even, and never follows
  // the locale. 309 integer digits, a sign and a point bound the rest, so the
  // usual small counts print into the stack and allocate only the result.
  constexpr std::size_t SMALL = 64;
  char small[320 + SMALL];
  std::string large;
  char* begin = small;
  std::size_t size = sizeof small;
  if (decimals > SMALL) {
    large.resize(320 + static_cast<std::size_t>(decimals));
    begin = large.data();
    size = large.size();
  }
  const auto result =
      std::to_chars(begin, begin + size, value, std::chars_format::fixed, static_cast<int>(decimals));
  if (result.ec != std::errc{}) {
    std::fputs("Formatting buffer too small\n", stderr);
    std::abort();
  }
  char* end = result.ptr;
  if (std::find(begin, end, '.') != end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  if (end - begin == 2 && begin[0] == '-' && begin[1] == '0') return "0";
  return std::string(begin, end);
}

std::string format_sexpr_significant(double value) {
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  if (!std::isfinite(value)) return "0";
  const double d = std::floor(std::log10(std::fabs(value)));
  double count = 9.0 - d;
  if (count < 0) count = 0;
  if (count > 17) count = 17;
  return format_sexpr_number(value, static_cast<unsigned>(count));
}

// ---- builders ------------------------------------------------------------

Sexpr Sexpr::list(std::string_view head) {
  Sexpr node = empty_list();
  // Most built lists are a head and two or three arguments: one allocation
  // instead of three growth steps.
  node.items.reserve(4);
  node.items.push_back(symbol(std::string(head)));
  return node;
}

Sexpr Sexpr::sym(std::string_view t) && {
  return std::move(*this).push(symbol(std::string(t)));
}
Sexpr Sexpr::str(std::string_view t) && {
  return std::move(*this).push(string(std::string(t)));
}
Sexpr Sexpr::num(double value, unsigned decimals) && {
  return std::move(*this).push(number(format_sexpr_number(value, decimals)));
}
Sexpr Sexpr::num_sig(double value) && {
  return std::move(*this).push(number(format_sexpr_significant(value)));
}
Sexpr Sexpr::yes_no(std::string_view name, bool flag) && {
  return std::move(*this).push(list(name).sym(flag ? "yes" : "no"));
}
Sexpr Sexpr::push(Sexpr child) && {
  if (is_list()) items.push_back(std::move(child));
  return std::move(*this);
}
Sexpr Sexpr::from_int(std::int64_t value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return number(std::string(buf, result.ptr));
}

Sexpr push_sexpr_values(Sexpr list, std::span<const Sexpr> nodes) {
  for (const Sexpr& node : nodes) list = std::move(list).push(node);
  return list;
}

// ---- lookups -------------------------------------------------------------

std::span<const Sexpr> Sexpr::args() const {
  if (!is_list() || items.empty()) return {};
  return std::span<const Sexpr>(items).subspan(1);
}

std::string_view Sexpr::head() const {
  if (is_list() && !items.empty() && items[0].kind == Kind::Symbol) return items[0].text;
  return {};
}

std::string_view Sexpr::head_name() const {
  const std::string_view name = head();
  return name.empty() ? std::string_view("list") : name;
}

const Sexpr* Sexpr::child(std::string_view name) const {
  for (const Sexpr& arg : args()) {
    if (arg.is_list() && !arg.items.empty() && arg.items[0].is_symbol(name)) return &arg;
  }
  return nullptr;
}

bool Sexpr::has_symbol(std::string_view name) const {
  for (const Sexpr& arg : args()) {
    if (arg.is_symbol(name)) return true;
  }
  return false;
}

namespace {

// The power of ten of the first significant digit of a number text (0 for
// 1.5, -3 for 0.002, 400 for 1e400), for telling overflow from underflow.
long decimal_magnitude(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  long before_point = 0;  // significant digits before the point
  long zeros_after = 0;   // zeros after the point before the first significant digit
  bool seen = false, point = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    const char c = t[i];
    if (c == '.') {
      point = true;
    } else if (!point) {
      if (c != '0' || seen) seen = true, ++before_point;
    } else if (!seen) {
      if (c == '0')
        ++zeros_after;
      else
        seen = true;
    }
  }
  long exponent = 0;
  if (i < t.size()) {
    ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    for (; i < t.size(); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 100'000'000L);
    if (negative) exponent = -exponent;
  }
  const long magnitude = before_point > 0 ? before_point - 1 : -zeros_after - 1;
  return magnitude + exponent;
}

}  // namespace

std::optional<double> Sexpr::as_number() const {
  if (kind != Kind::Number) return std::nullopt;
  return sexpr_number_value(text);
}

std::optional<double> sexpr_number_value(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // A leading "+" is a number to the reader but not to from_chars.
  const char* begin = text.data();
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  if (result.ptr != end) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // Too small reads as the nearest double, a zero; too large has no finite
    // value and is no number (infinities never enter the records).
    if (decimal_magnitude(text) >= 0) return std::nullopt;
    value = text[0] == '-' ? -0.0 : 0.0;
  } else if (result.ec != std::errc{}) {
    return std::nullopt;
  }
  return value;
}

bool Sexpr::is_number() const {
  return as_number().has_value();
}

std::vector<std::string> sexpr_atom_texts(std::span<const Sexpr> nodes) {
  std::vector<std::string> texts;
  for (const Sexpr& node : nodes) {
    if (node.is_atom()) texts.push_back(node.text);
  }
  return texts;
}

std::vector<double> atom_numbers(std::span<const Sexpr> nodes) {
  std::vector<double> values;
  for (const Sexpr& node : nodes) {
    if (auto v = node.kind == Sexpr::Kind::Number ? node.as_number() : std::nullopt) {
      values.push_back(*v);
    }
  }
  return values;
}

bool same_tree(const Sexpr& a, const Sexpr& b) {
  std::vector<std::pair<const Sexpr*, const Sexpr*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind != y->kind) return false;
    if (!x->is_list()) {
      if (x->text != y->text) return false;
      continue;
    }
    if (x->items.size() != y->items.size()) return false;
    for (std::size_t i = 0; i < x->items.size(); ++i) work.push_back({&x->items[i], &y->items[i]});
  }
  return true;
}

// ---- printer -------------------------------------------------------------

void append_sexpr_quoted(std::string& out, std::string_view text) {
  out += '"';
  // Runs without a character to escape go in whole.
  std::string_view rest = text;
  for (std::size_t plain = rest.find_first_of("\n\r\"\\"); plain != std::string_view::npos;
       plain = rest.find_first_of("\n\r\"\\")) {
    out.append(rest.substr(0, plain));
    switch (rest[plain]) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      default:  // a backslash
        out += "\\\\";
        break;
    }
    rest.remove_prefix(plain + 1);
  }
  out.append(rest);
  out += '"';
}

namespace {

// Whether an atom's text reads back as the same single bare token.
bool is_bare_token(std::string_view text) {
  if (text.empty() || text[0] == '"') return false;
  for (const char c : text) {
    switch (c) {
      case '\0':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '(':
      case ')':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool is_xy_list(const Sexpr& node) {
  return node.is_list() && node.items.size() >= 2 && node.items[0].is_symbol("xy");
}

class Printer {
 public:
  std::string take() { return std::move(out_); }

  void atom(const Sexpr& node) {
    const bool quoted = node.kind == Sexpr::Kind::Str || !is_bare_token(node.text);
    if ((last_ == Last::Close || last_ == Last::Atom) && depth_ != 0) {
      // A `#` first on a line would read back as a comment.
      const bool hash = !quoted && node.text[0] == '#';
      if (column_ < 72 || inline_ || hash) {
        out_ += ' ';
        ++column_;
      } else {
        new_line();
        wrapped_ = true;
      }
    }
    const std::size_t before = out_.size();
    if (quoted) {
      append_sexpr_quoted(out_, node.text);
    } else {
      out_ += node.text;
    }
    column_ += out_.size() - before;
    last_ = Last::Atom;
  }

  void open(const Sexpr& node) {
    const bool xy = is_xy_list(node);
    if (last_ == Last::Nothing) {
      out_ += '(';
      ++column_;
    } else if (xy && inline_ && column_ < 99) {
      out_ += " (";
      column_ += 2;
    } else {
      new_line();
      out_ += '(';
      ++column_;
    }
    inline_ = xy;
    ++depth_;
    last_ = Last::Open;
  }

  // A whole point list such as (xy 1.5 -2) at once, as open, atom and close
  // would print it; false, printing nothing, when one of its atoms needs
  // quoting or the list follows a wrapped line, which the general path
  // handles. Fills and outlines are runs of thousands of these.
  bool point_list(const Sexpr& node) {
    if (wrapped_) return false;
    for (const Sexpr& item : node.items) {
      if (item.kind == Sexpr::Kind::Str || item.kind == Sexpr::Kind::List ||
          !is_bare_token(item.text)) {
        return false;
      }
    }
    open(node);
    const std::size_t before = out_.size();
    out_ += node.items[0].text;
    for (std::size_t i = 1; i < node.items.size(); ++i) {
      out_ += ' ';
      out_ += node.items[i].text;
    }
    out_ += ')';
    column_ += out_.size() - before;
    --depth_;
    last_ = Last::Close;
    return true;
  }

  void close() {
    if (depth_ > 0) --depth_;
    if (last_ == Last::Close || wrapped_) {
      new_line();
      wrapped_ = false;
    }
    out_ += ')';
    ++column_;
    last_ = Last::Close;
  }

  void end() { out_ += '\n'; }

 private:
  enum class Last : std::uint8_t { Nothing, Open, Close, Atom };

  void new_line() {
    out_ += '\n';
    out_.append(depth_, '\t');
    column_ = depth_;
  }

  std::string out_;
  std::size_t column_ = 0;
  std::size_t depth_ = 0;
  bool inline_ = false;
  bool wrapped_ = false;
  Last last_ = Last::Nothing;
};

}  // namespace

std::string Sexpr::to_text() const {
  Printer printer;
  if (is_atom()) {
    printer.atom(*this);
  } else {
    // Explicit stack of (list, next item): built trees may nest without bound.
    std::vector<std::pair<const Sexpr*, std::size_t>> stack;
    printer.open(*this);
    stack.push_back({this, 0});
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next == node->items.size()) {
        printer.close();
        stack.pop_back();
        continue;
      }
      const Sexpr& item = node->items[next++];
      if (item.is_atom()) {
        printer.atom(item);
      } else if (is_xy_list(item) && printer.point_list(item)) {
      } else {
        printer.open(item);
        stack.push_back({&item, 0});
      }
    }
  }
  printer.end();
  return printer.take();
}

SexprItemWriter::SexprItemWriter(std::string& out, std::string_view head, std::size_t depth)
    : out_(out), depth_(depth) {
  out_.append(depth_, '\t');
  out_ += '(';
  out_ += head;
}

SexprItemWriter& SexprItemWriter::open(std::string_view head) {
  out_ += '\n';
  out_.append(depth_ + 1, '\t');
  out_ += '(';
  out_ += head;
  return *this;
}

SexprItemWriter& SexprItemWriter::sym(std::string_view text) {
  out_ += ' ';
  out_ += text;
  return *this;
}

SexprItemWriter& SexprItemWriter::str(std::string_view text) {
  out_ += ' ';
  append_sexpr_quoted(out_, text);
  return *this;
}

SexprItemWriter& SexprItemWriter::num(double value, unsigned decimals) {
  out_ += ' ';
  out_ += format_sexpr_number(value, decimals);
  return *this;
}

SexprItemWriter& SexprItemWriter::close() {
  out_ += ')';
  return *this;
}

void SexprItemWriter::finish() {
  out_ += '\n';
  out_.append(depth_, '\t');
  out_ += ")\n";
}

void append_sexpr_pts(std::string& out, std::size_t depth, std::span<const double> xy,
                      unsigned decimals) {
  out += '\n';
  out.append(depth, '\t');
  out += "(pts";
  // The printer's rule for runs of point lists: the next one stays on the
  // line while the line is under 99 columns, a tab counting as one.
  if (xy.size() < 2) {
    out += ')';
    return;
  }
  std::size_t column = 0;
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    if (i == 0 || column >= 99) {
      out += '\n';
      out.append(depth + 1, '\t');
      column = depth + 1;
    } else {
      out += ' ';
      ++column;
    }
    const std::size_t start = out.size();
    out += "(xy ";
    out += format_sexpr_number(xy[i], decimals);
    out += ' ';
    out += format_sexpr_number(xy[i + 1], decimals);
    out += ')';
    column += out.size() - start;
  }
  out += '\n';
  out.append(depth, '\t');
  out += ')';
}

}  // namespace kv_kicad
