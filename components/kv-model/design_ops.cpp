#include "kv-model/design_ops.hpp"

#include <array>
#include <utility>
#include <variant>

#include "kv-model/migrate.hpp"

namespace kv_model {
namespace {

template <class Self>
auto* first_with_id(Self& items, std::string_view id) {
  for (auto& item : items) {
    if (item.id == id) return &item;
  }
  return static_cast<decltype(&items.front())>(nullptr);
}

template <class Nets>
auto* first_named(Nets& nets, std::string_view name) {
  using Named = std::conditional_t<std::is_const_v<Nets>, const NamedNet, NamedNet>;
  for (auto& net : nets) {
    if (auto* named = std::get_if<NamedNet>(&net); named && named->name == name) return named;
  }
  return static_cast<Named*>(nullptr);
}

struct RuleSlot {
  std::string_view key;
  std::optional<Expr> Rules::*slot;
};

constexpr std::array<RuleSlot, 14> RULE_SLOTS{{
    {"clearance", &Rules::clearance},
    {"trackWidth", &Rules::track_width},
    {"viaDrill", &Rules::via_drill},
    {"viaDiameter", &Rules::via_diameter},
    {"annularRing", &Rules::annular_ring},
    {"drill", &Rules::drill},
    {"holeToHole", &Rules::hole_to_hole},
    {"holeClearance", &Rules::hole_clearance},
    {"edgeClearance", &Rules::edge_clearance},
    {"silkWidth", &Rules::silk_width},
    {"silkTextHeight", &Rules::silk_text_height},
    {"silkClearance", &Rules::silk_clearance},
    {"maskWeb", &Rules::mask_web},
    {"maskExpansion", &Rules::mask_expansion},
}};

void lay_over(std::optional<std::string>& target, std::optional<std::string>& other) {
  if (other) target = std::move(other);
}

void add_paths(std::vector<const PartPath*>& out, const std::vector<PartPath>& paths) {
  for (const auto& path : paths) out.push_back(&path);
}

}  // namespace

Design new_design(std::string title) {
  Design design;
  design.version = DESIGN_VERSION;
  design.title = std::move(title);
  return design;
}

const Part* find_part(const Design& design, std::string_view id) {
  return first_with_id(design.parts, id);
}
Part* find_part(Design& design, std::string_view id) {
  return first_with_id(design.parts, id);
}
const Block* find_block(const Design& design, std::string_view id) {
  return first_with_id(design.blocks, id);
}
Block* find_block(Design& design, std::string_view id) {
  return first_with_id(design.blocks, id);
}

const NamedNet* find_named_net(const Design& design, std::string_view name) {
  return first_named(design.nets, name);
}
NamedNet* find_named_net(Design& design, std::string_view name) {
  return first_named(design.nets, name);
}

std::optional<Expr>* get_mut(Rules& rules, std::string_view key) {
  for (const auto& rule : RULE_SLOTS) {
    if (rule.key == key) return &(rules.*rule.slot);
  }
  return nullptr;
}

std::span<const std::string_view> rule_keys() {
  static constexpr auto KEYS = [] {
    std::array<std::string_view, RULE_SLOTS.size()> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = RULE_SLOTS[i].key;
    return keys;
  }();
  return KEYS;
}

void merge(PartOverride& target, PartOverride&& other) {
  lay_over(target.part, other.part);
  lay_over(target.value, other.value);
  lay_over(target.package, other.package);
  lay_over(target.name, other.name);
  lay_over(target.note, other.note);
  if (other.dnp) target.dnp = other.dnp;
  if (other.sourcing) target.sourcing = std::move(other.sourcing);
  for (auto& [key, text] : other.attributes)
    target.attributes.insert_or_assign(key, std::move(text));
}

std::vector<const PartPath*> part_paths(const PlacementConstraint& constraint) {
  std::vector<const PartPath*> out;
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, NearConstraint>) {
          out = {&kind.near, &kind.to};
        } else if constexpr (std::is_same_v<K, AwayConstraint>) {
          out = {&kind.away, &kind.from};
        } else if constexpr (std::is_same_v<K, GroupConstraint>) {
          add_paths(out, kind.group);
        } else {
          add_paths(out, kind.parts);
        }
      },
      constraint.kind);
  return out;
}

}  // namespace kv_model
