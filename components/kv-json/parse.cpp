#include "kv-json/parse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kv-json/short_text.hpp"
#include "kv-json/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KV_JSON_WIDE_SCAN 1
#endif

namespace kv_json {

namespace {

constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr std::string_view BYTE_ORDER_MARK_BYTES = "\xEF\xBB\xBF";
constexpr const char* BYTE_ORDER_MARK =
    "a UTF-8 byte-order mark is not allowed before the JSON text";
constexpr const char* EXPECTED_COLON = "expected `:`";
constexpr const char* EXPECTED_LIST_COMMA = "expected `,` or `]`";
constexpr const char* EXPECTED_OBJECT_COMMA = "expected `,` or `}`";
constexpr const char* KEY_MUST_BE_STRING = "key must be a string";
constexpr const char* TRAILING_COMMA = "trailing comma";
constexpr const char* TRAILING_CHARACTERS = "trailing characters";
constexpr const char* RECURSION_LIMIT = "recursion limit exceeded";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* NUMBER_OUT_OF_RANGE = "number out of range";
constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* INVALID_CODE_POINT = "invalid unicode code point";
constexpr const char* LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr const char* END_OF_HEX_ESCAPE = "unexpected end of hex escape";
constexpr const char* CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Bytes that end the fast scan of a string: the quote, the backslash, control
// bytes and every non-ASCII byte (checked as UTF-8).
constexpr std::array<bool, 256> STRING_STOP = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// The well-formed UTF-8 sequences as an automaton over bytes: state 0 between
// characters, 1 to 7 inside one (what the next byte may be), 8 refused for good.
// utf8_sequence() states the same rules a sequence at a time; the automaton needs no
// branch per byte, so runs of text in other scripts go through it at an even pace.
constexpr int UTF8_REFUSED = 8;
constexpr std::array<std::uint8_t, 9 * 256> UTF8_STEP = [] {
  std::array<std::uint8_t, 9 * 256> t{};
  for (auto& x : t) x = UTF8_REFUSED;
  const auto set = [&](int state, int lo, int hi, int next) {
    for (int b = lo; b <= hi; ++b)
      t[static_cast<std::size_t>(state * 256 + b)] = static_cast<std::uint8_t>(next);
  };
  set(0, 0x00, 0x7F, 0);
  set(0, 0xC2, 0xDF, 1);
  set(0, 0xE0, 0xE0, 3);
  set(0, 0xE1, 0xEC, 2);
  set(0, 0xED, 0xED, 4);
  set(0, 0xEE, 0xEF, 2);
  set(0, 0xF0, 0xF0, 5);
  set(0, 0xF1, 0xF3, 6);
  set(0, 0xF4, 0xF4, 7);
  set(1, 0x80, 0xBF, 0);  // one continuation byte left
  set(2, 0x80, 0xBF, 1);  // two left
  set(3, 0xA0, 0xBF, 1);  // after E0: no overlong form
  set(4, 0x80, 0x9F, 1);  // after ED: no surrogate
  set(5, 0x90, 0xBF, 2);  // after F0: no overlong form, then two left
  set(6, 0x80, 0xBF, 2);  // after F1 to F3: two left
  set(7, 0x80, 0x8F, 2);  // after F4: nothing past U+10FFFF
  return t;
}();

#if KV_JSON_WIDE_SCAN
// Strings in other scripts, 32 bytes a step on processors with AVX2 (chosen when the
// program starts; the automaton above serves the others). Each byte is judged with
// the three before it by three table lookups on their halves, the way Keiser and
// Lemire check UTF-8: every ill-formed sequence (a stray or missing continuation,
// an overlong form, a surrogate, a code point past U+10FFFF, a lead byte F5 to FF)
// leaves a flag on the byte where it shows, and a sequence cut short by an ASCII
// byte shows on that byte. So the bytes up to and including the first quote,
// backslash or control byte carry no flag exactly when the text before that byte is
// whole, well-formed characters.
namespace wide {

constexpr std::uint8_t TOO_SHORT = 1 << 0;  // a lead byte not followed by a continuation
constexpr std::uint8_t TOO_LONG = 1 << 1;   // a continuation after an ASCII byte
constexpr std::uint8_t OVERLONG_3 = 1 << 2;
constexpr std::uint8_t TOO_LARGE = 1 << 3;
constexpr std::uint8_t SURROGATE = 1 << 4;
constexpr std::uint8_t OVERLONG_2 = 1 << 5;
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr std::uint8_t OVERLONG_4 = 1 << 6;
constexpr std::uint8_t TWO_CONTS = 1 << 7;  // a continuation after a continuation
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

// By the high half of the earlier byte.
constexpr std::uint8_t FIRST_HIGH[16] = {TOO_LONG,
                                         TOO_LONG,
                                         TOO_LONG,
                                         TOO_LONG,
                                         TOO_LONG,
                                         TOO_LONG,
                                         TOO_LONG,
                                         TOO_LONG,
                                         TWO_CONTS,
                                         TWO_CONTS,
                                         TWO_CONTS,
                                         TWO_CONTS,
                                         TOO_SHORT | OVERLONG_2,
                                         TOO_SHORT,
                                         TOO_SHORT | OVERLONG_3 | SURROGATE,
                                         TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};
// By the low half of the earlier byte.
constexpr std::uint8_t FIRST_LOW[16] = {CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
                                        CARRY | OVERLONG_2,
                                        CARRY,
                                        CARRY,
                                        CARRY | TOO_LARGE,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000,
                                        CARRY | TOO_LARGE | TOO_LARGE_1000};
// By the high half of the byte itself.
constexpr std::uint8_t SECOND_HIGH[16] = {
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT};

// From p (a character boundary at least three bytes into the text, with 32 bytes
// ahead) to the first quote, backslash or control byte: where it is, or null when
// the bytes before it are not well-formed UTF-8. Where fewer than 32 bytes are left
// before the end, it answers where the byte-wise scan is to go on: at the lead byte
// of a character the last step may have cut, else after that step.
[[gnu::target("avx2")]] [[gnu::noinline]] const char* scan_string(const char* p,
                                                                  const char* const end) noexcept {
  const char* const start = p;
  const __m256i first_high =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(FIRST_HIGH)));
  const __m256i first_low =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(FIRST_LOW)));
  const __m256i second_high =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(SECOND_HIGH)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i slash = _mm256_set1_epi8('\\');
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i third_lead = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m256i fourth_lead = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
  const __m256i high_bit = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i zero = _mm256_setzero_si256();
  while (end - p >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i before3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3));
    const __m256i controls = _mm256_cmpeq_epi8(_mm256_min_epu8(in, last_control), in);
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(in, quote), _mm256_cmpeq_epi8(in, slash)), controls);
    const auto stop_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
    std::uint32_t flag_mask = 0;
    if (_mm256_movemask_epi8(_mm256_or_si256(in, before3)) != 0) {
      const __m256i before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
      const __m256i before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
      const __m256i special = _mm256_and_si256(
          _mm256_and_si256(_mm256_shuffle_epi8(
                               first_high, _mm256_and_si256(_mm256_srli_epi16(before1, 4), nibble)),
                           _mm256_shuffle_epi8(first_low, _mm256_and_si256(before1, nibble))),
          _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
      // The third and fourth bytes of longer sequences must be continuations, which
      // the pair tables flag as TWO_CONTS: that flag then cancels.
      const __m256i must_continue =
          _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(before2, third_lead),
                                           _mm256_subs_epu8(before3, fourth_lead)),
                           high_bit);
      const __m256i flags = _mm256_xor_si256(special, must_continue);
      flag_mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(flags, zero)));
    }
    if (stop_mask != 0) {
      const int at = __builtin_ctz(stop_mask);
      const std::uint32_t upto = at == 31 ? ~std::uint32_t{0} : (std::uint32_t{2} << at) - 1;
      if ((flag_mask & upto) != 0) return nullptr;
      return p + at;
    }
    if (flag_mask != 0) return nullptr;
    p += 32;
  }
  // The last block may end inside a character, which only the bytes after it would
  // show cut short: the byte-wise scan goes on from that character's lead byte.
  if (p > start) {
    const char* lead = p - 1;
    while (lead > start && (static_cast<unsigned char>(*lead) & 0xC0) == 0x80) --lead;
    if (static_cast<unsigned char>(*lead) >= 0xC0) return lead;
  }
  return p;
}

