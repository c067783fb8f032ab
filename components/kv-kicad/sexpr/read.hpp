// The one reader of KiCad s-expression text.
//
// `parse_sexpr` reads a whole text into one list. The readers of big files
// (symbol libraries, schematics, boards) stream instead and hold one
// top-level child at a time:
//
//   SexprReader reader(bytes, SexprLimits{});
//   auto name = open_sexpr_stream(reader);          // "kicad_sch"
//   while (auto child = read_sexpr_value(reader)) {  // error, or none at `)`
//     if (!*child) break;
//     ... use **child, then drop it ...
//   }
//   finish_sexpr_stream(reader);
//
// Every read is bounded by `SexprLimits`, so any input is safe to read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

struct SexprLimits {
  std::uint64_t file_bytes = 268'435'456;  // against the bytes taken from the source
  std::uint64_t depth = 64;                // lists open at once
  std::uint64_t token_bytes = 4'194'304;   // one bare token or string, after escapes
  std::uint64_t items = 50'000'000;        // every `(` and every atom
};

inline constexpr std::size_t SEXPR_BUFFER_BYTES = 65'536;

struct SexprToken {
  enum class Kind : std::uint8_t { Open, Close, Symbol, Number, Str, End };
  Kind kind = Kind::End;
  // Atoms: the text, valid until the next read on the same reader (it points
  // into the reader's buffer), so a loop over tokens copies nothing.
  std::string_view text;
  std::uint32_t line = 0;  // Open: the line of its `(`
};

// The state of one read. The bytes must outlive the reader. `buffer_bytes`
// exists for tests: any size gives the same tokens and lines.
class SexprReader {
 public:
  SexprReader(std::span<const std::uint8_t> source, SexprLimits limits,
              std::size_t buffer_bytes = SEXPR_BUFFER_BYTES);
  SexprReader(std::string_view source, SexprLimits limits,
              std::size_t buffer_bytes = SEXPR_BUFFER_BYTES);

  std::uint32_t line() const { return line_; }
  std::uint64_t depth() const { return depth_; }

 private:
  friend KicadResult<SexprToken> read_sexpr(SexprReader& reader);
  friend struct SexprReaderAccess;

  std::span<const std::uint8_t> source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t depth_ = 0;
  std::uint64_t items_ = 0;
  SexprLimits limits_;
  std::uint32_t line_ = 1;
  bool at_line_start_ = true;
  std::string token_;
  // Items of the lists being built, one vector a nesting level, kept from
  // value to value so a streamed file reuses them instead of growing anew.
  std::vector<std::vector<Sexpr>> levels_;
};

// The next token of the text.
KicadResult<SexprToken> read_sexpr(SexprReader& reader);

// True when the whole token is a decimal number: optional sign, digits with
// an optional point and fraction (at least one digit), optional exponent.
bool is_sexpr_number(std::string_view token);

// The whole text as one list.
KicadResult<Sexpr> parse_sexpr(std::string_view text, SexprLimits limits = {});

// Reads the top-level `(` and its name and returns the name.
KicadResult<std::string> open_sexpr_stream(SexprReader& reader);
// The next whole value of the enclosing list; none when it closes (or the
// text ends at depth 0).
KicadResult<std::optional<Sexpr>> read_sexpr_value(SexprReader& reader);
// The same, when the value's first tokens were already read: they come
// first, in order, then the reader's. An atom's text must still be valid, so
// nothing may be read between taking the tokens and this call.
KicadResult<std::optional<Sexpr>> read_sexpr_value_after(SexprReader& reader,
                                                         std::span<const SexprToken> taken);
// Succeeds only at the end of the text.
KicadResult<void> finish_sexpr_stream(SexprReader& reader);

}  // namespace kv_kicad
