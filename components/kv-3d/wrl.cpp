#include "kv-3d/wrl.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <memory>
#include <array>
#include <optional>
#include <span>
#include <unordered_map>

namespace kv_3d {
namespace {

using K = VrmlTokenKind;

// The parsed scene lives in a few pools owned by one read: nodes, fields, node lists,
// numbers and strings are each handed out from large blocks that never move, and a
// node or value holds its stretch of a pool by pointer and count. A USE refers to the
// DEF'd node itself, so shared nodes cost nothing more, and a whole model costs a
// handful of block allocations instead of several per node.
struct VrmlNode;
using NodeRef = const VrmlNode*;

template <class T>
class Pool {
 public:
  // Where the next stretch begins; values are then appended to it with push.
  T* mark() const { return at_; }
  // Appends to the stretch that began at `start`, which must be the last one begun: when
  // the block is full the stretch so far moves to a new block, so every stretch stays in
  // one piece.
  void push(T*& start, const T& v) {
    if (at_ == end_) grow(start);
    *at_++ = v;
  }
  std::span<const T> add(std::span<const T> items) {
    T* start = at_;
    for (const T& v : items) push(start, v);
    return {start, items.size()};
  }

 private:
  // Blocks start small, so that a small model costs little, and double up to 256 KiB.
  static constexpr std::size_t FIRST_BLOCK = std::max<std::size_t>(1, (1 << 10) / sizeof(T));
  static constexpr std::size_t LAST_BLOCK = std::max<std::size_t>(1, (256 << 10) / sizeof(T));
  void grow(T*& start) {
    const auto have = static_cast<std::size_t>(at_ - start);
    const std::size_t room = std::max(block_, 2 * have + 1);
    block_ = std::min(2 * block_, LAST_BLOCK);
    blocks_.push_back(std::make_unique_for_overwrite<T[]>(room));
    T* block = blocks_.back().get();
    std::copy(start, at_, block);
    start = block;
    at_ = block + have;
    end_ = block + room;
  }
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t block_ = FIRST_BLOCK;
  T* at_ = nullptr;
  T* end_ = nullptr;
};

enum class ValueKind : std::uint8_t { Null, One, List, Plain };
struct VrmlValue {
  ValueKind kind = ValueKind::Null;
  NodeRef node = nullptr;                 // One
  std::span<const NodeRef> nodes;         // List
  std::span<const double> numbers;        // Plain
  std::span<const std::string_view> strings;  // Plain
};

struct VrmlField {
  std::string_view name;
  VrmlValue value;
};

struct VrmlNode {
  std::string_view type_name;
  std::span<const VrmlField> fields;
  std::optional<std::string_view> def_name;