const bool AVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace wide
#endif

inline bool is_ws(char c) noexcept {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
inline bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Decimal fractions w / 10^k (w below 2^64, k from 1 to 19: the numbers of
// documents) as doubles by one multiplication instead of a division. For each k,
// C is 2^B / 5^k rounded up to 128 bits (B chosen so that C lies in [2^127, 2^128));
// then P = w' * C, for w' = w shifted to use all 64 bits, exceeds the exact
// V = w' * 2^B / 5^k by less than w' < 2^64, and w / 10^k is V * 2^-(B + shift + k).
// P is at least 2^190, so its top word holds the 53 bits of the result and at least
// nine bits below them. When P has a set bit among those nine or in the word below,
// V has the same bits from the rounding bit up and some set bit after it: the top
// word with its lowest bit set rounds as V does, and converting it to a double does
// that rounding. Otherwise (an exact quotient, which may lie halfway between two
// doubles, and a chance of about 2^-73 for the others) the caller decides another way.
struct DecimalScale {
  std::uint64_t high;  // C, its upper and lower 64 bits
  std::uint64_t low;
  // The exponent field of 2^(129 - B - k): the top word taken as a signed number
  // (halved) times it is w / 10^k, for w already using all 64 bits.
  int field;
};

constexpr std::array<DecimalScale, 20> DECIMAL_SCALES = [] {
  using u128 = unsigned __int128;
  std::array<DecimalScale, 20> t{};
  std::uint64_t five = 1;
  for (int k = 0; k < 20; ++k) {
    int z = 0;  // the least z with 2^z >= 5^k
    while ((std::uint64_t{1} << z) < five) ++z;
    const int b = z + 127;
    // floor(2^b / 5^k) by long division, a bit at a time; the quotient is below 2^128.
    u128 q = 0;
    std::uint64_t rest = 0;
    for (int bit = b; bit >= 0; --bit) {
      rest = rest * 2 + (bit == b ? 1 : 0);
      q = q * 2;
      if (rest >= five) {
        rest -= five;
        q += 1;
      }
    }
    q += 1;
    t[static_cast<std::size_t>(k)] = {static_cast<std::uint64_t>(q >> 64),
                                      static_cast<std::uint64_t>(q), 129 - b - k + 1023};
    five *= 5;
  }
  return t;
}();

// The bits of the double nearest w / 10^k (1 <= k <= 19), or false when the product
// above leaves the rounding open (always so for w == 0, whose product is zero).
[[gnu::always_inline]] inline bool decimal_bits(std::uint64_t w, std::size_t k,
                                                std::uint64_t& bits) noexcept {
  using u128 = unsigned __int128;
  const DecimalScale& scale = DECIMAL_SCALES[k];
  const int shift = std::countl_zero(w) & 63;
  const std::uint64_t m = w << shift;
  const u128 by_high = static_cast<u128>(m) * scale.high;
  const u128 by_low = static_cast<u128>(m) * scale.low;
  // The upper two words of the 192-bit product (its lowest word cannot carry up).
  const u128 middle = static_cast<u128>(static_cast<std::uint64_t>(by_high)) + (by_low >> 64);
  const auto word1 = static_cast<std::uint64_t>(middle);
  const auto word2 =
      static_cast<std::uint64_t>(by_high >> 64) + static_cast<std::uint64_t>(middle >> 64);
  if (((word2 & 0x1FF) | word1) == 0) return false;
  // Halved, so that it converts as a signed number; the lowest bit stands for all
  // the set bits below it.
  const auto rounded = static_cast<double>(static_cast<std::int64_t>((word2 >> 1) | 1));
  const std::uint64_t factor_bits = static_cast<std::uint64_t>(scale.field - shift) << 52;
  double factor;
  std::memcpy(&factor, &factor_bits, sizeof factor);
  const double x = rounded * factor;  // a power of two: exact
  std::memcpy(&bits, &x, sizeof bits);
  return true;
}

}  // namespace

std::string SyntaxError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

double Number::as_f64() const noexcept {
  switch (kind) {
    case Kind::U64:
      return static_cast<double>(u64);
    case Kind::I64:
      return static_cast<double>(i64);
    default:
      return f64;
  }
}

Value Number::to_value() const noexcept {
  switch (kind) {
    case Kind::U64:
      return Value(u64);
    case Kind::I64:
      return Value(i64);
    default:
      return Value(f64);
  }
}

// ---------------------------------------------------------------------------
// Positions and errors

TextPosition Reader::position_at(std::size_t end) const noexcept {
  if (end > text_.size()) end = text_.size();
  const char* base = text_.data();
  std::size_t start_of_line = 0;
  for (std::size_t i = end; i > 0; --i) {
    if (base[i - 1] == '\n') {
      start_of_line = i;
      break;
    }
  }
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < start_of_line; ++i) line += base[i] == '\n';
  return TextPosition{line, end - start_of_line};
}

