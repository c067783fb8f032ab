#include "kv-catalog/pricing.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "kv-catalog/lcsc.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo FEE_FIELDS[] = {req<&Fee::item>("item"), req<&Fee::amount>("amount")};
constexpr kv_json::RecordInfo FEE{.expecting = "struct Fee", .fields = FEE_FIELDS};

// Every key is written, an unknown value as null.
constexpr FieldInfo PRICED_LINE_FIELDS[] = {
    req<&PricedLine::lcsc>("lcsc"),
    req<&PricedLine::designators>("designators"),
    req<&PricedLine::per_board>("perBoard"),
    req<&PricedLine::needed>("needed"),
    req<&PricedLine::charged>("charged"),
    opt<&PricedLine::unit_price>("unitPrice").always_written(),
    opt<&PricedLine::extended_price>("extendedPrice").always_written(),
    req<&PricedLine::fees>("fees"),
    opt<&PricedLine::stock>("stock").always_written(),
    opt<&PricedLine::enough_stock>("enoughStock").always_written(),
    opt<&PricedLine::jlc>("jlc").always_written(),
    opt<&PricedLine::checked_at, UtcTimeCodec>("checkedAt").always_written(),
    opt<&PricedLine::source>("source").always_written(),
    req<&PricedLine::problems>("problems"),
};
constexpr kv_json::RecordInfo PRICED_LINE{.expecting = "struct PricedLine",
                                          .fields = PRICED_LINE_FIELDS};

constexpr FieldInfo BOM_PRICE_FIELDS[] = {
    req<&BomPrice::boards>("boards"),
    req<&BomPrice::currency>("currency"),
    req<&BomPrice::lines>("lines"),
    req<&BomPrice::parts>("parts"),
    req<&BomPrice::fees>("fees"),
    req<&BomPrice::total>("total"),
    req<&BomPrice::complete>("complete"),
    opt<&BomPrice::oldest_check, UtcTimeCodec>("oldestCheck").always_written(),
};
constexpr kv_json::RecordInfo BOM_PRICE{.expecting = "struct BomPrice", .fields = BOM_PRICE_FIELDS};

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > U64_MAX - b ? U64_MAX : a + b;
}

// What has to be bought: the largest of the need, the minimum order and the
// first break, then the attrition on top (saturating at the 64-bit limit).
std::uint64_t charged_quantity(std::uint64_t needed, const CatalogPart& part) {
  if (needed == 0) return 0;
  std::uint64_t q = needed;
  if (part.min_order) q = std::max(q, *part.min_order);
  if (!part.prices.empty()) q = std::max(q, part.prices.front().min);
  if (part.attrition) q = saturating_add(q, *part.attrition);
  return q;
}

struct Merged {
  std::string lcsc;
  std::vector<std::string> designators;
  std::uint32_t quantity = 0;
};

PricedLine price_line(const Merged& m, std::uint32_t boards, const CatalogPart* part,
                      const BomPricing& pricing) {
  PricedLine line;
  line.lcsc = m.lcsc;
  line.designators = m.designators;
  line.per_board = m.quantity;
  line.needed = static_cast<std::uint64_t>(m.quantity) * boards;
  if (part == nullptr) {
    line.charged = line.needed;
    line.problems.push_back(m.lcsc + " hasn't been found in the catalog, so it isn't priced");
    return line;
  }
  line.charged = charged_quantity(line.needed, *part);
  line.stock = part->stock;
  if (part->stock) line.enough_stock = *part->stock >= line.charged;
  line.jlc = part->jlc;
  line.checked_at = part->checked_at;
  if (part->stock_checked_at && *part->stock_checked_at < part->checked_at) {
    line.checked_at = part->stock_checked_at;
  }
  line.source = part->source;
  const PriceBreak* chosen = price_break_for(part->prices, line.charged);
  if (chosen == nullptr) {
    line.problems.emplace_back("the catalog lists no price");
  } else if (part->currency == pricing.currency) {
    line.unit_price = chosen->price;
    line.extended_price = static_cast<double>(line.charged) * chosen->price;
  } else {
    line.problems.push_back("priced in " + part->currency + ", not " + pricing.currency +
                            ", so it isn't added up");
  }
  if (!part->stock) {
    line.problems.emplace_back("its stock is unknown");
  } else if (*part->stock < line.charged) {
    line.problems.push_back("only " + kv_model::group_digits(*part->stock) + " in stock of " +
                            kv_model::group_digits(line.charged) + " needed");
  }
  if (!part->jlc) {
    line.problems.emplace_back("its JLCPCB class is unknown, so it is costed as Extended");
  }
  line.fees = class_charges(pricing.fees, part->jlc.value_or(JlcClass::extended));
  return line;
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Fee>) {
  return FEE;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PricedLine>) {
  return PRICED_LINE;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<BomPrice>) {
  return BOM_PRICE;
}

