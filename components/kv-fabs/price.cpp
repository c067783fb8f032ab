// Board prices and the money rules shared with the assembly estimate.
#include "kv-fabs/price.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kv-fabs/validate.hpp"
#include "kv-json/codec.hpp"

namespace kv_fabs {

namespace {

using kv_json::FieldInfo;
using kv_json::req;

constexpr FieldInfo ITEM_FIELDS[] = {req<&Item::name>("name"), req<&Item::amount>("amount")};

constexpr FieldInfo ESTIMATE_FIELDS[] = {
    req<&Estimate::fab>("fab"),           req<&Estimate::process>("process"),
    req<&Estimate::currency>("currency"), req<&Estimate::checked>("checked"),
    req<&Estimate::quantity>("quantity"), req<&Estimate::tier>("tier"),
    req<&Estimate::items>("items"),       req<&Estimate::total>("total"),
    req<&Estimate::notes>("notes")};

// ---- exact decimals ----
//
// Binary floats cannot hold most cent values, so rounding round(x * 100) / 100
// decides halves on a neighbour of the amount (1.005 is stored just below and
// would give 1.00). Money is rounded on the amount's shortest decimal text
// instead, and summed as whole cents.

using Wide = __int128;

// A decimal m x 10^e with m holding at most 17 digits (the shortest text).
struct Decimal {
  Wide m = 0;
  int e = 0;
};

constexpr Wide pow10(int n) {
  Wide p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Values kept below this stay clear of overflow when added or scaled once more.
constexpr Wide LIMIT = pow10(36);

// The shortest decimal text of a finite double, as digits and an exponent.
Decimal shortest(double x) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal d;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  int digits_after_point = 0;
  bool after_point = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      after_point = true;
      continue;
    }
    d.m = d.m * 10 + (text[i] - '0');
    if (after_point) ++digits_after_point;
  }
  int exponent = 0;
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  d.e = exponent - digits_after_point;
  if (negative) d.m = -d.m;
  return d;
}

// Whole cents of an exact decimal, halves away from zero; none when the cents
// would not stay below LIMIT.
std::optional<Wide> to_cents(Decimal d) {
  if (d.e >= -2) {
    Wide c = d.m;
    for (int i = 0; i < d.e + 2; ++i) {
      if (c >= LIMIT / 10 || c <= -LIMIT / 10) return std::nullopt;
      c *= 10;
    }
    if (c >= LIMIT || c <= -LIMIT) return std::nullopt;
    return c;
  }
  const int drop = -2 - d.e;
  if (drop > 36) return Wide{0};  // far below half a cent
  const Wide unit = pow10(drop);
  const bool negative = d.m < 0;
  const Wide magnitude = negative ? -d.m : d.m;
  Wide q = magnitude / unit;
  if ((magnitude % unit) * 2 >= unit) ++q;
  return negative ? -q : q;
}

