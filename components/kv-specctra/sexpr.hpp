// The reader of Specctra's nested list text (design and session files that an outside
// autorouter writes). The tree lives in one arena: nodes with child ranges, atoms as
// slices of one text buffer, so neither reading nor dropping a tree recurses, however
// deep the file nests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_specctra {

// Files from the router nest about a dozen deep; a deeper file is refused.
inline constexpr std::size_t MAX_LIST_DEPTH = 1000;

class SpecctraTree;

// A view of one node of a tree; valid while its tree lives.
class SpecctraNode {
 public:
  SpecctraNode(const SpecctraTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}

  bool is_list() const;
  bool is_atom() const { return !is_list(); }
  // The atom's text without its quote characters; empty for a list.
  std::string_view text() const;
  // The list's item count; 0 for an atom.
  std::size_t size() const;
  SpecctraNode item(std::size_t i) const;
  // The list's head when its first item is an atom.
  std::optional<std::string_view> head() const;
  // Whether this is a list whose first item is an atom equal to the keyword, ASCII case
  // folded.
  bool has_keyword(std::string_view keyword) const;
  // The first item after the head that is a list whose first item is an atom equal to
  // the keyword (ASCII case folded).
  std::optional<SpecctraNode> find(std::string_view keyword) const;
  // The atom's value when its whole text is a finite decimal number.
  std::optional<double> number() const;

 private:
  const SpecctraTree* tree_;
  std::uint32_t index_;
};

class SpecctraTree {
 public:
  SpecctraNode root() const { return SpecctraNode(*this, root_); }

 private:
  friend class SpecctraNode;
  friend std::expected<SpecctraTree, std::string> parse_specctra_sexpr(std::string_view text);
  struct Node {
    bool list = false;
    std::uint32_t begin = 0;  // atom: byte offset in text_; list: offset in children_
    std::uint32_t end = 0;
  };
  std::string text_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> children_;
  std::uint32_t root_ = 0;
};

// Reads the text (UTF-8) into its one outermost list, or answers the reason it can't.
std::expected<SpecctraTree, std::string> parse_specctra_sexpr(std::string_view text);

// The value of a text that is an optional sign, digits with an optional point and
// fraction (digits on at least one side), and an optional exponent; finite only.
std::optional<double> specctra_number(std::string_view text);

// ASCII letters compared without case; every other byte must be equal.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace kv_specctra