  // A node gives the same field twice: the later one counts.
  const VrmlValue* field(std::string_view name) const {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
      if (it->name == name) return &it->value;
    return nullptr;
  }
  const VrmlNode* node_of(std::string_view name) const {
    const VrmlValue* v = field(name);
    if (v == nullptr) return nullptr;
    if (v->kind == ValueKind::One) return v->node;
    if (v->kind == ValueKind::List) return v->nodes.front();
    return nullptr;
  }
  // Absent, or not plain, reads as no numbers: every reader needs a count of them anyway.
  std::span<const double> numbers_of(std::string_view name) const {
    const VrmlValue* v = field(name);
    if (v == nullptr || v->kind != ValueKind::Plain) return {};
    return v->numbers;
  }
  std::span<const NodeRef> nodes_of(std::string_view name) const {
    const VrmlValue* v = field(name);
    if (v == nullptr) return {};
    if (v->kind == ValueKind::One) return {&v->node, 1};
    if (v->kind == ValueKind::List) return v->nodes;
    return {};
  }
};

struct Scene {
  Pool<VrmlNode> nodes;
  Pool<VrmlField> fields;
  Pool<NodeRef> lists;
  Pool<double> numbers;
  Pool<std::string_view> strings;
};

std::string detail(std::string_view d) { return "The VRML file " + std::string(d) + "."; }

bool separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }
bool word_end(char c) {
  return separator(c) || c == '"' || c == '#' || c == '[' || c == ']' || c == '{' || c == '}';
}

bool same_token(const VrmlToken& a, const VrmlToken& b) {
  return a.kind == b.kind && ((a.kind != K::Word && a.kind != K::Quoted) || a.text == b.text);
}

// The number a word stands for; the infinite, NaN and unreadable ones as out of range.
enum class NumberRead { not_a_number, number, out_of_range };
NumberRead read_any_number(std::string_view w, double& out) {
  std::string_view body = w;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const auto is = [&](std::string_view word) {
    if (body.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if ((body[i] | 0x20) != word[i]) return false;
    return true;
  };
  if (is("inf") || is("infinity") || is("nan")) return NumberRead::out_of_range;
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return NumberRead::not_a_number;
  const bool exponent_part = i < body.size() && (body[i] == 'e' || body[i] == 'E');
  if (exponent_part) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp;
    if (exp == 0) return NumberRead::not_a_number;
  }
  if (i != body.size()) return NumberRead::not_a_number;
  const std::string_view text = w[0] == '+' ? w.substr(1) : w;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large, or too small to hold: the decimal exponent of the first digit that isn't
    // zero tells which. A value too small is a zero.
    long first = 0;
    bool seen = false, point = false;
    long position = 0;  // digits before the point, minus the zeros after it before the first digit
    std::size_t k = 0;
    for (; k < body.size() && body[k] != 'e' && body[k] != 'E'; ++k) {
      if (body[k] == '.') {
        point = true;
        continue;
      }
      if (!seen && body[k] != '0') {
        seen = true;
        first = point ? -position - 1 : 0;
      }
      if (!seen && point) ++position;
      if (seen && !point) ++first;
    }
    long exponent = 0;
    if (k < body.size()) {
      const auto e = std::from_chars(body.data() + k + 1 + (body[k + 1] == '+'), body.data() + body.size(), exponent);
      if (e.ec == std::errc::result_out_of_range) exponent = body[k + 1] == '-' ? -100000 : 100000;
    }
    if (first + exponent > 0) return NumberRead::out_of_range;
    out = w[0] == '-' ? -0.0 : 0.0;
    return NumberRead::number;
  }
  if (!std::isfinite(out)) return NumberRead::out_of_range;
  if (r.ec != std::errc()) return NumberRead::not_a_number;
  return NumberRead::number;
}


// Most model numbers are short decimals, read here in one pass over the word: with at most
// 15 digits and no exponent the digits are an exact integer and the power of ten is exact,
// so one division rounds exactly as the full conversion would. Everything else goes
// through read_any_number.
NumberRead read_number(std::string_view w, double& out) {
  static constexpr double TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* at = w.data();
  const char* const end = at + w.size();
  const bool negative = at != end && *at == '-';
  if (at != end && (*at == '-' || *at == '+')) ++at;
  std::uint64_t mantissa = 0;  // wraps past 19 digits, and is then not used
  std::size_t digits = 0, decimals = 0;
  for (; at != end && static_cast<unsigned char>(*at - '0') < 10; ++at, ++digits)
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*at - '0');
  if (at != end && *at == '.')
    for (++at; at != end && static_cast<unsigned char>(*at - '0') < 10; ++at, ++digits, ++decimals)
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*at - '0');
  if (at != end || digits == 0 || digits > 15) return read_any_number(w, out);
  const double v = static_cast<double>(mantissa) / TEN[decimals];
  out = negative ? -v : v;
  return NumberRead::number;
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text, std::size_t at) : text_(text), at_(at) {}
  // False with the error set when a string never ends.
  bool next(VrmlToken& t, std::string& error) {
    for (;;) {
      while (at_ < text_.size() && separator(text_[at_])) ++at_;
      if (at_ < text_.size() && text_[at_] == '#') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
        continue;
      }
      break;
    }
    if (at_ >= text_.size()) {
      t = {K::End, {}};
      return true;
    }
    const char c = text_[at_];
    switch (c) {
      case '{': ++at_, t = {K::OpenBrace, {}}; return true;
      case '}': ++at_, t = {K::CloseBrace, {}}; return true;
      case '[': ++at_, t = {K::OpenBracket, {}}; return true;
      case ']': ++at_, t = {K::CloseBracket, {}}; return true;
      case '"': {
        std::size_t i = at_ + 1;
        while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
        if (i >= text_.size()) {
          error = detail("has a string that never ends");
          return false;
        }
        t = {K::Quoted, text_.substr(at_ + 1, i - at_ - 1)};
        at_ = i + 1;
        return true;
      }
      default: {
        std::size_t i = at_;
        while (i < text_.size() && !word_end(text_[i])) ++i;
        t = {K::Word, text_.substr(at_, i - at_)};
        at_ = i;
        return true;
      }
    }
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