// Whole cents as the nearest double.
double from_cents(Wide cents) {
  if (cents == 0) return 0.0;
  const bool negative = cents < 0;
  Wide magnitude = negative ? -cents : cents;
  char digits[48];
  int n = 0;
  while (magnitude > 0) {
    digits[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  }
  std::string text = negative ? "-" : "";
  for (int i = n - 1; i >= 0; --i) text += digits[i];
  text += "e-2";
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

// The cents of an amount already rounded, or none when it is too large to
// hold (or not finite).
std::optional<Wide> cents_of(double rounded) {
  if (!std::isfinite(rounded)) return std::nullopt;
  if (rounded == 0) return Wide{0};
  return to_cents(shortest(rounded));
}

// ---- boards ----

constexpr double SIDE_TOLERANCE = 1e-6;

std::string title(const Profile& profile, const Process& process) {
  return profile.name + " " + process.name;
}

std::string size_text(SizePair size) {
  return number_text(size[0]) + " x " + number_text(size[1]);
}

struct Candidate {
  std::string id;  // the tier's id, or "promo"
  std::string name;
  std::vector<Item> lines;
  std::uint32_t quantity = 0;
};

bool promo_qualifies(const Promo& promo, SizePair size, std::uint32_t sold, double board_m2,
                     const Options& options, std::uint32_t layers) {
  const double small = std::min(size[0], size[1]);
  const double large = std::max(size[0], size[1]);
  if (promo.max_size) {
    const SizePair& m = *promo.max_size;
    if (!(std::min(m[0], m[1]) + SIDE_TOLERANCE >= small) ||
        !(std::max(m[0], m[1]) + SIDE_TOLERANCE >= large)) {
      return false;
    }
  }
  if (!promo.quantities.empty() &&
      std::find(promo.quantities.begin(), promo.quantities.end(), sold) == promo.quantities.end()) {
    return false;
  }
  if (promo.max_quantity && sold > *promo.max_quantity) return false;
  if (promo.max_order_m2 && !(*promo.max_order_m2 + 1e-12 >= sold * board_m2)) return false;
  return matches(promo.when, options, layers);
}

// The tier's quantity for the sold quantity, rounded up to its multiple in 64
// bits; none when the tier doesn't sell it.
std::optional<std::uint32_t> tier_quantity(const PriceTier& tier, std::uint32_t sold,
                                           double board_m2) {
  std::uint64_t n = sold;
  if (tier.multiple_of && *tier.multiple_of > 0) {
    const std::uint64_t m = *tier.multiple_of;
    n = (n + m - 1) / m * m;
  }
  // A count the estimate can't state is not a quantity the tier sells.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (tier.min_quantity && n < *tier.min_quantity) return std::nullopt;
  if (tier.max_quantity && n > *tier.max_quantity) return std::nullopt;
  if (tier.min_order_m2 && !(static_cast<double>(n) * board_m2 >= *tier.min_order_m2 - 1e-9)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Item>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Item", .fields = ITEM_FIELDS};
  return INFO;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<Estimate>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Estimate",
                                            .fields = ESTIMATE_FIELDS};
  return INFO;
}

double round_cents(double amount) {
  if (!std::isfinite(amount)) return amount;
  if (amount == 0) return 0.0;
  const Decimal d = shortest(amount);
  // Two decimals or fewer: nothing to round (this covers every amount too
  // large for whole cents to be counted).
  if (d.e >= -2) return amount;
  return from_cents(*to_cents(d));
}

MergedItems merge_items(const std::vector<Item>& lines) {
  MergedItems out;
  for (const Item& line : lines) {
    auto same = std::find_if(out.items.begin(), out.items.end(),
                             [&](const Item& i) { return i.name == line.name; });
    if (same != out.items.end()) {
      same->amount += line.amount;
    } else {
      out.items.push_back(line);
    }
  }
  Wide cents = 0;
  bool exact = true;
  double sum = 0;
  for (Item& item : out.items) {
    item.amount = round_cents(item.amount);
    sum += item.amount;
    const std::optional<Wide> c = cents_of(item.amount);
    if (c && exact) {
      cents += *c;
      if (cents >= LIMIT || cents <= -LIMIT) exact = false;
    } else {
      exact = false;
    }
  }
  // Amounts beyond counting in cents have no cents to lose: their float sum,
  // rounded, is the total.
  out.total = exact ? from_cents(cents) : round_cents(sum);
  return out;
}

namespace {

// What a service must still charge to cost `amount` more than another whose
// total is `other_total`, when its own lines come to `total`: rounded to
// cents on the exact decimals, the float formula only where they don't fit.
double money_shortfall(double amount, double total, double other_total) {
  if (std::isfinite(amount) && std::isfinite(total) && std::isfinite(other_total)) {
    const std::optional<Wide> t = cents_of(total);
    const std::optional<Wide> o = cents_of(other_total);
    if (t && o) {
      Decimal a = amount == 0 ? Decimal{} : shortest(amount);
      Decimal diff{*t - *o, -2};
      // Align both to the finer exponent while that stays exact.
      if (a.e > -2) {
        const int scale = a.e + 2;
        if (scale <= 18) {
          a = Decimal{a.m * pow10(scale), -2};
        }
      } else if (a.e < -2 && -2 - a.e <= 36) {
        const Wide p = pow10(-2 - a.e);
        if (diff.m < LIMIT / p && diff.m > -LIMIT / p) diff = Decimal{diff.m * p, a.e};
      }
      if (a.e == diff.e) {
        if (auto c = to_cents(Decimal{a.m - diff.m, a.e})) return from_cents(*c);
      }
    }
  }
  return round_cents(amount - (total - other_total));
}

}  // namespace

std::optional<Item> charge_amount(const Charge& charge, SizePair size, std::uint32_t quantity) {
  const double w = size[0];
  const double h = size[1];
  if (charge.small_side && std::min(w, h) > *charge.small_side + SIDE_TOLERANCE) {
    return std::nullopt;
  }
  double a = w * h / 1000000;
  if (charge.over_board_m2) {
    if (a <= *charge.over_board_m2 + 1e-12) return std::nullopt;
    a = a - *charge.over_board_m2;
  }
  const double n = quantity;
  const double fixed = charge.fixed.value_or(0);
  const double per_m2 = charge.per_m2.value_or(0);
  const double per_board = charge.per_board.value_or(0);
  const double per_board_m2 = charge.per_board_m2.value_or(0);
  const double amount = ((fixed + (per_m2 * a) * n) + n * per_board) + a * per_board_m2;
  return Item{charge.item, amount};
}

std::expected<Estimate, std::string> board_price(ProcessRef ref, const Options& options,
                                                 SizePair size, std::uint32_t quantity) {
  const Profile& profile = *ref.profile;
  const Process& process = *ref.process;
  if (!profile.pricing) {
    return std::unexpected(profile.name +
                           " publishes no prices, so Korvane can't estimate its boards.");
  }
  const BoardPricing* model = ref.board_pricing();
  if (model == nullptr) {
    return std::unexpected("Korvane has no prices for " + title(profile, process) + ".");
  }
  const double w = size[0];
  const double h = size[1];
  if (!(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0)) {
    return std::unexpected("The board must have a size to price, not " + size_text(size) + " mm.");
  }
  if (quantity == 0) return std::unexpected("Order at least one board.");

  std::uint32_t sold = quantity;
  if (model->min_quantity && sold < *model->min_quantity) sold = *model->min_quantity;
  for (std::uint32_t listed : model->quantities) {
    if (listed >= sold) {
      sold = listed;
      break;
    }
  }
  const double board_m2 = w * h / 1000000;

  std::vector<Candidate> candidates;
  for (const Promo& promo : model->promos) {
    if (!promo_qualifies(promo, size, sold, board_m2, options, process.layers)) continue;
    candidates.push_back(Candidate{"promo", promo.item, {Item{promo.item, promo.price}}, sold});
  }
  if (candidates.empty()) {
    for (const PriceTier& tier : model->tiers) {
      const std::optional<std::uint32_t> n = tier_quantity(tier, sold, board_m2);
      if (!n) continue;
      Candidate c{tier.id, tier.name, {}, *n};
      for (const Charge& charge : tier.charges) {
        if (auto line = charge_amount(charge, size, *n)) c.lines.push_back(std::move(*line));
      }
      candidates.push_back(std::move(c));
    }
  }

  const Candidate* best = nullptr;
  MergedItems best_items;
  for (Candidate& c : candidates) {
    for (const Adder& adder : model->adders) {
      if (!adder.tiers.empty() &&
          std::find(adder.tiers.begin(), adder.tiers.end(), c.id) == adder.tiers.end()) {
        continue;
      }
      if (!matches(adder.when, options, process.layers)) continue;
      if (auto line = charge_amount(adder.charge, size, c.quantity)) {
        c.lines.push_back(std::move(*line));
      }
    }
    MergedItems merged = merge_items(c.lines);
    // A total beyond the float range is no price anyone can be shown.
    if (!std::isfinite(merged.total)) continue;
    if (best == nullptr || merged.total < best_items.total) {
      best = &c;
      best_items = std::move(merged);
    }
  }
  if (best == nullptr) {
    return std::unexpected(title(profile, process) + " has no price for " + std::to_string(sold) +
                           " boards of " + size_text(size) + " mm.");
  }

  const Pricing& pricing = *profile.pricing;
  Estimate e;
  e.fab = profile.name;
  e.process = process.id;
  e.currency = pricing.currency;
  e.checked = pricing.checked;
  e.quantity = best->quantity;
  e.tier = best->name;
  e.items = std::move(best_items.items);
  e.total = best_items.total;
  e.notes = pricing.notes;
  if (best->quantity != quantity) {
    e.notes.push_back("Priced for " + std::to_string(best->quantity) +
                      " boards, the nearest quantity " + profile.name + " sells at or above " +
                      std::to_string(quantity) + ".");
  }
  for (const Unpriced& u : model->unpriced) {
    if (matches(u.when, options, process.layers))
      e.notes.push_back("Not included: " + u.note + ".");
  }
  return e;
}

// ---- assembly ----

namespace {

std::optional<std::string> source_url(const Profile& profile, std::string_view id) {
  const Source* s = profile.source(id);
  return s != nullptr ? s->url : std::nullopt;
}

bool offers(const std::vector<Side>& sides, Side side) {
  return std::find(sides.begin(), sides.end(), side) != sides.end();
}

std::string counts_text(const std::vector<std::uint32_t>& counts) {
  std::vector<std::string> words;
  for (std::uint32_t c : counts) words.push_back(std::to_string(c));
  return join_or(words);
}

std::string range_text(const Range& range) {
  if (range.min && range.max) {
    return format_short_number(*range.min) + " to " + format_short_number(*range.max) + " mm";
  }
  if (range.min) return "at least " + format_short_number(*range.min) + " mm";
  return "up to " + format_short_number(range.max.value_or(0)) + " mm";
}

bool combo_matches(const Combo& combo, std::uint32_t layers, const Options& options) {
  return std::find(combo.layers.begin(), combo.layers.end(), layers) != combo.layers.end() &&
         std::fabs(combo.thickness - options.thickness) <= 1e-6 &&
         std::find(combo.mask.begin(), combo.mask.end(), options.mask) != combo.mask.end() &&
         std::find(combo.finish.begin(), combo.finish.end(), options.finish) != combo.finish.end();
}

// The rate of the first tier that reaches the count, else the last tier's;
// 0 for a fee without tiers.
double rate(const Fee& fee, double count) {
  if (fee.tiers.empty()) return 0;
  for (const Tier& t : fee.tiers) {
    if (count <= t.up_to + 1e-6) return t.rate;
  }
  return fee.tiers.back().rate;
}

std::expected<Estimate, std::string> estimate_assembly(const Profile& profile,
                                                       const Process& process,
                                                       const Options& options,
                                                       const AssemblyOrder& order,
                                                       bool handling_fee);

// The fee's line amount for the order, or none (see the handling fee apart).
std::optional<double> fee_amount(const Service& service, const Fee& fee,
                                 const AssemblyOrder& order) {
  const double boards = order.boards;
  const double area = order.size[0] * order.size[1] / 100;  // one board, cm²
  const double smt = static_cast<double>(order.smt_joints) * boards;
  const double tht = static_cast<double>(order.tht_joints) * boards;
  const double xray = static_cast<double>(order.xray_parts) * boards;
  const double sides = static_cast<double>(std::max<std::size_t>(order.sides.size(), 1));
  const double m = fee.amount.value_or(0);
  switch (fee.basis) {
    case FeeBasis::Order:
      return m + fee.per_cm2.value_or(0) * area * boards;
    case FeeBasis::Side:
      return m * sides;
    case FeeBasis::SmtJoint:
      return rate(fee, smt) * smt;
    case FeeBasis::ThtJoint:
      return rate(fee, tht) * tht;
    case FeeBasis::ThtOrder:
      if (tht > 0) return m;
      return std::nullopt;
    case FeeBasis::UniquePart: {
      double unique = 0;
      for (PartClass c : fee.classes) unique += order.unique_parts[static_cast<std::size_t>(c)];
      return m * unique;
    }
    case FeeBasis::LargeBoard:
      if (fee.over_cm2 && area > *fee.over_cm2) return m;
      return std::nullopt;
    case FeeBasis::XrayPart:
      return rate(fee, xray) * xray;
    case FeeBasis::SmtMinimumPerBoard: {
      if (!(smt > 0)) return std::nullopt;
      double placed = 0;
      for (const Fee& f : service.fees) {
        if (f.basis == FeeBasis::SmtJoint) placed += rate(f, smt) * smt;
      }
      return std::max(m * boards - placed, 0.0);
    }
    case FeeBasis::BoardQuantity:
      if (fee.tiers.empty()) return std::nullopt;
      return rate(fee, boards);
    case FeeBasis::MinimumOver:
      return std::nullopt;
  }
  return std::nullopt;
}

std::expected<Estimate, std::string> estimate_assembly(const Profile& profile,
                                                       const Process& process,
                                                       const Options& options,
                                                       const AssemblyOrder& order,
                                                       bool handling_fee) {
  const auto found = find_order_service(profile, order);
  if (!found) return std::unexpected(found.error());
  const Service& service = **found;
  if (order.boards == 0) return std::unexpected("Assemble at least one board.");
  Estimate e;
  e.fab = profile.name;
  e.process = process.id;
  e.currency = profile.pricing ? profile.pricing->currency : "USD";
  e.checked = profile.pricing ? profile.pricing->checked : profile.last_checked;
  e.quantity = order.boards;
  const Assembly& assembly = *profile.assembly;
  e.notes.push_back(
      "Assembly only: the boards are estimated separately, and parts are charged at " +
      (assembly.parts ? assembly.parts->catalog + "'s" : std::string("the fab's")) +
      " prices, with spares for attrition.");
  for (const UnpricedFee& u : service.unpriced) e.notes.push_back("Not included: " + u.note + ".");

  std::vector<Item> lines;
  const auto finish = [&](std::string tier) {
    MergedItems merged = merge_items(lines);
    e.tier = std::move(tier);
    e.items = std::move(merged.items);
    e.total = merged.total;
    return e;
  };
  if (service.promo) {
    const AssemblyPromo& p = *service.promo;
    // Products of two counts are taken in 64 bits: a wrapped product would
    // let a huge order pass for a small one.
    const std::uint64_t boards = order.boards;
    const std::uint64_t unique =
        std::uint64_t{order.unique_parts[0]} + order.unique_parts[1] + order.unique_parts[2];
    const bool fits = boards <= p.max_boards && order.parts <= p.max_parts_per_board &&
                      order.parts * boards <= p.max_parts && unique <= p.max_unique_parts &&
                      order.tht_joints * boards <= p.max_tht_joints;
    if (fits) {
      lines.push_back(Item{p.item, p.price});
      e.notes.push_back(p.note);
      return finish(p.item);
    }
    if (service.quote_only) {
      return std::unexpected(profile.name + " prices " + service.name +
                             " after reviewing the files; this order is beyond its " + p.item +
                             " (at most " + std::to_string(p.max_boards) + " boards, " +
                             std::to_string(p.max_parts_per_board) + " parts a board, " +
                             std::to_string(p.max_parts) + " parts, " +
                             std::to_string(p.max_unique_parts) + " unique parts and " +
                             std::to_string(p.max_tht_joints) + " through-hole joints in all).");
    }
  } else if (service.quote_only) {
    return std::unexpected(profile.name + " prices " + service.name +
                           " after reviewing the files.");
  }

  for (const Fee& fee : service.fees) {
    const std::optional<double> amount = fee_amount(service, fee, order);
    if (amount && *amount > 0) lines.push_back(Item{fee.item, *amount});
  }

  if (handling_fee) {
    for (const Fee& fee : service.fees) {
      if (fee.basis != FeeBasis::MinimumOver || !fee.over || !fee.amount) continue;
      AssemblyOrder other_order = order;
      other_order.service = *fee.over;
      const auto other = find_order_service(profile, other_order);
      if (!other || !(*other)->takes_parts(order)) continue;
      const std::vector<ProcessProblem> problems =
          Service::check_order(profile, process, options, other_order);
      if (std::any_of(problems.begin(), problems.end(),
                      [](const ProcessProblem& p) { return p.severity == Severity::Error; })) {
        continue;
      }
      const auto nested = estimate_assembly(profile, process, options, other_order, false);
      if (!nested) continue;
      const double own = merge_items(lines).total;
      const double shortfall = money_shortfall(*fee.amount, own, nested->total);
      if (!(shortfall > 0)) continue;
      lines.push_back(Item{fee.item, shortfall});
      e.notes.push_back(fee.item + ": " + nested->tier + " could assemble this order for " +
                        format_money(nested->total, e.currency) + ", and " + service.name +
                        " must cost at least " + format_money(*fee.amount, e.currency) +
                        " more, so " + profile.name + " charges the shortfall.");
    }
  }
  return finish(service.name);
}

}  // namespace

const Service* assembly_service(const Profile& profile, std::string_view id) {
  if (!profile.assembly) return nullptr;
  for (const Service& s : profile.assembly->services) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::expected<const Service*, std::string> find_order_service(const Profile& profile,
                                                              const AssemblyOrder& order) {
  if (!profile.assembly || profile.assembly->services.empty()) {
    return std::unexpected(profile.name + " doesn't assemble boards.");
  }
  if (const Service* s = assembly_service(profile, order.service)) return s;
  std::vector<std::string_view> ids;
  for (const Service& s : profile.assembly->services) ids.push_back(s.id);
  return std::unexpected(profile.name + " has no `" + order.service +
                         "` assembly service: choose " + join_or(ids) + ".");
}

std::vector<ProcessProblem> Service::check_order(const Profile& profile, const Process& process,
                                                 const Options& options,
                                                 const AssemblyOrder& order) {
  const auto found = find_order_service(profile, order);
  if (!found) return {ProcessProblem{"assembly", found.error(), std::nullopt, Severity::Error}};
  const Service& service = **found;
  const std::optional<std::string> url = source_url(profile, service.source);
  std::vector<ProcessProblem> out;
  const auto problem = [&](std::string field, std::string message) {
    out.push_back(ProcessProblem{std::move(field), std::move(message), url, Severity::Error});
  };
  const std::uint32_t layers = process.layers;
  if (std::find(service.layers.begin(), service.layers.end(), layers) == service.layers.end()) {
    problem("layers", service.name + " takes " + counts_text(service.layers) +
                          "-layer boards, not " + std::to_string(layers) + "-layer ones.");
  }
  const double t = options.thickness;
  if (service.thickness) {
    const Range& r = *service.thickness;
    // Written so that a NaN thickness fails a bound.
    const bool below = r.min && !(t >= *r.min - 1e-6);
    const bool above = r.max && !(t <= *r.max + 1e-6);
    if (below || above) {
      problem("thickness", service.name + " takes boards " + range_text(r) +
                               " thick; this one is " + format_short_number(t) + " mm.");
    }
  }
  const std::uint32_t n = order.boards;
  bool boards_fit = true;
  if (n < service.quantity.min) {
    problem("boards", service.name + " assembles at least " + std::to_string(service.quantity.min) +
                          " boards.");
    boards_fit = false;
  }
  if (service.quantity.max && n > *service.quantity.max) {
    problem("boards", service.name + " assembles at most " + std::to_string(*service.quantity.max) +
                          " boards.");
    boards_fit = false;
  }
  for (Side side : order.sides) {
    if (!offers(service.sides, side)) {
      problem("sides", service.name +
                           " places parts on the top only; move the bottom parts or choose a "
                           "service that assembles both sides.");
      break;
    }
  }
  const double w = order.size[0];
  const double h = order.size[1];
  const double small = std::min(w, h);
  const double large = std::max(w, h);
  // A side that is not a number fits no limit.
  const bool unknown = std::isnan(w) || std::isnan(h);
  const std::string shown = format_short_number(w) + " x " + format_short_number(h);
  {
    const double lo = std::min(service.board_min[0], service.board_min[1]);
    const double hi = std::max(service.board_min[0], service.board_min[1]);
    if (unknown || small < lo - 1e-6 || large < hi - 1e-6) {
      problem("size", service.name + " takes boards from " + format_short_number(lo) + " x " +
                          format_short_number(hi) + " mm; this one is " + shown +
                          " mm, so panelize it.");
    }
  }
  {
    const double lo = std::min(service.board_max[0], service.board_max[1]);
    const double hi = std::max(service.board_max[0], service.board_max[1]);
    if (unknown || small > lo + 1e-6 || large > hi + 1e-6) {
      problem("size", service.name + " takes boards up to " + format_short_number(lo) + " x " +
                          format_short_number(hi) + " mm; this one is " + shown + " mm.");
    }
  }
  if (options.castellated && !service.castellated) {
    problem("castellated", service.name + " doesn't assemble boards with castellated holes.");
  }
  if (!service.combos.empty()) {
    const std::optional<std::string> combos_url =
        service.combos_source ? source_url(profile, *service.combos_source) : std::nullopt;
    const Severity severity = service.combos_verified ? Severity::Error : Severity::Warning;
    const Combo* first = nullptr;
    bool quantity_fits = false;
    for (const Combo& c : service.combos) {
      if (!combo_matches(c, layers, options)) continue;
      if (first == nullptr) first = &c;
      if (c.quantity[0] <= n && n <= c.quantity[1]) quantity_fits = true;
    }
    if (first == nullptr) {
      out.push_back(ProcessProblem{"options",
                                   service.name + " doesn't take " + std::to_string(layers) +
                                       "-layer " + format_short_number(t) + " mm boards with " +
                                       display_choice("mask", options.mask) + " mask and " +
                                       display_choice("finish", options.finish) + ".",
                                   combos_url, severity});
    } else if (boards_fit && !quantity_fits) {
      out.push_back(ProcessProblem{"options",
                                   service.name + " takes " + std::to_string(first->quantity[0]) +
                                       " to " + std::to_string(first->quantity[1]) +
                                       " of these boards.",
                                   combos_url, severity});
    }
  }
  return out;
}

bool Service::takes_parts(const AssemblyOrder& order) const {
  if (order.smallest_package) {
    const std::optional<double> ordered = package_size(*order.smallest_package);
    const std::optional<double> smallest = package_size(smallest_package);
    if (ordered && smallest && !(*ordered >= *smallest - 1e-6)) return false;
  }
  if (order.min_pitch && !(*order.min_pitch >= min_pitch - 1e-6)) return false;
  if (order.min_bga_pitch && min_bga_pitch && !(*order.min_bga_pitch >= *min_bga_pitch - 1e-6)) {
    return false;
  }
  return true;
}

std::expected<Estimate, std::string> assembly_estimate(const Profile& profile,
                                                       const Process& process,
                                                       const Options& options,
                                                       const AssemblyOrder& order) {
  return estimate_assembly(profile, process, options, order, true);
}

std::optional<double> package_size(std::string_view code) {
  std::size_t length = 0;
  if (code.size() == 4) {
    length = 2;
  } else if (code.size() == 5 || code.size() == 6) {
    length = 3;
  } else {
    return std::nullopt;
  }
  const std::optional<double> prefix = read_decimal(code.substr(0, length));
  if (!prefix) return std::nullopt;
  return *prefix / std::pow(10.0, static_cast<double>(length));
}

std::string format_short_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", x);
  std::string out(buffer);
  while (!out.empty() && out.back() == '0') out.pop_back();
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string format_money(double amount, std::string_view currency) {
  // Shown as the estimate rounds it: 20.005 is $20.01, as its line would be.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", round_cents(amount));
  if (currency == "USD") return "$" + std::string(buffer);
  return std::string(buffer) + " " + std::string(currency);
}

}  // namespace kv_fabs