TextPosition Reader::peek_position() const noexcept {
  return position_at(pos_ < text_.size() ? pos_ + 1 : text_.size());
}

SyntaxError Reader::error_here(std::string message) const {
  const TextPosition at = position();
  return SyntaxError{std::move(message), at.line, at.column};
}

SyntaxError Reader::error_at_peek(std::string message) const {
  const TextPosition at = peek_position();
  return SyntaxError{std::move(message), at.line, at.column};
}

SyntaxError Reader::fail(const char* message) const {
  return error_here(message);
}
SyntaxError Reader::peek_fail(const char* message) const {
  // Editors on some systems put a byte-order mark before UTF-8 text; to JSON it is
  // neither white space nor a value, and "expected value" would not say why.
  if (message == EXPECTED_VALUE && pos_ == 0 && text_.starts_with(BYTE_ORDER_MARK_BYTES)) {
    return error_at_peek(BYTE_ORDER_MARK);
  }
  return error_at_peek(message);
}

// ---------------------------------------------------------------------------
// Scanning

inline bool Reader::skip_ws() noexcept {
  const std::size_t n = text_.size();
  while (pos_ < n && is_ws(text_[pos_])) ++pos_;
  return pos_ < n;
}

ParseResult<void> Reader::take_colon() {
  pending_colon_ = false;
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_OBJECT));
  if (text_[pos_] != ':') return std::unexpected(peek_fail(EXPECTED_COLON));
  ++pos_;
  return {};
}

ParseResult<void> Reader::enter(std::size_t at) {
  (void)at;
  --budget_;
  if (budget_ <= 0) return std::unexpected(peek_fail(RECURSION_LIMIT));
  ++pos_;
  first_[NESTING_BUDGET - budget_] = true;
  return {};
}

ParseResult<void> Reader::ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return std::unexpected(fail(EOF_VALUE));
    if (text_[pos_++] != expected) return std::unexpected(fail(EXPECTED_IDENT));
  }
  return {};
}

ParseResult<std::uint16_t> Reader::hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return std::unexpected(fail(EOF_STRING));
  }
  unsigned n = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(text_[pos_++]);
    if (v < 0) return std::unexpected(fail(INVALID_ESCAPE));
    n = n * 16 + static_cast<unsigned>(v);
  }
  return static_cast<std::uint16_t>(n);
}

// After the backslash of an escape.
ParseResult<void> Reader::escape(std::string& scratch) {
  if (pos_ >= text_.size()) return std::unexpected(fail(EOF_STRING));
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      scratch.push_back('"');
      return {};
    case '\\':
      scratch.push_back('\\');
      return {};
    case '/':
      scratch.push_back('/');
      return {};
    case 'b':
      scratch.push_back('\b');
      return {};
    case 'f':
      scratch.push_back('\f');
      return {};
    case 'n':
      scratch.push_back('\n');
      return {};
    case 'r':
      scratch.push_back('\r');
      return {};
    case 't':
      scratch.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(fail(INVALID_ESCAPE));
  }
  auto n = hex4();
  if (!n) return std::unexpected(n.error());
  if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(fail(LONE_SURROGATE));
  if (*n < 0xD800 || *n > 0xDBFF) {
    push_utf8(scratch, *n);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return std::unexpected(fail(EOF_STRING));
    if (text_[pos_++] != expected) return std::unexpected(fail(END_OF_HEX_ESCAPE));
  }
  auto n2 = hex4();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(fail(LONE_SURROGATE));
  push_utf8(scratch, ((static_cast<std::uint32_t>(*n - 0xD800) << 10) |
                      static_cast<std::uint32_t>(*n2 - 0xDC00)) +
                         0x10000);
  return {};
}

// After the opening quote.
ParseResult<std::string_view> Reader::string_body(std::string& scratch) {
  const char* const base = text_.data();
  const std::size_t n = text_.size();
  std::size_t start = pos_;
  bool decoded = false;
  for (;;) {
    std::size_t p = pos_;
    while (p + 4 <= n) {
      if (STRING_STOP[static_cast<unsigned char>(base[p])]) goto stop;
      if (STRING_STOP[static_cast<unsigned char>(base[p + 1])]) {
        p += 1;
        goto stop;
      }
      if (STRING_STOP[static_cast<unsigned char>(base[p + 2])]) {
        p += 2;
        goto stop;
      }
      if (STRING_STOP[static_cast<unsigned char>(base[p + 3])]) {
        p += 3;
        goto stop;
      }
      p += 4;
    }
    while (p < n && !STRING_STOP[static_cast<unsigned char>(base[p])]) ++p;
  stop:
    pos_ = p;
    if (pos_ >= n) return std::unexpected(fail(EOF_STRING));
    const auto c = static_cast<unsigned char>(base[pos_]);
    if (c == '"') {
      if (!decoded) {
        std::string_view out(base + start, pos_ - start);
        ++pos_;
        return out;
      }
      scratch.append(base + start, pos_ - start);
      ++pos_;
      return std::string_view(scratch);
    }
    if (c == '\\') {
      if (!decoded) {
        scratch.clear();
        decoded = true;
      }
      scratch.append(base + start, pos_ - start);
      ++pos_;
      if (auto e = escape(scratch); !e) return std::unexpected(e.error());
      start = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(fail(CONTROL_CHARACTER));
    }
    const int len = utf8_sequence(reinterpret_cast<const unsigned char*>(base + pos_),
                                  reinterpret_cast<const unsigned char*>(base + n));
    if (len < 0) {
      pos_ = n;
      return std::unexpected(fail(EOF_STRING));
    }
    if (len == 0) {
      ++pos_;
      return std::unexpected(fail(INVALID_CODE_POINT));
    }
    pos_ += static_cast<std::size_t>(len);
  }
}