class Parser {
 public:
  Parser(std::string_view text, std::size_t at) : tokens_(text, at) {}
  std::string error;

  // The reader looks at most two tokens ahead; they wait in a fixed pair of slots, so no
  // token costs an allocation.
  bool peek(std::size_t n, VrmlToken& t) {
    while (ahead_ <= n) {
      if (!tokens_.next(queue_[ahead_], error)) return false;
      ++ahead_;
    }
    t = queue_[n];
    return true;
  }
  void drop() {
    queue_[0] = queue_[1];
    --ahead_;
  }
  bool take(VrmlToken& t) {
    if (!peek(0, t)) return false;
    drop();
    return true;
  }
  bool expect_token(VrmlToken& t) {
    if (!take(t)) return false;
    if (t.kind == K::End) return fail("ends early");
    return true;
  }
  bool read_name(std::string_view& name) {
    VrmlToken t;
    if (!take(t)) return false;
    if (t.kind == K::End) return fail("ends early");
    if (t.kind != K::Word) return fail("lacks a name where one belongs");
    name = t.text;
    return true;
  }
  bool fail(std::string_view d) {
    if (error.empty()) error = detail(d);
    return false;
  }
  // Whether a node begins at the next tokens; false when the text is unreadable there too
  // (the error is then set).
  bool starts_node(bool& starts) {
    VrmlToken a;
    starts = false;
    if (!peek(0, a)) return false;
    return starts_node_at(a, starts);
  }
  // The same, with the next token `a` already looked at.
  bool starts_node_at(const VrmlToken& a, bool& starts) {
    starts = false;
    if (a.kind != K::Word) return true;
    if (a.text == "NULL" || a.text == "DEF" || a.text == "USE") {
      starts = true;
      return true;
    }
    VrmlToken b;
    if (!peek(1, b)) return false;
    starts = b.kind == K::OpenBrace;
    return true;
  }

  bool skip_group(K open, K close, const VrmlToken* open_token = nullptr) {
    VrmlToken t;
    if (!take(t)) return false;
    if (t.kind == K::End) return fail("ends early");
    if (t.kind != open || (open_token && !same_token(t, *open_token))) return fail("has a prototype it can't read");
    std::size_t count = 1;
    while (count > 0) {
      if (!take(t)) return false;
      if (t.kind == K::End) return fail("ends early");
      if (t.kind == open) ++count;
      if (t.kind == close) --count;
    }
    return true;
  }

  bool skip_statement() {
    std::string_view keyword;
    if (!read_name(keyword)) return false;
    VrmlToken t;
    if (keyword == "ROUTE") {
      for (int i = 0; i < 3; ++i)
        if (!expect_token(t)) return false;
      return true;
    }
    std::string_view name;
    if (!read_name(name)) return false;
    if (!skip_group(K::OpenBracket, K::CloseBracket)) return false;
    if (keyword == "PROTO") return skip_group(K::OpenBrace, K::CloseBrace);
    VrmlValue dropped;
    return read_value(0, dropped);
  }

