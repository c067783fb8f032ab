// The node of KiCad s-expression text, shared by every KiCad reader and writer.
//
// A node is an atom (a bare Symbol, a Number kept exactly as written, or a
// quoted Str) or a List of nodes with the line on which its `(` stood. Readers
// take typed values out of lists through the accessors below; writers build
// lists with the chaining builders and print them with `to_text`:
//
//   Sexpr at = Sexpr::list("at").num(1.5, 6).num(-2, 6).num_sig(90);
//   std::string text = at.to_text();  // "(at 1.5 -2 90)\n"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_kicad {

// The error of every KiCad reader: a lower-case sentence without a final full
// stop and, where the problem belongs to one, the line it was found on.
struct KicadError {
  std::string message;
  std::optional<std::uint32_t> line;

  // "line {line}: {message}", or the message alone.
  std::string to_text() const;
  // The same error with "{prefix}: " in front of its message; the line stays.
  KicadError context(std::string_view prefix) const;

  friend bool operator==(const KicadError&, const KicadError&) = default;
};

template <class T>
using KicadResult = std::expected<T, KicadError>;

struct Sexpr;
bool same_tree(const Sexpr& a, const Sexpr& b);
// The value of a Number atom's text, as `Sexpr::as_number` reads it.
std::optional<double> sexpr_number_value(std::string_view text);

struct Sexpr {
  enum class Kind : std::uint8_t { Symbol, Number, Str, List };

  Kind kind = Kind::List;
  std::string text;          // atoms only
  std::vector<Sexpr> items;  // lists only
  std::uint32_t line = 0;    // lists only: the line of the `(`; 0 for built lists

  static Sexpr symbol(std::string text) { return {Kind::Symbol, std::move(text), {}, 0}; }
  static Sexpr number(std::string text) { return {Kind::Number, std::move(text), {}, 0}; }
  static Sexpr string(std::string text) { return {Kind::Str, std::move(text), {}, 0}; }
  static Sexpr empty_list(std::uint32_t line = 0) { return {Kind::List, {}, {}, line}; }

  bool is_list() const { return kind == Kind::List; }
  bool is_atom() const { return kind != Kind::List; }
  bool is_symbol(std::string_view name) const { return kind == Kind::Symbol && text == name; }

  // Builders. Each takes the list by value and returns it, so calls chain;
  // appending to an atom drops the new item and returns the atom unchanged.
  static Sexpr list(std::string_view head);
  Sexpr sym(std::string_view text) &&;
  Sexpr str(std::string_view text) &&;
  // A Number of `format_sexpr_number(value, decimals)`.
  Sexpr num(double value, unsigned decimals) &&;
  // A Number with 10 significant digits; minus zero keeps its sign here.
  Sexpr num_sig(double value) &&;
  // (name yes) or (name no).
  Sexpr yes_no(std::string_view name, bool flag) &&;
  Sexpr push(Sexpr child) &&;
  static Sexpr from_int(std::int64_t value);

  // The KiCad text of the whole tree, ending in a line feed. No recursion: any
  // depth prints. A Symbol or Number that would not read back as one bare
  // token is written quoted, and an atom beginning with `#` is never put
  // first on a line, so a parsed tree always prints to text that reads back
  // as the same tree.
  std::string to_text() const;

  // Lookups: the first argument (item after the head) that is a non-empty
  // list headed by the Symbol `name`; whether any argument is the Symbol.
  const Sexpr* child(std::string_view name) const;
  const Sexpr* find(std::string_view name) const { return child(name); }
  bool has_symbol(std::string_view name) const;
  // A Number whose text reads as a double.
  bool is_number() const;
  std::optional<double> as_number() const;

  // Accessors. Argument i is item i + 1; messages count positions from 1 and
  // name the list's head (`list` when it has none); errors carry the line of
  // the list asked.
  KicadResult<std::string> text_at(std::size_t i) const;
  KicadResult<double> number_at(std::size_t i) const;
  KicadResult<std::int64_t> int_at(std::size_t i) const;
  KicadResult<std::pair<double, double>> xy() const;
  struct Xyz {
    double x = 0, y = 0, z = 0;
  };
  KicadResult<Xyz> xyz() const;
  struct At {
    double x = 0, y = 0;
    std::optional<double> angle;
    friend bool operator==(const At&, const At&) = default;
  };
  KicadResult<At> at() const;
  struct Rgba {
    double r = 0, g = 0, b = 0, a = 1.0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
  };
  KicadResult<Rgba> rgba() const;
  KicadResult<const Sexpr*> require(std::string_view name) const;
  bool is_true() const;
  bool flag(std::string_view name) const;

  // The head's name as messages show it.
  std::string_view head_name() const;
  // The head Symbol's text; empty for atoms, empty lists and lists that start
  // with no Symbol.
  std::string_view head() const;
  // The items after the head (empty for atoms and empty lists).
  std::span<const Sexpr> args() const;

  // Equal trees: a line says where a node was read, not what it is, so
  // records that keep verbatim nodes compare equal after a print and re-read.
  friend bool operator==(const Sexpr& a, const Sexpr& b) { return same_tree(a, b); }
};

// Equal kinds, texts and items; lines are ignored (a printed and re-read tree
// has new lines). No recursion.
bool same_tree(const Sexpr& a, const Sexpr& b);

// Copies of the texts of the atoms among `nodes`, in order; lists skipped.
std::vector<std::string> sexpr_atom_texts(std::span<const Sexpr> nodes);

// The values of the Number atoms among `nodes`, in order; other atoms and
// lists skipped.
std::vector<double> atom_numbers(std::span<const Sexpr> nodes);

// `value` in plain positional notation with `decimals` digits after the point,
// rounded from its exact binary value with ties to even, trailing zeros and a
// trailing point removed, "-0" written "0"; not finite gives "0". A count past
// 65535 is an internal fault.
std::string format_sexpr_number(double value, unsigned decimals);

// The text `Sexpr::num_sig` appends.
std::string format_sexpr_significant(double value);

// The quoted form of `text` appended to `out`, as the printer writes a Str.
void append_sexpr_quoted(std::string& out, std::string_view text);

// Prints one list of short child lists straight into `out`, byte for byte
// as `to_text` prints the same tree at `depth` inside a document, without
// building it: the list's head on its own line, each child on the next line
// one tab deeper, the closing bracket on a line of its own. For items
// written by the thousand (tracks, vias). Children hold a few atoms each, so
// no line reaches the printer's wrapping column; Symbols passed must be bare
// tokens.
class SexprItemWriter {
 public:
  SexprItemWriter(std::string& out, std::string_view head, std::size_t depth);
  SexprItemWriter& open(std::string_view head);
  SexprItemWriter& sym(std::string_view text);
  SexprItemWriter& str(std::string_view text);
  SexprItemWriter& num(double value, unsigned decimals);
  SexprItemWriter& close();
  // The item's own closing bracket and the line feed after it.
  void finish();

 private:
  std::string& out_;
  std::size_t depth_;
};

// A point list `(pts (xy x y) ...)` of the pairs in `xy` (x0, y0, x1, y1,
// ...), each number of `format_sexpr_number(value, decimals)`, appended on a
// new line at `depth` exactly as `to_text` lays it out there: the points run
// along lines one tab deeper and the closing bracket stands on its own line.
void append_sexpr_pts(std::string& out, std::size_t depth, std::span<const double> xy,
                      unsigned decimals);

// Deep copies of `nodes` appended to `list`, lines kept.
Sexpr push_sexpr_values(Sexpr list, std::span<const Sexpr> nodes);

}  // namespace kv_kicad