// At the first character of a number ('-' or a digit).
ParseResult<Number> Reader::number() {
  const char* const base = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  Number out;
  bool negative = false;
  if (base[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return std::unexpected(fail(EOF_VALUE));
  const char first = base[pos_++];
  std::uint64_t significand = 0;
  bool too_long = false;  // past the u64 range
  std::int64_t int_digits = 0;
  if (first == '0') {
    if (pos_ < n && is_digit(base[pos_])) return std::unexpected(peek_fail(INVALID_NUMBER));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    int_digits = 1;
    while (pos_ < n && is_digit(base[pos_])) {
      const auto d = static_cast<std::uint64_t>(base[pos_] - '0');
      if (!too_long) {
        if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          too_long = true;
        } else {
          significand = significand * 10 + d;
        }
      }
      ++int_digits;
      ++pos_;
    }
  } else {
    return std::unexpected(fail(INVALID_NUMBER));
  }

  bool is_float = too_long;
  std::int64_t leading_fraction_zeros = 0;  // for telling underflow from overflow
  // Digits of integer and fraction together, while below 2^53.
  constexpr std::uint64_t EXACT_LIMIT = std::uint64_t{1} << 53;
  bool exact_digits = !too_long && significand <= EXACT_LIMIT;
  std::int64_t fraction_digits = 0;
  if (pos_ < n && base[pos_] == '.') {
    ++pos_;
    if (pos_ >= n) return std::unexpected(peek_fail(EOF_VALUE));
    if (!is_digit(base[pos_])) return std::unexpected(peek_fail(INVALID_NUMBER));
    bool seen_nonzero = false;
    while (pos_ < n && is_digit(base[pos_])) {
      if (!seen_nonzero) {
        if (base[pos_] == '0') {
          ++leading_fraction_zeros;
        } else {
          seen_nonzero = true;
        }
      }
      // The fraction's digits join the integer's while they fit the exact
      // range of a double (see below).
      if (exact_digits) {
        const auto d = static_cast<std::uint64_t>(base[pos_] - '0');
        if (significand > (EXACT_LIMIT - d) / 10) {
          exact_digits = false;
        } else {
          significand = significand * 10 + d;
          ++fraction_digits;
        }
      }
      ++pos_;
    }
    is_float = true;
  }
  std::int64_t exponent = 0;
  if (pos_ < n && (base[pos_] == 'e' || base[pos_] == 'E')) {
    ++pos_;
    bool negative_exp = false;
    if (pos_ < n && (base[pos_] == '+' || base[pos_] == '-')) negative_exp = base[pos_++] == '-';
    if (pos_ >= n) return std::unexpected(fail(EOF_VALUE));
    if (!is_digit(base[pos_++])) return std::unexpected(fail(INVALID_NUMBER));
    exponent = base[pos_ - 1] - '0';
    while (pos_ < n && is_digit(base[pos_])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (base[pos_] - '0');
      ++pos_;
    }
    if (negative_exp) exponent = -exponent;
    is_float = true;
  }

  if (!is_float) {
    if (!negative) {
      out.kind = Kind::U64;
      out.u64 = significand;
      return out;
    }
    if (significand == 0) {
      out.kind = Kind::F64;
      out.f64 = -0.0;
      return out;
    }
    if (significand <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::I64;
      out.i64 = static_cast<std::int64_t>(0 - significand);
      return out;
    }
  }

  // A significand below 2^53 and a power of ten up to 10^22 are both exact
  // doubles, so one multiplication or division, rounded by IEEE rules, gives
  // the correctly rounded value, the same one from_chars finds the long way.
  const std::int64_t scale = exponent - fraction_digits;
  if (exact_digits && scale >= -22 && scale <= 22) {
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digits = static_cast<double>(significand);
    const double magnitude = scale < 0 ? digits / POW10[-scale] : digits * POW10[scale];
    out.kind = Kind::F64;
    out.f64 = negative ? -magnitude : magnitude;
    return out;
  }

  double value = 0.0;
  const auto res = std::from_chars(base + start, base + pos_, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the leading digit decides: far above one is an
    // overflow, far below an underflow (read as zero, keeping the sign).
    const std::int64_t magnitude =
        (int_digits > 0 ? int_digits : -leading_fraction_zeros) + exponent;
    if (magnitude > 0) return std::unexpected(fail(NUMBER_OUT_OF_RANGE));
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != base + pos_) {
    return std::unexpected(fail(INVALID_NUMBER));  // unreachable: the syntax was checked
  }
  out.kind = Kind::F64;
  out.f64 = value;
  return out;
}

// ---------------------------------------------------------------------------
// Pull interface

ParseResult<Next> Reader::peek() {
  if (pending_colon_) {
    if (auto e = take_colon(); !e) return std::unexpected(e.error());
  }
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_VALUE));
  switch (text_[pos_]) {
    case 'n':
      return Next::Null;
    case 't':
    case 'f':
      return Next::Bool;
    case '"':
      return Next::String;
    case '[':
      return Next::Array;
    case '{':
      return Next::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Next::Number;
    default:
      return std::unexpected(peek_fail(EXPECTED_VALUE));
  }
}

#define KV_EXPECT_NEXT(kind)                                                 \
  do {                                                                       \
    auto next_ = peek();                                                     \
    if (!next_) return std::unexpected(next_.error());                       \
    if (*next_ != (kind)) return std::unexpected(peek_fail(EXPECTED_VALUE)); \
  } while (false)

ParseResult<void> Reader::read_null() {
  KV_EXPECT_NEXT(Next::Null);
  ++pos_;
  return ident("ull");
}

ParseResult<bool> Reader::read_bool() {
  KV_EXPECT_NEXT(Next::Bool);
  const bool b = text_[pos_++] == 't';
  if (auto e = ident(b ? "rue" : "alse"); !e) return std::unexpected(e.error());
  return b;
}

ParseResult<Number> Reader::read_number() {
  KV_EXPECT_NEXT(Next::Number);
  return number();
}

ParseResult<std::string_view> Reader::read_string(std::string& scratch) {
  KV_EXPECT_NEXT(Next::String);
  ++pos_;
  return string_body(scratch);
}

ParseResult<void> Reader::begin_array() {
  KV_EXPECT_NEXT(Next::Array);
  return enter(pos_);
}

ParseResult<bool> Reader::next_element() {
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_LIST));
  const char c = text_[pos_];
  if (c == ']') return false;
  bool& first = first_[NESTING_BUDGET - budget_];
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_fail(EXPECTED_LIST_COMMA));
  ++pos_;
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_VALUE));
  if (text_[pos_] == ']') return std::unexpected(peek_fail(TRAILING_COMMA));
  return true;
}