  // One node, or none for NULL and an unknown USE.
  bool parse_node(int depth, NodeRef& out) {
    out = nullptr;
    if (depth > VRML_MAX_DEPTH) return fail("nests its nodes too deep");
    std::string_view word;
    if (!read_name(word)) return false;
    if (word == "NULL") return true;
    if (word == "USE") {
      std::string_view name;
      if (!read_name(name)) return false;
      if (const auto it = defs_.find(name); it != defs_.end()) out = it->second;
      return true;
    }
    std::optional<std::string_view> def_name;
    if (word == "DEF") {
      std::string_view name;
      if (!read_name(name)) return false;
      def_name = name;
      if (!read_name(word)) return false;
    }
    VrmlToken t;
    if (!take(t)) return false;
    if (t.kind == K::End) return fail("ends early");
    if (t.kind != K::OpenBrace) return fail("lacks the `{` after `" + std::string(word) + "`");
    // The node's fields wait on a stack shared with the nodes inside it, which finish
    // first and leave it as they found it; they move to the scene at the closing brace.
    const std::size_t mark = field_stack_.size();
    for (;;) {
      if (!peek(0, t)) return false;
      if (t.kind == K::CloseBrace) {
        drop();
        const auto fields = scene.fields.add(std::span<const VrmlField>(field_stack_).subspan(mark));
        field_stack_.resize(mark);
        const VrmlNode node{word, fields, def_name};
        const NodeRef made = scene.nodes.add({&node, 1}).data();
        // Entered only now, so a USE inside the node's own body can never reach it.
        if (def_name) defs_[*def_name] = made;
        out = made;
        return true;
      }
      if (t.kind != K::Word) return fail("has a `" + std::string(word) + "` it can't read");
      if (t.text == "PROTO" || t.text == "EXTERNPROTO" || t.text == "ROUTE") {
        if (!skip_statement()) return false;
        continue;
      }
      drop();
      VrmlField field{t.text, {}};
      if (!read_value(depth + 1, field.value)) return false;
      field_stack_.push_back(field);
    }
  }

  bool read_value(int depth, VrmlValue& out) {
    out = {};
    bool starts = false;
    if (!starts_node(starts)) return false;
    if (starts) {
      NodeRef node = nullptr;
      if (!parse_node(depth, node)) return false;
      if (node != nullptr) out.kind = ValueKind::One, out.node = node;
      return true;
    }
    VrmlToken t;
    if (!peek(0, t)) return false;
    const bool list = t.kind == K::OpenBracket;
    if (list) drop();
    // Numbers and strings go straight to the scene's pools, until the list meets a node:
    // a list that holds a node keeps only its nodes, and the nodes inside write their own
    // stretches from there on.
    double* numbers = scene.numbers.mark();
    std::string_view* strings = scene.strings.mark();
    std::size_t number_count = 0, string_count = 0;
    const std::size_t mark = list_stack_.size();
    for (;;) {
      if (!peek(0, t)) return false;
      if (list && t.kind == K::Word) {
        if (!starts_node_at(t, starts)) return false;
        if (starts) {
          NodeRef node = nullptr;
          if (!parse_node(depth, node)) return false;
          if (node != nullptr) list_stack_.push_back(node);
          continue;
        }
      }
      const bool plain = list_stack_.size() == mark;
      if (t.kind == K::Word) {
        double number = 0;
        const NumberRead r = read_number(t.text, number);
        if (r == NumberRead::number) {
          if (plain) scene.numbers.push(numbers, number), ++number_count;
          drop();
          continue;
        }
        if (r == NumberRead::out_of_range) return fail("has a number out of range");
        if (list || t.text == "TRUE" || t.text == "FALSE") {
          if (plain) scene.strings.push(strings, t.text), ++string_count;
          drop();
          continue;
        }
        break;  // the next field's name
      }
      if (t.kind == K::Quoted) {
        if (plain) scene.strings.push(strings, t.text), ++string_count;
        drop();
        continue;
      }
      if (t.kind == K::End) {
        if (list) return fail("has a list that never ends");
        break;
      }
      if (t.kind == K::CloseBracket) {
        if (list) drop();
        break;
      }
      // A brace or an opening bracket.
      if (list) return fail("has a list it can't read");
      break;
    }
    if (list_stack_.size() > mark) {
      out.kind = ValueKind::List;
      out.nodes = scene.lists.add(std::span<const NodeRef>(list_stack_).subspan(mark));
      list_stack_.resize(mark);
    } else {
      out.kind = ValueKind::Plain;
      out.numbers = {numbers, number_count};
      out.strings = {strings, string_count};
    }
    return true;
  }

