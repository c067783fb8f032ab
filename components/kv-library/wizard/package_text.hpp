// Package words: the alias tables that tell which kind of package a word of a
// datasheet names ("soic8", "sot-23-5", "8soic", "dbv"), and the reader that
// takes a whole package text ("QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2") apart
// into its family and every dimension it attributes.
//
//   auto m = kv_library::match_package_alias("soic16w", kv_library::package_aliases);
//   // m->alias->name == "SOIC", m->pins == 16, m->wide
//   auto t = kv_library::parse_package_text("QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2");
//   // t->body == {7, 7}, t->pitch == 0.4, t->exposed_pad == ExposedPadState::sized
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_library {

enum class PackageFamily : std::uint8_t {
  small_outline,
  qfp,
  no_lead,
  sot23,
  sc70,
  sot223,
  sot89,
  dpak,
  sod,
  melf,
  molded_body,
  chip,
  bga
};

struct PackageAlias {
  std::string_view key;   // lower case letters and digits
  std::string_view name;  // as names and messages show it
  PackageFamily family = PackageFamily::chip;
  bool quad = false;  // no-lead: pins on four sides
  std::optional<double> height;
  std::optional<std::uint32_t> default_pins;
  std::optional<std::string_view> package;  // the generator's package for fixed outlines
  bool exposed_pad = false;
};

extern const std::array<PackageAlias, 79> package_aliases;
// Package codes of ordering names, tried when no word is a package alias.
extern const std::array<PackageAlias, 6> package_codes;
// The row of chip sizes (0603...), never matched by a word.
extern const PackageAlias chip_alias;

struct AliasMatch {
  std::optional<std::uint32_t> pins;
  const PackageAlias* alias = nullptr;
  bool wide = false;  // the word ended in "w"
};

// Longer keys first; the key as a prefix (then digits, then nothing, "w", or
// for SOD keys "f") or as a suffix after digits only ("8soic").
std::optional<AliasMatch> match_package_alias(std::string_view word,
                                              std::span<const PackageAlias> table);

enum class PackageWord : std::uint8_t {
  exposed_pad,
  pitch,
  span,
  height,
  count,
  mil,
  lead,
  width,
  length,
  ball,
  land
};

std::optional<PackageWord> package_word_kind(std::string_view word);

// A keyword, lead-qualified when "lead" came before pitch, span, width or length.
struct WordPair {
  PackageWord kind = PackageWord::pitch;
  bool lead = false;
  friend bool operator==(const WordPair&, const WordPair&) = default;
};
std::vector<WordPair> pair_package_words(std::span<const PackageWord> kinds);

enum class ExposedPadState : std::uint8_t { absent, mentioned, sized };

// What a package text says, every dimension in millimetres as written.
struct PackageText {
  std::optional<std::pair<double, double>> body;
  std::optional<double> height;
  std::optional<double> pitch;
  std::optional<double> span;
  std::optional<double> lead_width;
  std::optional<double> lead_length;
  std::optional<double> ball;
  std::optional<double> land;
  ExposedPadState exposed_pad = ExposedPadState::absent;
  std::pair<double, double> pad{0.0, 0.0};  // when sized
  std::optional<std::string> chip_code;
  std::optional<std::uint32_t> pin_count;  // a number labelled as a count
  std::optional<std::uint32_t> mil;
  AliasMatch family;
  bool wide = false;
};

// The package text read, or the sentence that lists the packages understood.
std::expected<PackageText, std::string> parse_package_text(std::string_view text);

// The words of a package text after the character, joint and clean-up steps
// (lower case, "7 x 7" joined, "8-pin" split); the reader's first half.
std::vector<std::string> package_text_words(std::string_view text);

// A pin number outside a package's numbering 1 to n: not an unsigned decimal
// (an optional "+", digits), or 0, or above n.
bool pin_outside_numbering(std::string_view number, std::uint32_t n);

// A word giving one to three positive dimensions split at "x" ("3.2x2.5"),
// with its position among the words; nothing otherwise.
std::optional<std::pair<std::size_t, std::vector<double>>> dimension_word(std::string_view word,
                                                                          std::size_t position);

}  // namespace kv_library