ParseResult<void> Reader::end_array() {
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_LIST));
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    ++budget_;
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (skip_ws() && text_[pos_] == ']') return std::unexpected(peek_fail(TRAILING_COMMA));
  }
  return std::unexpected(peek_fail(TRAILING_CHARACTERS));
}

ParseResult<void> Reader::begin_object() {
  KV_EXPECT_NEXT(Next::Object);
  return enter(pos_);
}

ParseResult<std::optional<std::string_view>> Reader::next_key(std::string& scratch) {
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_OBJECT));
  char c = text_[pos_];
  if (c == '}') return std::optional<std::string_view>();
  bool& first = first_[NESTING_BUDGET - budget_];
  if (first) {
    first = false;
  } else if (c == ',') {
    ++pos_;
    if (!skip_ws()) return std::unexpected(peek_fail(EOF_VALUE));
    c = text_[pos_];
  } else {
    return std::unexpected(peek_fail(EXPECTED_OBJECT_COMMA));
  }
  if (c == '"') {
    ++pos_;
    auto key = string_body(scratch);
    if (!key) return std::unexpected(key.error());
    pending_colon_ = true;
    return std::optional<std::string_view>(*key);
  }
  if (c == '}') return std::unexpected(peek_fail(TRAILING_COMMA));
  return std::unexpected(peek_fail(KEY_MUST_BE_STRING));
}

ParseResult<void> Reader::end_object() {
  pending_colon_ = false;
  if (!skip_ws()) return std::unexpected(peek_fail(EOF_OBJECT));
  const char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    ++budget_;
    return {};
  }
  if (c == ',') return std::unexpected(peek_fail(TRAILING_COMMA));
  return std::unexpected(peek_fail(TRAILING_CHARACTERS));
}

ParseResult<void> Reader::finish() {
  if (skip_ws()) return std::unexpected(peek_fail(TRAILING_CHARACTERS));
  return {};
}

// ---------------------------------------------------------------------------
// Whole values. One recursive descent serves read_value, skip_value and
// parse_json_value; its depth is bounded by the nesting budget.

// Slots handed to the parser hold null, which owns nothing: a value can be
// constructed over it without the move-assignment's bookkeeping.
template <class... Args>
inline void emplace(Value* slot, Args&&... args) {
  slot->~Value();
  new (slot) Value(std::forward<Args>(args)...);
}

class ValueParser {
 public:
  explicit ValueParser(Reader& r) : r_(r) {}

  template <bool Build>
  ParseResult<void> value(Value* out) {
    Reader& r = r_;
    if (r.pending_colon_) {
      if (auto e = r.take_colon(); !e) return e;
    }
    if (!r.skip_ws()) return std::unexpected(r.peek_fail(EOF_VALUE));
    switch (r.text_[r.pos_]) {
      case 'n':
        ++r.pos_;
        if (auto e = r.ident("ull"); !e) return e;
        if constexpr (Build) emplace(out);
        return {};
      case 't':
        ++r.pos_;
        if (auto e = r.ident("rue"); !e) return e;
        if constexpr (Build) emplace(out, true);
        return {};
      case 'f':
        ++r.pos_;
        if (auto e = r.ident("alse"); !e) return e;
        if constexpr (Build) emplace(out, false);
        return {};
      case '"': {
        ++r.pos_;
        auto s = r.string_body(scratch_);
        if (!s) return std::unexpected(s.error());
        if constexpr (Build) emplace(out, *s);
        return {};
      }
      case '[':
        return array<Build>(out);
      case '{':
        return object<Build>(out);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        auto num = r.number();
        if (!num) return std::unexpected(num.error());
        if constexpr (Build) emplace(out, num->to_value());
        return {};
      }
      default:
        return std::unexpected(r.peek_fail(EXPECTED_VALUE));
    }
  }

 private:
  // Elements and members gather on a stack shared by all depths and move into
  // their container when it closes: each array and object is then allocated
  // once at its final size, children before parents, instead of growing by
  // doubling. The tree is smaller, and its blocks lie in the order a writer
  // walks them.
  template <bool Build>
  ParseResult<void> array(Value* out) {
    Reader& r = r_;
    if (auto e = r.enter(r.pos_); !e) return e;
    const std::size_t base = elements_.size();
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if constexpr (Build) {
        // Parsed into a local: nested containers push onto the same stack.
        Value item;
        if (auto e = value<Build>(&item); !e) return e;
        elements_.push_back(std::move(item));
      } else {
        if (auto e = value<Build>(nullptr); !e) return e;
      }
    }
    if constexpr (Build) {
      const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(base);
      emplace(out, Array(std::make_move_iterator(first), std::make_move_iterator(elements_.end())));
      elements_.erase(first, elements_.end());
    }
    return r.end_array();
  }

  template <bool Build>
  ParseResult<void> object(Value* out) {
    Reader& r = r_;
    if (auto e = r.enter(r.pos_); !e) return e;
    const std::size_t base = members_.size();
    for (;;) {
      auto key = r.next_key(scratch_);
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if constexpr (Build) {
        // The key may live in the scratch buffer that the value reuses: copy it first.
        std::string k(**key);
        Value v;
        if (auto e = value<Build>(&v); !e) return e;
        members_.push_back(Member{std::move(k), std::move(v)});
      } else {
        if (auto e = value<Build>(nullptr); !e) return e;
      }
    }
    if constexpr (Build) {
      // Insertion settles duplicate keys: first place, last value.
      Object o;
      o.reserve(members_.size() - base);
      for (std::size_t i = base; i < members_.size(); ++i) {
        o.insert(std::move(members_[i].key), std::move(members_[i].value));
      }
      members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
      emplace(out, std::move(o));
    }
    return r.end_object();
  }

  Reader& r_;
  std::string scratch_;
  std::vector<Value> elements_;
  std::vector<Member> members_;
};

ParseResult<void> Reader::skip_value() {
  ValueParser p(*this);
  return p.value<false>(nullptr);
}

ParseResult<Value> Reader::read_value() {
  ValueParser p(*this);
  Value v;
  if (auto e = p.value<true>(&v); !e) return std::unexpected(e.error());
  return v;
}