  Scene scene;

 private:
  Tokenizer tokens_;
  std::array<VrmlToken, 2> queue_{};
  std::size_t ahead_ = 0;
  std::unordered_map<std::string_view, NodeRef> defs_;
  std::vector<VrmlField> field_stack_;
  std::vector<NodeRef> list_stack_;
};

using Mat = PlacementMatrix;

Mat multiply(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = j == 3 ? a[i][3] : 0;
      for (int k = 0; k < 3; ++k) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  return r;
}

constexpr Mat IDENTITY{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

Mat rotation(double x, double y, double z, double angle) {
  const double sq = x * x + y * y + z * z;
  if (!(sq > 0)) return IDENTITY;
  const double len = std::sqrt(sq);
  x /= len, y /= len, z /= len;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0},
           {t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0},
           {t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0}}};
}

Mat translation(double x, double y, double z) { return {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}}; }

Mat transform_matrix(const VrmlNode& n) {
  const auto nums = [&](std::string_view name, std::size_t count, std::array<double, 4> dflt) {
    const auto v = n.numbers_of(name);
    if (v.size() < count) return dflt;
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = v[i];
    return out;
  };
  const auto t = nums("translation", 3, {0, 0, 0, 0});
  const auto c = nums("center", 3, {0, 0, 0, 0});
  const auto s = nums("scale", 3, {1, 1, 1, 0});
  const auto r = nums("rotation", 4, {0, 0, 1, 0});
  const auto sr = nums("scaleOrientation", 4, {0, 0, 1, 0});
  const Mat scale{{{s[0], 0, 0, 0}, {0, s[1], 0, 0}, {0, 0, s[2], 0}}};
  Mat m = translation(t[0], t[1], t[2]);
  m = multiply(m, translation(c[0], c[1], c[2]));
  m = multiply(m, rotation(r[0], r[1], r[2], r[3]));
  m = multiply(m, rotation(sr[0], sr[1], sr[2], sr[3]));
  m = multiply(m, scale);
  m = multiply(m, rotation(sr[0], sr[1], sr[2], -sr[3]));
  return multiply(m, translation(-c[0], -c[1], -c[2]));
}

std::uint8_t colour_byte(double v) {
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  return static_cast<std::uint8_t>(std::round(v * 255));
}

struct Walk {
  std::vector<ModelMesh> meshes;
  std::uint64_t triangles = 0;
  std::uint64_t nodes = VRML_NODE_BUDGET;
  std::string error;
  // Working lists of one Shape, kept from Shape to Shape so that their room is reused.
  std::vector<Vec3> points;
  std::vector<std::uint32_t> face;
  std::vector<std::array<std::uint32_t, 3>> fan;
  std::vector<Vec3> n, u;
  // The triangles listed under each point: those of point i are
  // listed[listed_from[i] .. listed_from[i + 1]), in triangle order.
  std::vector<std::uint32_t> listed_from, listed;
};