std::vector<Fee> class_charges(std::span<const FeeRule> rules, JlcClass jlc) {
  std::vector<Fee> out;
  for (const FeeRule& rule : rules) {
    if (std::find(rule.classes.begin(), rule.classes.end(), jlc) != rule.classes.end()) {
      out.push_back({rule.item, rule.amount});
    }
  }
  return out;
}

std::unordered_map<std::string_view, const CatalogPart*> parts_by_lcsc(
    std::span<const CatalogPart> parts) {
  std::unordered_map<std::string_view, const CatalogPart*> out;
  out.reserve(parts.size());
  for (const CatalogPart& p : parts) out.insert_or_assign(std::string_view(p.lcsc), &p);
  return out;
}

BomPrice price_bom(std::span<const BomLine> lines, std::uint32_t boards,
                   std::span<const CatalogPart> parts, const BomPricing& pricing) {
  // The later of two records of one number is the one used.
  const auto index = parts_by_lcsc(parts);

  std::vector<Merged> merged;
  std::unordered_map<std::string, std::size_t> merged_at;
  std::vector<const BomLine*> unnumbered;
  for (const BomLine& line : lines) {
    auto number = normalize_lcsc(line.lcsc);
    if (!number) {
      unnumbered.push_back(&line);
      continue;
    }
    if (auto it = merged_at.find(*number); it != merged_at.end()) {
      Merged& m = merged[it->second];
      const std::uint64_t sum = static_cast<std::uint64_t>(m.quantity) + line.quantity;
      m.quantity = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
      m.designators.insert(m.designators.end(), line.designators.begin(), line.designators.end());
      continue;
    }
    merged_at.emplace(*number, merged.size());
    merged.push_back({std::move(*number), line.designators, line.quantity});
  }

  BomPrice out;
  out.boards = boards;
  out.currency = pricing.currency;
  out.lines.reserve(merged.size() + unnumbered.size());
  for (const Merged& m : merged) {
    auto it = index.find(m.lcsc);
    out.lines.push_back(price_line(m, boards, it == index.end() ? nullptr : it->second, pricing));
  }
  for (const BomLine* line : unnumbered) {
    PricedLine p;
    p.lcsc = line->lcsc;
    p.designators = line->designators;
    p.per_board = line->quantity;
    p.needed = static_cast<std::uint64_t>(line->quantity) * boards;
    p.charged = p.needed;
    p.problems.push_back("`" + line->lcsc + "` isn't an LCSC part number like C2040");
    out.lines.push_back(std::move(p));
  }
  for (const PricedLine& line : out.lines) {
    if (line.extended_price) out.parts += *line.extended_price;
    for (const Fee& fee : line.fees) out.fees += fee.amount;
    if (!line.problems.empty()) out.complete = false;
    if (line.checked_at && (!out.oldest_check || *line.checked_at < *out.oldest_check)) {
      out.oldest_check = line.checked_at;
    }
  }
  out.total = out.parts + out.fees;
  return out;
}

}  // namespace kv_catalog
