#include "kv-kicad/sexpr/read.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv_kicad {

namespace {

constexpr std::uint64_t MIB = 1'048'576;

std::string decimal(std::uint64_t n) {
  return std::to_string(n);
}

KicadError error_at(std::string message, std::uint32_t line) {
  return KicadError{std::move(message), line};
}

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p < n) return false;
    for (int i = 1; i < n; ++i) {
      const unsigned char b = p[i];
      if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    p += n;
  }
  return true;
}

// Byte classes of the scans: tokens and strings are scanned run by run.
struct ByteTable {
  bool ends_bare[256] = {};
  bool ends_string_run[256] = {};
  constexpr ByteTable() {
    for (const char c : {'\0', '\t', '\n', '\r', ' ', '(', ')'}) {
      ends_bare[static_cast<unsigned char>(c)] = true;
    }
    ends_string_run[static_cast<unsigned char>('"')] = true;
    ends_string_run[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr ByteTable BYTES;

bool ends_bare_token(std::uint8_t c) {
  return BYTES.ends_bare[c];
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unclosed_lists(std::uint64_t depth) {
  return "the file ends inside " + decimal(depth) + " unclosed list" + (depth == 1 ? "" : "s");
}

}  // namespace

// The reader's private steps, kept out of the header.
struct SexprReaderAccess {
  SexprReader& r;

  std::vector<std::vector<Sexpr>>& levels() { return r.levels_; }

  // Makes a byte available; false at the end of the text.
  KicadResult<bool> refill() {
    if (r.pos_ < r.fill_) [[likely]]
      return true;
    return take_buffer();
  }

  [[gnu::noinline]] KicadResult<bool> take_buffer() {
    const std::size_t left = r.source_.size() - static_cast<std::size_t>(r.consumed_);
    const std::size_t n = std::min(left, r.buffer_.size());
    if (n == 0) return false;
    std::memcpy(r.buffer_.data(), r.source_.data() + r.consumed_, n);
    r.pos_ = 0;
    r.fill_ = n;
    r.consumed_ += n;
    if (r.consumed_ > r.limits_.file_bytes) {
      return std::unexpected(error_at("the file is larger than the " +
                                          decimal(r.limits_.file_bytes / MIB) +
                                          " MB this reader accepts",
                                      r.line_));
    }
    return true;
  }

  // The next byte without taking it; -1 at the end of the text.
  KicadResult<int> peek() {
    auto more = refill();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return -1;
    return r.buffer_[r.pos_];
  }

  KicadError token_too_long(std::uint32_t line) const {
    return error_at("a token is longer than the " +
                        decimal(std::max<std::uint64_t>(1, r.limits_.token_bytes / MIB)) +
                        " MB this reader accepts",
                    line);
  }

  KicadResult<void> append_run(std::size_t from, std::size_t to) {
    if (r.token_.size() + (to - from) > r.limits_.token_bytes) {
      // The line of the first byte past the limit, not of the run's start: a
      // string's run spans lines, and where a run starts depends on the
      // buffer, which must not change what is reported.
      const std::size_t fits = r.limits_.token_bytes - r.token_.size();
      const auto* begin = r.buffer_.data() + from;
      const auto lines = std::count(begin, begin + fits, std::uint8_t{'\n'});
      return std::unexpected(token_too_long(r.line_ + static_cast<std::uint32_t>(lines)));
    }
    r.token_.append(reinterpret_cast<const char*>(r.buffer_.data() + from), to - from);
    return {};
  }

  KicadResult<void> append_escaped(char c) {
    if (r.token_.size() >= r.limits_.token_bytes) return std::unexpected(token_too_long(r.line_));
    r.token_.push_back(c);
    return {};
  }

  KicadResult<void> count_item() {
    if (++r.items_ > r.limits_.items) [[unlikely]] {
      return std::unexpected(too_many_items());
    }
    return {};
  }

  [[gnu::noinline, gnu::cold]] KicadError too_many_items() const {
    return error_at("the file has more than " + decimal(r.limits_.items) +
                        " items, more than this reader accepts",
                    r.line_);
  }

  static bool is_ascii(const std::uint8_t* begin, const std::uint8_t* end) {
    std::uint8_t seen = 0;
    for (const auto* p = begin; p < end; ++p) seen |= *p;
    return seen < 0x80;
  }

  // A token or string that lies whole in the buffer (nearly every one) is
  // taken straight from it: one copy, and the UTF-8 check only for bytes
  // beyond ASCII.
  KicadResult<SexprToken> buffered_atom(SexprToken::Kind kind, std::size_t from, std::size_t to) {
    const auto* begin = r.buffer_.data() + from;
    const auto* end = r.buffer_.data() + to;
    const std::string_view text(reinterpret_cast<const char*>(begin), to - from);
    if (!is_ascii(begin, end) && !is_utf8(text)) [[unlikely]] {
      return std::unexpected(error_at(
          kind == SexprToken::Kind::Str ? "a string isn't valid UTF-8" : "a token isn't valid UTF-8",
          r.line_));
    }
    if (auto ok = count_item(); !ok) [[unlikely]]
      return std::unexpected(std::move(ok.error()));
    if (kind != SexprToken::Kind::Str && is_sexpr_number(text)) kind = SexprToken::Kind::Number;
    return SexprToken{kind, text, 0};
  }

  KicadResult<void> skip_comment() {
    for (;;) {
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      const auto* begin = r.buffer_.data() + r.pos_;
      const auto* end = r.buffer_.data() + r.fill_;
      const auto* lf = std::find(begin, end, std::uint8_t{'\n'});
      r.pos_ += static_cast<std::size_t>(lf - begin);
      if (lf != end) return {};  // the line feed is read as a blank
    }
  }

  KicadResult<SexprToken> bare_token() {
    r.at_line_start_ = false;
    {
      std::size_t end = r.pos_;
      while (end < r.fill_ && !ends_bare_token(r.buffer_[end])) ++end;
      if (end < r.fill_ && end - r.pos_ <= r.limits_.token_bytes) [[likely]] {
        const std::size_t from = r.pos_;
        r.pos_ = end;
        return buffered_atom(SexprToken::Kind::Symbol, from, end);
      }
    }
    r.token_.clear();
    for (;;) {
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      std::size_t end = r.pos_;
      while (end < r.fill_ && !ends_bare_token(r.buffer_[end])) ++end;
      if (auto ok = append_run(r.pos_, end); !ok) return std::unexpected(std::move(ok.error()));
      r.pos_ = end;
      if (end < r.fill_) break;
    }
    if (!is_utf8(r.token_)) return std::unexpected(error_at("a token isn't valid UTF-8", r.line_));
    if (auto ok = count_item(); !ok) return std::unexpected(std::move(ok.error()));
    SexprToken token;
    token.kind = is_sexpr_number(r.token_) ? SexprToken::Kind::Number : SexprToken::Kind::Symbol;
    token.text = r.token_;
    return token;
  }

  // After a backslash has been taken: appends what the escape stands for.
  KicadResult<void> escape() {
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    const int c = *next;
    if (c < 0) return {};  // the text ends: the string is reported unclosed
    char simple = 0;
    switch (c) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case 'a':
        simple = 0x07;
        break;
      case 'b':
        simple = 0x08;
        break;
      case 'f':
        simple = 0x0C;
        break;
      case 'n':
        simple = 0x0A;
        break;
      case 'r':
        simple = 0x0D;
        break;
      case 't':
        simple = 0x09;
        break;
      case 'v':
        simple = 0x0B;
        break;
      default:
        break;
    }
    if (simple != 0) {
      ++r.pos_;
      return append_escaped(simple);
    }
    if (c == 'x') {
      ++r.pos_;
      int value = 0;
      int digits = 0;
      while (digits < 2) {
        auto d = peek();
        if (!d) return std::unexpected(std::move(d.error()));
        const int h = *d < 0 ? -1 : hex_value(*d);
        if (h < 0) break;
        value = value * 16 + h;
        ++digits;
        ++r.pos_;
      }
      return append_escaped(digits == 0 ? 'x' : static_cast<char>(value));
    }
    if (c >= '0' && c <= '7') {
      int value = 0;
      for (int digits = 0; digits < 3; ++digits) {
        auto d = peek();
        if (!d) return std::unexpected(std::move(d.error()));
        if (*d < '0' || *d > '7') break;
        value = value * 8 + (*d - '0');
        ++r.pos_;
      }
      return append_escaped(static_cast<char>(value & 0xFF));
    }
    // Any other byte: the backslash stays and the byte is read normally.
    return append_escaped('\\');
  }

  KicadResult<SexprToken> quoted_string() {
    ++r.pos_;  // the opening quote
    r.at_line_start_ = false;
    const std::uint32_t first_line = r.line_;
    {
      std::size_t end = r.pos_;
      while (end < r.fill_ && !BYTES.ends_string_run[r.buffer_[end]]) ++end;
      if (end < r.fill_ && r.buffer_[end] == '"' && end - r.pos_ <= r.limits_.token_bytes)
          [[likely]] {
        const std::size_t from = r.pos_;
        r.line_ += static_cast<std::uint32_t>(
            std::count(r.buffer_.data() + from, r.buffer_.data() + end, std::uint8_t{'\n'}));
        r.pos_ = end + 1;
        return buffered_atom(SexprToken::Kind::Str, from, end);
      }
    }
    r.token_.clear();
    for (;;) {
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        return std::unexpected(error_at("a string is never closed with `\"`", first_line));
      }
      std::size_t end = r.pos_;
      while (end < r.fill_ && !BYTES.ends_string_run[r.buffer_[end]]) ++end;
      if (auto ok = append_run(r.pos_, end); !ok) return std::unexpected(std::move(ok.error()));
      r.line_ += static_cast<std::uint32_t>(
          std::count(r.buffer_.data() + r.pos_, r.buffer_.data() + end, std::uint8_t{'\n'}));
      r.pos_ = end;
      if (end == r.fill_) continue;
      if (r.buffer_[end] == '"') {
        ++r.pos_;
        if (!is_utf8(r.token_)) {
          return std::unexpected(error_at("a string isn't valid UTF-8", r.line_));
        }
        if (auto ok = count_item(); !ok) return std::unexpected(std::move(ok.error()));
        return SexprToken{SexprToken::Kind::Str, r.token_, 0};
      }
      ++r.pos_;  // the backslash
      if (auto ok = escape(); !ok) return std::unexpected(std::move(ok.error()));
    }
  }

  KicadResult<SexprToken> next() {
    for (;;) {
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return SexprToken{};
      const std::uint8_t c = r.buffer_[r.pos_];
      switch (c) {
        case 0x00:
        case '\t':
        case '\r':
        case ' ':
          ++r.pos_;
          while (r.pos_ < r.fill_ && (r.buffer_[r.pos_] == ' ' || r.buffer_[r.pos_] == '\t')) {
            ++r.pos_;
          }
          continue;
        case '\n':
          ++r.pos_;
          ++r.line_;
          r.at_line_start_ = true;
          continue;
        case '(': {
          ++r.pos_;
          r.at_line_start_ = false;
          if (++r.depth_ > r.limits_.depth) {
            return std::unexpected(error_at(
                "lists are nested more than " + decimal(r.limits_.depth) + " deep", r.line_));
          }
          if (auto ok = count_item(); !ok) return std::unexpected(std::move(ok.error()));
          return SexprToken{SexprToken::Kind::Open, {}, r.line_};
        }
        case ')':
          ++r.pos_;
          r.at_line_start_ = false;
          if (r.depth_ == 0) {
            return std::unexpected(error_at("there is a `)` that closes no list", r.line_));
          }
          --r.depth_;
          return SexprToken{SexprToken::Kind::Close, {}, 0};
        case '"':
          return quoted_string();
        case '#':
          if (r.at_line_start_) {
            if (auto ok = skip_comment(); !ok) return std::unexpected(std::move(ok.error()));
            continue;
          }
          return bare_token();
        default:
          return bare_token();
      }
    }
  }
};

SexprReader::SexprReader(std::span<const std::uint8_t> source, SexprLimits limits,
                         std::size_t buffer_bytes)
    : source_(source), buffer_(std::max<std::size_t>(1, buffer_bytes), 0), limits_(limits) {}

SexprReader::SexprReader(std::string_view source, SexprLimits limits, std::size_t buffer_bytes)
    : SexprReader(std::span<const std::uint8_t>(
                      reinterpret_cast<const std::uint8_t*>(source.data()), source.size()),
                  limits, buffer_bytes) {}

KicadResult<SexprToken> read_sexpr(SexprReader& reader) {
  return SexprReaderAccess{reader}.next();
}

bool is_sexpr_number(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

namespace {

Sexpr::Kind atom_kind(SexprToken::Kind kind) {
  switch (kind) {
    case SexprToken::Kind::Symbol:
      return Sexpr::Kind::Symbol;
    case SexprToken::Kind::Number:
      return Sexpr::Kind::Number;
    default:
      return Sexpr::Kind::Str;
  }
}

Sexpr atom_of(const SexprToken& token) {
  switch (token.kind) {
    case SexprToken::Kind::Symbol:
      return Sexpr::symbol(std::string(token.text));
    case SexprToken::Kind::Number:
      return Sexpr::number(std::string(token.text));
    default:
      return Sexpr::string(std::string(token.text));
  }
}

bool is_atom(const SexprToken& token) {
  return token.kind == SexprToken::Kind::Symbol || token.kind == SexprToken::Kind::Number ||
         token.kind == SexprToken::Kind::Str;
}

}  // namespace

KicadResult<std::optional<Sexpr>> read_sexpr_value(SexprReader& reader) {
  auto first = read_sexpr(reader);
  if (!first) return std::unexpected(std::move(first.error()));
  return read_sexpr_value_after(reader, std::span<const SexprToken>(&*first, 1));
}

KicadResult<std::optional<Sexpr>> read_sexpr_value_after(SexprReader& reader,
                                                         std::span<const SexprToken> taken) {
  std::size_t next_taken = 0;
  const auto next_token = [&]() -> KicadResult<SexprToken> {
    if (next_taken < taken.size()) return taken[next_taken++];
    return read_sexpr(reader);
  };
  auto first = next_token();
  if (!first) return std::unexpected(std::move(first.error()));
  if (is_atom(*first)) return std::optional<Sexpr>(atom_of(*first));
  if (first->kind == SexprToken::Kind::Close) return std::optional<Sexpr>();
  if (first->kind == SexprToken::Kind::End) {
    if (reader.depth() == 0) return std::optional<Sexpr>();
    return std::unexpected(error_at(unclosed_lists(reader.depth()), reader.line()));
  }
  // Lists under construction stand on an explicit stack: nesting costs no
  // call stack, whatever the depth limit. Each level gathers its items in a
  // scratch vector that the reader keeps for later lists of that level, and a
  // closed list gets one allocation of its exact size instead of a growing one.
  auto& levels = SexprReaderAccess{reader}.levels();
  std::vector<std::uint32_t> lines(1, first->line);
  std::size_t top = 0;
  if (levels.empty()) levels.emplace_back();
  levels[0].clear();
  for (;;) {
    auto token = next_token();
    if (!token) return std::unexpected(std::move(token.error()));
    switch (token->kind) {
      case SexprToken::Kind::Open:
        if (++top == levels.size()) levels.emplace_back();
        levels[top].clear();
        if (top == lines.size()) lines.push_back(0);
        lines[top] = token->line;
        break;
      case SexprToken::Kind::Close: {
        std::vector<Sexpr>& items = levels[top];
        Sexpr done = Sexpr::empty_list(lines[top]);
        done.items.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        items.clear();
        if (top == 0) return std::optional<Sexpr>(std::move(done));
        --top;
        levels[top].push_back(std::move(done));
        break;
      }
      case SexprToken::Kind::End:
        return std::unexpected(error_at(unclosed_lists(reader.depth()), reader.line()));
      default:
        levels[top].emplace_back(atom_kind(token->kind), std::string(token->text),
                                 std::vector<Sexpr>{}, std::uint32_t{0});
        break;
    }
  }
}

KicadResult<void> finish_sexpr_stream(SexprReader& reader) {
  auto token = read_sexpr(reader);
  if (!token) return std::unexpected(std::move(token.error()));
  if (token->kind == SexprToken::Kind::End) return {};
  return std::unexpected(
      error_at("there is more after the end of the top-level list", reader.line()));
}

KicadResult<Sexpr> parse_sexpr(std::string_view text, SexprLimits limits) {
  SexprReader reader(text, limits);
  auto value = read_sexpr_value(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(KicadError{"the file is empty", std::nullopt});
  if ((*value)->is_atom())
    return std::unexpected(error_at("the file doesn't start with a list", 1));
  if (auto end = finish_sexpr_stream(reader); !end) return std::unexpected(std::move(end.error()));
  return std::move(**value);
}

KicadResult<std::string> open_sexpr_stream(SexprReader& reader) {
  auto first = read_sexpr(reader);
  if (!first) return std::unexpected(std::move(first.error()));
  if (first->kind == SexprToken::Kind::End) {
    return std::unexpected(KicadError{"the file is empty", std::nullopt});
  }
  if (first->kind != SexprToken::Kind::Open) {
    return std::unexpected(error_at("expected a list", reader.line()));
  }
  auto name = read_sexpr(reader);
  if (!name) return std::unexpected(std::move(name.error()));
  if (name->kind != SexprToken::Kind::Symbol) {
    return std::unexpected(error_at("expected a list name after `(`", reader.line()));
  }
  return std::string(name->text);
}

}  // namespace kv_kicad