bool add_shape(Walk& w, const VrmlNode& shape, const Mat& m) {
  const VrmlNode* geometry = shape.node_of("geometry");
  if (geometry == nullptr || geometry->type_name != "IndexedFaceSet") return true;
  ModelMesh out;
  out.colour = {204, 204, 204};
  if (const VrmlNode* appearance = shape.node_of("appearance"))
    if (const VrmlNode* material = appearance->node_of("material")) {
      if (const auto d = material->numbers_of("diffuseColor"); d.size() >= 3)
        out.colour = {colour_byte(d[0]), colour_byte(d[1]), colour_byte(d[2])};
      if (const auto t = material->numbers_of("transparency"); !t.empty()) out.transparency = t[0];
      if (material->def_name) out.name = std::string(*material->def_name);
    }
  auto& points = w.points;
  points.clear();
  if (const VrmlNode* coord = geometry->node_of("coord")) {
    const auto p = coord->numbers_of("point");
    points.reserve(p.size() / 3);
    for (std::size_t i = 0; i + 3 <= p.size(); i += 3) points.push_back(vrml_transform_point({p[i], p[i + 1], p[i + 2]}, m));
  }
  bool clockwise = false;
  if (const VrmlValue* ccw = geometry->field("ccw"); ccw && ccw->kind == ValueKind::Plain && !ccw->strings.empty())
    clockwise = ccw->strings.front() == "FALSE";
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  const bool turn = clockwise != (det < 0);
  auto& fan = w.fan;
  fan.clear();
  {
    auto& face = w.face;
    face.clear();
    bool usable = true;
    const auto close_face = [&] {
      if (usable && face.size() >= 3)
        for (std::size_t k = 1; k + 1 < face.size(); ++k)
          fan.push_back(turn ? std::array{face[0], face[k + 1], face[k]} : std::array{face[0], face[k], face[k + 1]});
      face.clear();
      usable = true;
    };
    for (const double v : geometry->numbers_of("coordIndex")) {
      if (v < 0) {
        close_face();
        continue;
      }
      if (std::floor(v) != v || v >= static_cast<double>(points.size())) {
        usable = false;
        continue;
      }
      face.push_back(static_cast<std::uint32_t>(v));
    }
    close_face();
  }
  if (w.triangles < fan.size()) {
    w.error = "The 3D model has too many triangles to show.";
    return false;
  }
  w.triangles -= fan.size();
  double crease = 0.999999999;
  if (const auto c = geometry->numbers_of("creaseAngle"); !c.empty()) crease = std::cos(c[0]) - 1e-9;
  auto &n = w.n, &u = w.u;
  n.assign(fan.size(), Vec3{0, 0, 0});
  u.assign(fan.size(), Vec3{0, 0, 0});
  auto &from = w.listed_from, &listed = w.listed;
  from.assign(points.size() + 1, 0);
  for (std::size_t t = 0; t < fan.size(); ++t) {
    const Vec3& p0 = points[fan[t][0]];
    const Vec3& p1 = points[fan[t][1]];
    const Vec3& p2 = points[fan[t][2]];
    const Vec3 a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, b{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    n[t] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double sq = n[t][0] * n[t][0] + n[t][1] * n[t][1] + n[t][2] * n[t][2];
    if (sq > 0) {
      const double len = std::sqrt(sq);
      u[t] = {n[t][0] / len, n[t][1] / len, n[t][2] / len};
      for (const auto i : fan[t]) ++from[i + 1];
    }
  }
  for (std::size_t i = 0; i < points.size(); ++i) from[i + 1] += from[i];
  listed.resize(from[points.size()]);
  {
    // Filled in triangle order, so each point's triangles are summed in the same order.
    auto& next = w.face;
    next.assign(from.begin(), from.end() - 1);
    for (std::size_t t = 0; t < fan.size(); ++t)
      if (n[t][0] * n[t][0] + n[t][1] * n[t][1] + n[t][2] * n[t][2] > 0)
        for (const auto i : fan[t]) listed[next[i]++] = static_cast<std::uint32_t>(t);
  }
  out.mesh.positions.reserve(3 * fan.size());
  out.mesh.normals.reserve(3 * fan.size());
  out.mesh.triangles.reserve(fan.size());
  for (std::size_t t = 0; t < fan.size(); ++t) {
    if (u[t] == Vec3{0, 0, 0}) continue;
    const auto base = static_cast<std::uint32_t>(out.mesh.positions.size());
    for (const auto i : fan[t]) {
      Vec3 sum{0, 0, 0};
      for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
        const auto o = listed[k];
        if (u[o][0] * u[t][0] + u[o][1] * u[t][1] + u[o][2] * u[t][2] >= crease || o == t)
          for (int c = 0; c < 3; ++c) sum[c] += n[o][c];
      }
      const double sq = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
      if (sq > 0) {
        const double len = std::sqrt(sq);
        sum = {sum[0] / len, sum[1] / len, sum[2] / len};
      }
      out.mesh.positions.push_back(points[i]);
      out.mesh.normals.push_back(sum);
    }
    out.mesh.triangles.push_back({base, base + 1, base + 2});
  }
  if (!out.mesh.triangles.empty()) w.meshes.push_back(std::move(out));
  return true;
}