// ---------------------------------------------------------------------------
// Whole texts: a fast pass for valid documents.
//
// One pass over a plain pointer, with no error bookkeeping: each step answers where
// reading goes on, or null when anything is out of the ordinary (a syntax error,
// nesting near the limit). The text is then read again by the parser above, which
// gives the exact message and position; so valid texts make identical trees either
// way and invalid ones identical failures. Strings with escapes and numbers outside
// the short exact forms are handed to the Reader's own routines, so every string and
// number reads exactly as it does there.
// The lists each depth gathers its elements and members in, with the count the last
// container at that depth had. A list is reserved at that count; when a container
// fills at least half of it (documents repeat their shapes, or nearly), the list
// itself becomes the container, so nothing is moved, and the next container at that
// depth starts a list of its own. A container that leaves more than half of its list
// empty (a short one after a long one) is moved into a buffer of its size, and the
// list is let go so the next one is reserved at the new count. One set per thread is
// kept between texts; lists grown past a mebibyte are let go after the text, so one
// huge text leaves no large buffers behind.
struct FastFrames {
  static constexpr std::size_t KEEP_BYTES = std::size_t{1} << 20;
  struct Depth {
    std::vector<Value> elements;
    std::vector<Member> members;
    std::size_t element_guess = 2;
    std::size_t member_guess = 4;
  };
  std::vector<Depth> depths;

  template <class T>
  static void release(std::vector<T>& list) {
    if (list.capacity() * sizeof(T) > KEEP_BYTES) {
      std::vector<T>().swap(list);
    } else {
      list.clear();
    }
  }
  // Moves the finished container out of its list: the list itself when it is at
  // least half full, else a copy of the exact size (the list is then let go).
  template <class T>
  [[gnu::always_inline]] static std::vector<T> take(std::vector<T>& list) {
    std::vector<T> out;
    if (list.size() * 2 >= list.capacity()) {
      out.swap(list);
    } else {
      out.reserve(list.size());
      out.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
      std::vector<T>().swap(list);
    }
    return out;
  }
  void after_text() {
    for (auto& depth : depths) {
      release(depth.elements);
      release(depth.members);
    }
  }
};

class FastTreeParser {
 public:
  FastTreeParser(std::string_view text, FastFrames& frames)
      : r_(text), base_(text.data()), end_(text.data() + text.size()), frames_(frames) {
    frames_.depths.resize(static_cast<std::size_t>(DEPTH_LIMIT));
  }

  bool parse(Value& out) {
    const char* p = value(base_, &out, 0);
    if (p == nullptr) return false;
    p = skip_ws(p);
    return p == end_;
  }

 private:
  // Deeper nesting is left to the careful parser, which knows the exact limit.
  static constexpr int DEPTH_LIMIT = NESTING_BUDGET - 8;

  [[gnu::always_inline]] const char* skip_ws(const char* p) const noexcept {
    // Compact text has no blanks: one test settles the usual case.
    if (p<end_&& static_cast<unsigned char>(*p)> ' ') [[likely]]
      return p;
    while (p < end_ && is_ws(*p)) ++p;
    return p;
  }

  const char* value(const char* p, Value* out, int depth) { return element(p, out, depth); }

  // One value, read where it stands: scalars in line (most of a document's values,
  // which so cost no call), containers by a call.
  [[gnu::always_inline]] const char* element(const char* p, Value* out, int depth) {
    p = skip_ws(p);
    if (p >= end_) return nullptr;
    switch (*p) {
      case '"': {
        std::string_view text;
        p = string(p + 1, text);
        if (p != nullptr) {
          assign_text(set_string(out), text);
        }
        return p;
      }
      case '{':
        return object(p + 1, out, depth + 1);
      case '[':
        return array(p + 1, out, depth + 1);
      case 'n':
        if (end_ - p < 4 || std::memcmp(p, "null", 4) != 0) return nullptr;
        emplace(out);
        return p + 4;
      case 't':
        if (end_ - p < 4 || std::memcmp(p, "true", 4) != 0) return nullptr;
        emplace(out, true);
        return p + 4;
      case 'f':
        if (end_ - p < 5 || std::memcmp(p, "false", 5) != 0) return nullptr;
        emplace(out, false);
        return p + 5;
      default:
        return number(p, out);
    }
  }

  // After the opening quote: the bytes (a view into the text, or the scratch buffer
  // when escapes were decoded) and where reading goes on. Escapes are decoded by the
  // Reader's own routine, one at a time, so they read exactly as they do there.
  [[gnu::always_inline]] const char* string(const char* p, std::string_view& out) {
    const char* start = p;
    bool decoded = false;
    for (;;) {
      p = plain_run(p);
      if (p == nullptr || p >= end_) return nullptr;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        if (!decoded) {
          out = std::string_view(start, static_cast<std::size_t>(p - start));
        } else {
          scratch_.append(start, static_cast<std::size_t>(p - start));
          out = scratch_;
        }
        return p + 1;
      }
      if (c == '\\') {
        if (!decoded) {
          scratch_.clear();
          decoded = true;
        }
        scratch_.append(start, static_cast<std::size_t>(p - start));
        r_.pos_ = static_cast<std::size_t>(p + 1 - base_);
        if (!escape()) return nullptr;
        p = base_ + r_.pos_;
        start = p;
        continue;
      }
      if (c < 0x80) return nullptr;  // a control character
#if KV_JSON_WIDE_SCAN
      if (wide::AVX2 && end_ - p >= 32 && p - base_ >= 3) {
        p = wide::scan_string(p, end_);
        if (p == nullptr) return nullptr;
        continue;
      }
#endif
      p = utf8_run(p);
      if (p == nullptr) return nullptr;
    }
  }

  // A run of bytes beyond ASCII (texts in other scripts are mostly such runs), up to
  // the next ASCII byte or the end: where it ends when it is whole characters of
  // well-formed UTF-8, else null.
  [[gnu::always_inline]] const char* utf8_run(const char* p) const noexcept {
    const char* q = p;
#if defined(__SSE2__)
    while (end_ - q >= 16) {
      const auto ascii = static_cast<unsigned>(
          ~_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))) & 0xFFFF);
      if (ascii != 0) {
        q += __builtin_ctz(ascii);
        goto found;
      }
      q += 16;
    }
#endif
    while (q < end_ && static_cast<unsigned char>(*q) >= 0x80) ++q;
#if defined(__SSE2__)
  found:
