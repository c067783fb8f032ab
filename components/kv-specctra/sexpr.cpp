#include "kv-specctra/sexpr.hpp"

#include <cmath>
#include <limits>

#include "kv-model/text.hpp"
#include "kv-specctra/utf8.hpp"

namespace kv_specctra {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The Unicode White_Space set.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<double> specctra_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t body = i;
  auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  std::size_t int_digits = 0;
  while (digit(i)) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != text.size()) return std::nullopt;
  // The decimal reader wants digits before the point.
  std::string plain;
  if (int_digits == 0) plain = "0";
  plain.append(text.substr(body));
  const std::optional<double> value = kv_model::decimal_to_double(plain);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return negative ? -*value : *value;
}

bool SpecctraNode::is_list() const { return tree_->nodes_[index_].list; }

std::string_view SpecctraNode::text() const {
  const auto& n = tree_->nodes_[index_];
  if (n.list) return {};
  return std::string_view(tree_->text_).substr(n.begin, n.end - n.begin);
}

std::size_t SpecctraNode::size() const {
  const auto& n = tree_->nodes_[index_];
  return n.list ? n.end - n.begin : 0;
}

SpecctraNode SpecctraNode::item(std::size_t i) const {
  const auto& n = tree_->nodes_[index_];
  return SpecctraNode(*tree_, tree_->children_[n.begin + i]);
}

std::optional<std::string_view> SpecctraNode::head() const {
  if (size() == 0) return std::nullopt;
  const SpecctraNode first = item(0);
  if (!first.is_atom()) return std::nullopt;
  return first.text();
}

bool SpecctraNode::has_keyword(std::string_view keyword) const {
  const auto h = head();
  return h && ascii_iequal(*h, keyword);
}

std::optional<SpecctraNode> SpecctraNode::find(std::string_view keyword) const {
  const std::size_t n = size();
  for (std::size_t i = 1; i < n; ++i) {
    const SpecctraNode child = item(i);
    if (child.has_keyword(keyword)) return child;
  }
  return std::nullopt;
}

std::optional<double> SpecctraNode::number() const {
  if (is_list()) return std::nullopt;
  return specctra_number(text());
}

std::expected<SpecctraTree, std::string> parse_specctra_sexpr(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(std::string("the file is too large to read"));
  }
  SpecctraTree tree;
  using Node = SpecctraTree::Node;
  // Items of the open lists, innermost last; each open list remembers where its own
  // items begin in it.
  std::vector<std::uint32_t> pending;
  struct Open {
    std::uint32_t node;
    std::size_t first;
  };
  std::vector<Open> open;
  bool have_root = false;
  bool quote_change = false;
  std::string quote = "\"";
  std::size_t line = 1;
  std::size_t at = 0;
  auto line_text = [&] { return "line " + std::to_string(line) + ": "; };
  auto is_quote = [&](std::size_t k) { return text.compare(k, quote.size(), quote) == 0; };

  while (true) {
    if (at >= text.size()) {
      if (!open.empty()) {
        return std::unexpected("the file ends inside " + std::to_string(open.size()) +
                               " unclosed list" + (open.size() == 1 ? "" : "s"));
      }
      if (!have_root) return std::unexpected(std::string("the file is empty"));
      return tree;
    }
    const Utf8Char c = decode_utf8(text, at);
    if (is_white(c.value)) {
      if (c.value == U'\n') ++line;
      at += c.size;
      continue;
    }
    if (have_root) {
      return std::unexpected(line_text() + "there's more after the end of the file's list");
    }
    if (c.value == U'(') {
      quote_change = false;
      if (open.size() >= MAX_LIST_DEPTH) {
        return std::unexpected(line_text() + "the lists nest more than " +
                               std::to_string(MAX_LIST_DEPTH) + " deep");
      }
      open.push_back({static_cast<std::uint32_t>(tree.nodes_.size()), pending.size()});
      tree.nodes_.push_back(Node{true, 0, 0});
      ++at;
      continue;
    }
    if (c.value == U')') {
      quote_change = false;
      if (open.empty()) return std::unexpected(line_text() + "a `)` closes nothing");
      const Open top = open.back();
      open.pop_back();
      Node& list = tree.nodes_[top.node];
      list.begin = static_cast<std::uint32_t>(tree.children_.size());
      tree.children_.insert(tree.children_.end(),
                            pending.begin() + static_cast<std::ptrdiff_t>(top.first),
                            pending.end());
      list.end = static_cast<std::uint32_t>(tree.children_.size());
      pending.resize(top.first);
      if (open.empty()) {
        tree.root_ = top.node;
        have_root = true;
      } else {
        pending.push_back(top.node);
      }
      ++at;
      continue;
    }
    if (quote_change) {
      // The character after `string_quote` is the new quote character, and the atom.
      quote_change = false;
      quote.assign(text.substr(at, c.size));
      const auto begin = static_cast<std::uint32_t>(tree.text_.size());
      tree.text_.append(quote);
      pending.push_back(static_cast<std::uint32_t>(tree.nodes_.size()));
      tree.nodes_.push_back(
          Node{false, begin, static_cast<std::uint32_t>(tree.text_.size())});
      at += c.size;
      continue;
    }
    // An atom: runs inside the quote character are kept whole, the quotes dropped.
    const auto begin = static_cast<std::uint32_t>(tree.text_.size());
    bool quoted = false;
    while (true) {
      if (at >= text.size()) {
        if (quoted) return std::unexpected(line_text() + "a quoted name doesn't end");
        break;
      }
      if (is_quote(at)) {
        quoted = !quoted;
        at += quote.size();
        continue;
      }
      const Utf8Char d = decode_utf8(text, at);
      if (!quoted && (is_white(d.value) || d.value == U'(' || d.value == U')')) break;
      if (d.value == U'\n') ++line;
      tree.text_.append(text.substr(at, d.size));
      at += d.size;
    }
    const auto end = static_cast<std::uint32_t>(tree.text_.size());
    if (open.empty()) {
      return std::unexpected(line_text() + "`" + tree.text_.substr(begin, end - begin) +
                             "` is outside the file's list");
    }
    const bool first = pending.size() == open.back().first;
    pending.push_back(static_cast<std::uint32_t>(tree.nodes_.size()));
    tree.nodes_.push_back(Node{false, begin, end});
    quote_change =
        first && ascii_iequal(std::string_view(tree.text_).substr(begin, end - begin),
                              "string_quote");
  }
}

}  // namespace kv_specctra