bool walk_node(Walk& w, const VrmlNode& node, const Mat& m, int depth) {
  if (w.nodes == 0 || depth > VRML_MAX_DEPTH) {
    w.error = detail("expands to too many nodes");
    return false;
  }
  --w.nodes;
  const std::string_view type = node.type_name;
  if (type == "Group" || type == "Anchor" || type == "Billboard" || type == "Collision" || type == "Transform") {
    const Mat placed = type == "Transform" ? multiply(m, transform_matrix(node)) : m;
    for (const NodeRef child : node.nodes_of("children"))
      if (!walk_node(w, *child, placed, depth + 1)) return false;
    return true;
  }
  if (type == "LOD") {
    if (const VrmlNode* level = node.node_of("level")) return walk_node(w, *level, m, depth + 1);
    return true;
  }
  if (type == "Switch") {
    const auto which = node.numbers_of("whichChoice");
    if (which.empty() || !(which[0] >= 0)) return true;
    const auto choices = node.nodes_of("choice");
    const double pick = std::trunc(which[0]);
    if (pick >= static_cast<double>(choices.size())) return true;
    return walk_node(w, *choices[static_cast<std::size_t>(pick)], m, depth + 1);
  }
  if (type == "Shape") return add_shape(w, node, m);
  return true;
}

// Where the statements start, after any byte order marks; none when the header is wrong.
std::optional<std::size_t> after_header(std::string_view text) {
  std::size_t at = 0;
  while (text.substr(at, 3) == "\xEF\xBB\xBF") at += 3;
  if (text.size() - at < 10 || text.substr(at, 10) != "#VRML V2.0") return std::nullopt;
  return at;
}

}  // namespace

Vec3 vrml_transform_point(const Vec3& p, const PlacementMatrix& m) {
  Vec3 out;
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
  return out;
}

std::size_t count_vrml_tokens(std::string_view text) {
  const auto start = after_header(text);
  if (!start) return 0;
  Tokenizer t(text, *start);
  std::string error;
  std::size_t n = 0;
  for (VrmlToken tok; t.next(tok, error) && tok.kind != K::End;) ++n;
  return n;
}

std::expected<std::vector<ModelMesh>, std::string> read_vrml(std::string_view text, std::uint64_t triangle_budget) {
  const auto start = after_header(text);
  if (!start) return std::unexpected("The 3D model isn't a VRML 2.0 file.");
  Parser p(text, *start);
  // Each root is walked as soon as it is read, while its numbers are still fresh in the
  // cache. That gives what walking them all after the whole text would: a root reaches
  // only nodes read before it, and nodes never change once read. A failed walk stops the
  // walking, and its message stands only if the rest of the text reads.
  Walk w;
  w.triangles = triangle_budget;
  bool walking = true;
  for (;;) {
    VrmlToken t;
    if (!p.peek(0, t)) return std::unexpected(p.error);
    if (t.kind == K::End) break;
    if (t.kind != K::Word) return std::unexpected(detail("has a stray bracket"));
    if (t.text == "PROTO" || t.text == "EXTERNPROTO" || t.text == "ROUTE") {
      if (!p.skip_statement()) return std::unexpected(p.error);
      continue;
    }
    NodeRef node = nullptr;
    if (!p.parse_node(0, node)) return std::unexpected(p.error);
    if (node != nullptr && walking) walking = walk_node(w, *node, IDENTITY, 0);
  }
  if (!walking) return std::unexpected(w.error);
  return std::move(w.meshes);
}

}  // namespace kv_3d