#endif
    unsigned state = 0;
    for (; p < q; ++p) state = UTF8_STEP[state * 256 + static_cast<unsigned char>(*p)];
    return state == 0 ? q : nullptr;
  }

  // The first byte at or after p that ends the fast scan of a string: a quote, a
  // backslash, a control byte or a non-ASCII byte (or the end of the text). A string
  // longer than one step goes on in the wide scan where there is one, which also
  // takes well-formed text beyond ASCII: it may answer any byte that ends a string's
  // run, or null for ill-formed UTF-8.
  [[gnu::always_inline]] const char* plain_run(const char* p) const noexcept {
#if defined(__SSE2__)
    // Sixteen bytes at a time. Bytes below 0x20 and from 0x80 up are the ones whose
    // signed value is below 0x20; the quote and the backslash are compared for.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - p >= 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i stops =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                       _mm_cmplt_epi8(w, space));
      const int mask = _mm_movemask_epi8(stops);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
#if KV_JSON_WIDE_SCAN
      if (wide::AVX2 && end_ - p >= 32) {
        // Near the end of the text the wide scan may stop at any character.
        p = wide::scan_string(p, end_);
        if (p == nullptr || p >= end_ || STRING_STOP[static_cast<unsigned char>(*p)]) return p;
      }
#endif
    }
