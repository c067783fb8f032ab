#include "kv-board/board.hpp"

#include <algorithm>
#include <array>

// g++ 12 sees out-of-bounds reads and uninitialised values in the R-tree's node
// splitting on insertion, which it cannot have (fixed-capacity arrays sized by the split).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace kv_board {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

std::string_view copper_layer_name(CopperCode code) {
  static constexpr std::array<std::string_view, 4> NAMES{"F.Cu", "In1.Cu", "In2.Cu", "B.Cu"};
  return code < NAMES.size() ? NAMES[code] : std::string_view{};
}

kv_json::Value PadFunction::to_value() const {
  switch (kind) {
    case Kind::SmdPad:
      return kv_json::Value("smdPad");
    case Kind::ComponentPad:
      return kv_json::Value("componentPad");
    case Kind::ViaPad:
      return kv_json::Value("viaPad");
    case Kind::HeatsinkPad:
      return kv_json::Value("heatsinkPad");
    case Kind::FiducialPad: {
      kv_json::Object inner;
      inner.insert("local", kv_json::Value(local));
      kv_json::Object outer;
      outer.insert("fiducialPad", kv_json::Value(std::move(inner)));
      return kv_json::Value(std::move(outer));
    }
    case Kind::TestPad:
      return kv_json::Value("testPad");
    case Kind::ConnectorPad:
      return kv_json::Value("connectorPad");
    case Kind::None:
      break;
  }
  return kv_json::Value("none");
}

// ---- CopperTree ----

using BoxF = bg::model::box<bg::model::point<double, 2, bg::cs::cartesian>>;
using TreeEntry = std::pair<BoxF, std::size_t>;

struct CopperTree::Tree {
  bgi::rtree<TreeEntry, bgi::rstar<6>> rtree;
};

namespace {
BoxF to_box(const Rect& r) {
  const auto f = r.to_f64();
  return BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]});
}
}  // namespace

CopperTree::CopperTree() = default;

CopperTree::CopperTree(std::vector<std::pair<Rect, std::size_t>> entries)
    : entries_(std::move(entries)) {
  std::vector<TreeEntry> boxes;
  boxes.reserve(entries_.size());
  for (const auto& [rect, index] : entries_) boxes.emplace_back(to_box(rect), index);
  // The range constructor bulk-loads the tree.
  tree_ = std::make_unique<Tree>(Tree{bgi::rtree<TreeEntry, bgi::rstar<6>>(boxes)});
}

CopperTree::CopperTree(const CopperTree& other) : CopperTree(other.entries_) {}
CopperTree& CopperTree::operator=(const CopperTree& other) {
  if (this != &other) *this = CopperTree(other.entries_);
  return *this;
}
CopperTree::CopperTree(CopperTree&&) noexcept = default;
CopperTree& CopperTree::operator=(CopperTree&&) noexcept = default;
CopperTree::~CopperTree() = default;

std::vector<std::size_t> CopperTree::query(const Rect& box) const {
  std::vector<std::size_t> out;
  if (!tree_) return out;
  tree_->rtree.query(bgi::intersects(to_box(box)),
                     boost::make_function_output_iterator(
                         [&](const TreeEntry& entry) { out.push_back(entry.second); }));
  return out;
}

void CopperTree::insert(const Rect& box, std::size_t index) {
  if (!tree_) tree_ = std::make_unique<Tree>();
  entries_.emplace_back(box, index);
  tree_->rtree.insert(TreeEntry{to_box(box), index});
}

// ---- BuiltBoard ----

bool IsolationBarrier::separates(std::size_t a, std::size_t b) const {
  auto in = [](const std::vector<std::size_t>& side, std::size_t net) {
    return std::binary_search(side.begin(), side.end(), net);
  };
  if (in(field, a) && in(logic, b)) return true;
  return in(logic, a) && in(field, b);
}

Coord barrier_gap_max(const std::vector<IsolationBarrier>& barriers, std::size_t a, std::size_t b,
                      Coord start) {
  Coord gap = start;
  for (const IsolationBarrier& barrier : barriers)
    if (barrier.separates(a, b)) gap = std::max(gap, barrier.gap);
  return gap;
}

std::string BuiltBoard::part_phrase(std::size_t part) const {
  const BoardPart& p = parts[part];
  if (p.designator.empty()) return "`" + p.id + "`";
  return p.designator + " (`" + p.id + "`)";
}

std::string BuiltBoard::pad_phrase(std::size_t pad) const {
  const BoardPad& p = pads[pad];
  const BoardPart& part = parts[p.part];
  const std::string& who = part.designator.empty() ? part.id : part.designator;
  if (p.number.empty()) return "a hole of " + who;
  return "pad " + p.number + " of " + who;
}

std::string BuiltBoard::pad_ref(std::size_t pad) const {
  const BoardPad& p = pads[pad];
  const BoardPart& part = parts[p.part];
  if (p.number.empty()) return part.id + "@" + std::to_string(p.index);
  std::size_t same = 0;
  for (std::size_t i = part.pads.begin; i < part.pads.end && i < pads.size(); ++i) {
    if (pads[i].number == p.number) ++same;
  }
  if (same >= 2) return part.id + "#" + p.number + "@" + std::to_string(p.index);
  return part.id + "#" + p.number;
}

std::optional<std::size_t> BuiltBoard::net_index(std::string_view name) const {
  const auto it =
      std::lower_bound(nets.begin(), nets.end(), name,
                       [](const BoardNet& net, std::string_view n) { return net.name < n; });
  if (it == nets.end() || it->name != name) return std::nullopt;
  return static_cast<std::size_t>(it - nets.begin());
}

std::vector<std::size_t> BuiltBoard::copper_on(CopperCode layer, const Rect& box) const {
  for (std::size_t i = 0; i < copper_layers.size() && i < copper_trees.size(); ++i) {
    if (copper_layers[i] == layer) return copper_trees[i].query(box);
  }
  return {};
}

Rect BuiltBoard::extent() const {
  std::optional<Rect> box = outline.polygons.bounds();
  for (const BoardPart& part : parts) box = Rect::union_opt(box, part.bounds);
  return box.value_or(Rect{});
}

}  // namespace kv_board