#endif
    // Eight bytes at a time: the lowest flagged byte is exact, whichever test flags it.
    constexpr std::uint64_t ONES = 0x0101010101010101u;
    constexpr std::uint64_t HIGH = 0x8080808080808080u;
    while (end_ - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t quote_bytes = w ^ (ONES * '"');
      const std::uint64_t slash_bytes = w ^ (ONES * '\\');
      const std::uint64_t flags =
          (w | ((w - ONES * 0x20) & ~w) | ((quote_bytes - ONES) & ~quote_bytes) |
           ((slash_bytes - ONES) & ~slash_bytes)) &
          HIGH;
      if (flags != 0) return p + __builtin_ctzll(flags) / 8;
      p += 8;
    }
    while (p < end_ && !STRING_STOP[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // A number of at most 19 digits without an exponent, the forms documents are made
  // of; anything else is read by the Reader itself. Results are the correctly rounded
  // doubles the Reader gives: exact arithmetic below 2^53, else one multiplication
  // where that settles the rounding. The sign is taken without a branch: in
  // coordinates it is as likely as not.
  [[gnu::always_inline]] const char* number(const char* p, Value* out) {
    const char* const start = p;
    const bool negative = *p == '-';
    p += negative;
    const char* const digits = p;
    if (p >= end_ || !is_digit(*p)) return nullptr;
    std::uint64_t significand = 0;
    if (*p == '0') {
      ++p;
      if (p < end_ && is_digit(*p)) return nullptr;
    } else {
      p = digit_run(p, significand);
    }
    const auto int_digits = p - digits;
    if (p < end_ && (*p == 'e' || *p == 'E')) return careful_number(start, out);
    if (p >= end_ || *p != '.') {
      if (int_digits > 19) return careful_number(start, out);
      if (!negative) {
        set_number(out, Kind::U64, significand);
      } else if (significand == 0) {
        set_f64(out, -0.0);
      } else if (significand <= (std::uint64_t{1} << 63)) {
        set_number(out, Kind::I64, 0 - significand);
      } else {
        return careful_number(start, out);
      }
      return p;
    }
    ++p;
    const char* const fraction = p;
    if (p >= end_ || !is_digit(*p)) return nullptr;
    p = digit_run(p, significand);
    const auto fraction_digits = static_cast<std::size_t>(p - fraction);
    if (int_digits + static_cast<std::ptrdiff_t>(fraction_digits) > 19 ||
        (p < end_ && (*p == 'e' || *p == 'E'))) {
      return careful_number(start, out);
    }
    std::uint64_t bits;
    if (significand <= (std::uint64_t{1} << 53)) {
      // A significand below 2^53 and a power of ten up to 10^19 are both exact
      // doubles: one division, rounded by IEEE rules, is correctly rounded.
      static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                         1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                         1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
      const double magnitude = static_cast<double>(significand) / POW10[fraction_digits];
      std::memcpy(&bits, &magnitude, sizeof bits);
    } else if (!decimal_bits(significand, fraction_digits, bits)) [[unlikely]] {
      return careful_number(start, out);
    }
    bits |= static_cast<std::uint64_t>(negative) << 63;
    out->kind_ = Kind::F64;
    std::memcpy(&out->f64_, &bits, sizeof bits);
    return p;
  }

  // Scalars written straight into a slot that holds null (fresh from its list, owning
  // nothing), without the constructors' checks: the fast number forms are finite, and
  // the i64 bits are those of a negative number.
  [[gnu::always_inline]] static void set_number(Value* out, Kind kind, std::uint64_t bits) {
    out->kind_ = kind;
    out->u64_ = bits;
  }
  [[gnu::always_inline]] static void set_f64(Value* out, double f) {
    out->kind_ = Kind::F64;
    out->f64_ = f;
  }
  [[gnu::always_inline]] static std::string& set_string(Value* out) {
    out->kind_ = Kind::String;
    return *new (&out->string_) std::string();
  }

  // Sets an empty string to the text. A short text (the most of a document's keys and
  // words) goes into the string's own buffer of 16 bytes in one fixed-size move when
  // it lies in the document with 16 bytes after its start, else in a few fixed-size
  // moves chosen by its length: no branch on the length in the usual case, whose
  // lengths vary from one value to the next.
  [[gnu::always_inline]] void assign_text(std::string& to, std::string_view text) const {
    const std::size_t n = text.size();
    if (n > 15) {  // past the string's own buffer: an allocation and a copy anyway
      to.assign(text);
      return;
    }
    const char* const src = text.data();
    if (src != scratch_.data() && end_ - src >= 16) [[likely]] {
      assign_short_whole(to, src, n);
      return;
    }
    assign_short(to, src, n);
  }

  // Takes the run of decimal digits at p into the significand, eight bytes at a time
  // without a branch per digit. Past 19 digits the significand wraps; callers count
  // the digits and leave such runs to the Reader.
  [[gnu::always_inline]] const char* digit_run(const char* p, std::uint64_t& significand) const {
    if constexpr (std::endian::native == std::endian::little) {
      static constexpr std::uint64_t POW10_U64[] = {1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000};
      while (end_ - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // Per byte 0x33 for a digit; the first other byte ends the run (a carry from
        // a byte past it never reaches a byte before it).
        const std::uint64_t classes =
            (w & 0xF0F0F0F0F0F0F0F0u) | (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4);
        const std::uint64_t other = classes ^ 0x3333333333333333u;
        const std::uint64_t marks =
            (other | ((other & 0x7F7F7F7F7F7F7F7Fu) + 0x7F7F7F7F7F7F7F7Fu)) & 0x8080808080808080u;
        if (marks == 0) {
          significand = significand * 100000000 + eight_digit_value(w);
          p += 8;
          continue;
        }
        const int k = __builtin_ctzll(marks) / 8;
        if (k > 0) {
          // The k digits moved to the end of the word, zeros before them.
          const std::uint64_t moved = (w - 0x3030303030303030u) << (64 - 8 * k);
          significand = significand * POW10_U64[k] + digit_bytes_value(moved);
        }
        return p + k;
      }
    }
    unsigned d;
    while (p < end_ && (d = static_cast<unsigned char>(*p) - '0') <= 9) {
      significand = significand * 10 + d;
      ++p;
    }
    return p;
  }

  // The value of eight digit characters (read little-endian), the first the highest.
  [[gnu::always_inline]] static std::uint64_t eight_digit_value(std::uint64_t v) noexcept {
    return digit_bytes_value(v - 0x3030303030303030u);
  }
  // The value of eight bytes holding digit values 0 to 9, the first byte the highest.
  [[gnu::always_inline]] static std::uint64_t digit_bytes_value(std::uint64_t v) noexcept {
    v = (v * 10) + (v >> 8);  // pairs of digits
    return (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
            (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
           32;
  }

  // The rare paths stay out of line: the two readers below are flattened, and
  // everything else they call is made part of them.
  [[gnu::noinline]] bool escape() {
    return r_.escape(scratch_).has_value();
  }

  [[gnu::noinline]] const char* careful_number(const char* start, Value* out) {
    r_.pos_ = static_cast<std::size_t>(start - base_);
    auto n = r_.number();
    if (!n) return nullptr;
    emplace(out, n->to_value());
    return base_ + r_.pos_;
  }

  // After '['. Each depth gathers its elements in a list of its own (deeper values use
  // deeper lists, so an element's place stays put while it is parsed in it).
  // Flattened: the library's own vector and string steps they take for every
  // container and key are made part of them. Not inlined into each other, so the
  // code stays one copy of each.
  [[gnu::flatten, gnu::noinline]] const char* array(const char* p, Value* out, int depth) {
    if (depth >= DEPTH_LIMIT) return nullptr;
    p = skip_ws(p);
    if (p >= end_) return nullptr;
    if (*p == ']') {
      emplace(out, Array());
      out->height_ = 1;
      return p + 1;
    }
    FastFrames::Depth& frame = frames_.depths[static_cast<std::size_t>(depth)];
    std::vector<Value>& items = frame.elements;
    if (items.capacity() == 0) items.reserve(frame.element_guess);
    std::uint8_t height = 0;  // of the highest element so far
    for (;;) {
      Value* item = &items.emplace_back();
      p = element(p, item, depth);
      if (p == nullptr) return nullptr;
      height = std::max(height, item->height_);
      p = skip_ws(p);
      if (p >= end_) return nullptr;
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p != ']') return nullptr;
      break;
    }
    frame.element_guess = items.size();
    emplace(out, FastFrames::take(items));
    out->height_ = static_cast<std::uint8_t>(height + 1);
    return p + 1;
  }

  // After '{'. Members are made in place in the depth's list, each key once.
  [[gnu::flatten, gnu::noinline]] const char* object(const char* p, Value* out, int depth) {
    if (depth >= DEPTH_LIMIT) return nullptr;
    p = skip_ws(p);
    if (p >= end_) return nullptr;
    if (*p == '}') {
      emplace(out, Object());
      out->height_ = 1;
      return p + 1;
    }
    FastFrames::Depth& frame = frames_.depths[static_cast<std::size_t>(depth)];
    std::vector<Member>& members = frame.members;
    if (members.capacity() == 0) members.reserve(frame.member_guess);
    std::uint8_t height = 0;  // of the highest value so far
    for (;;) {
      if (*p != '"') return nullptr;
      std::string_view key;
      p = string(p + 1, key);
      if (p == nullptr) return nullptr;
      // Made before the value is read: an escaped key sits in the scratch buffer,
      // which the value reuses.
      Member& member = members.emplace_back();
      assign_text(member.key, key);
      p = skip_ws(p);
      if (p >= end_ || *p != ':') return nullptr;
      p = element(p + 1, &member.value, depth);
      if (p == nullptr) return nullptr;
      height = std::max(height, member.value.height_);
      p = skip_ws(p);
      if (p >= end_) return nullptr;
      if (*p == ',') {
        p = skip_ws(p + 1);
        if (p >= end_) return nullptr;
        continue;
      }
      if (*p != '}') return nullptr;
      break;
    }
    const std::size_t count = members.size();
    frame.member_guess = count;
    if (count <= DISTINCT_CHECK && distinct(members.data(), count)) {
      // Made in place in the null slot, without moving the object through temporaries;
      // so few members need no index.
      static_assert(DISTINCT_CHECK <= 8);
      out->kind_ = Kind::Object;
      Object* object = new (&out->object_) Object();
      object->members_ = FastFrames::take(members);
    } else {
      merged_object(out, members);
      // Only the values kept count.
      height = 0;
      for (const Member& member : out->object_.members_) {
        height = std::max(height, member.value.height_);
      }
    }
    out->height_ = static_cast<std::uint8_t>(height + 1);
    return p + 1;
  }

  // Insertion settles repeated keys: first place, last value.
  [[gnu::noinline]] static void merged_object(Value* out, std::vector<Member>& members) {
    Object o;
    o.reserve(members.size());
    for (Member& member : members) o.insert(std::move(member.key), std::move(member.value));
    emplace(out, std::move(o));
    members.clear();
  }

  // Up to this many members, keys are compared pairwise; larger objects go through
  // the object's own insertion, which indexes them.
  static constexpr std::size_t DISTINCT_CHECK = 8;
  static bool distinct(const Member* m, std::size_t n) noexcept {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (m[i].key == m[j].key) return false;
      }
    }
    return true;
  }

  Reader r_;
  const char* const base_;
  const char* const end_;
  std::string scratch_;
  FastFrames& frames_;
};

ParseResult<Value> parse_json_value(std::string_view text) {
  {
    thread_local FastFrames frames;
    FastTreeParser fast(text, frames);
    Value v;
    const bool read = fast.parse(v);
    frames.after_text();
    if (read) return v;
  }
  Reader r(text);
  auto v = r.read_value();
  if (!v) return v;
  if (auto e = r.finish(); !e) return std::unexpected(e.error());
  return v;
}

}  // namespace kv_json
