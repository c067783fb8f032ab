#include "kv-fab/order_estimate.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "kv-board/outline.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/record_info.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {

namespace {

using kv_fabs::Estimate;
using kv_fabs::PartClass;
using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo PART_PRICE_FIELDS[] = {
    opt<&PartPrice::extended_price>("extendedPrice").always_written(),
    opt<&PartPrice::charged>("charged").always_written(),
    req<&PartPrice::lcsc>("lcsc"),
    req<&PartPrice::currency>("currency"),
    dflt<&PartPrice::problems>("problems"),
    opt<&PartPrice::checked>("checked").always_written(),
    opt<&PartPrice::part_class>("class").always_written(),
};

constexpr FieldInfo PRICED_FIELDS[] = {
    opt<&Priced::estimate>("estimate").always_written(),
    opt<&Priced::unavailable>("unavailable").always_written(),
};

constexpr FieldInfo ESTIMATES_FIELDS[] = {
    req<&Estimates::currency>("currency"),
    req<&Estimates::board>("board"),
    opt<&Estimates::assembly>("assembly").always_written(),
    opt<&Estimates::parts>("parts").always_written(),
    req<&Estimates::total>("total"),
    req<&Estimates::complete>("complete"),
    req<&Estimates::missing>("missing"),
    opt<&Estimates::through_hole_saving>("throughHoleSaving").always_written(),
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool catalogue_is_lcsc(const kv_fabs::Profile& profile) {
  return profile.assembly && profile.assembly->parts &&
         same_ignoring_case(profile.assembly->parts->catalog, "lcsc");
}

// The date of a price's check: its first ten bytes, when it has them and they
// end on a character boundary.
std::optional<std::string> checked_date(const std::optional<std::string>& checked) {
  if (!checked || checked->size() < 10) return std::nullopt;
  if (checked->size() > 10 && (static_cast<unsigned char>((*checked)[10]) & 0xC0) == 0x80)
    return std::nullopt;
  return checked->substr(0, 10);
}

// The designators of a part's name: all of them up to four, else the first
// four and how many more.
std::string designator_list(const std::vector<std::string>& designators) {
  if (designators.size() <= 4) return join_with_and(designators);
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i) out += ", ";
    out += designators[i];
  }
  return out + " and " + std::to_string(designators.size() - 4) + " more";
}

// The plan the estimate reads, with its panel when the order has one.
struct Run {
  Estimates estimates;
  bool tht_rows = false;  // a row of the assembled parts is through-hole
};

void add_unique(std::vector<std::string>& list, const std::optional<std::string>& text) {
  if (text && std::find(list.begin(), list.end(), *text) == list.end()) list.push_back(*text);
}

// `board_parts` is worked out on first need and kept for the next run of the same
// board. The estimate reads no placement rows, so its plans make none.
Run run_estimates(const FabInput& input, const OrderForm& order, kv_fabs::ProcessRef process,
                  PartPrices prices, std::optional<PlanParts>& board_parts) {
  const kv_fabs::Profile& profile = *process.profile;
  Run run;
  Estimates& out = run.estimates;
  out.currency = order_currency(profile);

  auto board = kv_fabs::board_price(process, order.options, priced_size(*input.board, order),
                                    order.quantity);
  if (board)
    out.board.estimate = std::move(*board);
  else
    out.board.unavailable = std::move(board.error());

  std::vector<std::string> part_problems;
  if (order.assembly) {
    Priced assembly;
    Priced parts;
    if (!profile.assembly) {
      assembly.unavailable = profile.name + " doesn't assemble boards.";
      parts.unavailable = assembly.unavailable;
    } else if (profile.assembly->services.empty()) {
      assembly.unavailable = profile.name +
                             " gives assembly file formats only: your assembler prices the "
                             "assembly and the parts.";
      parts.unavailable = assembly.unavailable;
    } else {
      if (!board_parts) board_parts = plan_parts(input);
      const auto plan = order_assembly(input, order, profile, *board_parts, false);
      const std::vector<BomLine>& rows = plan->board.bom;
      run.tht_rows = std::any_of(rows.begin(), rows.end(),
                                 [](const BomLine& row) { return row.mount == "THT"; });

      // Unique parts by class: by LCSC number, else (a catalogue other than
      // LCSC) by manufacturer number; a row without a key counts alone.
      const bool lcsc = catalogue_is_lcsc(profile);
      std::vector<std::string> seen;
      std::array<std::uint32_t, 3> unique{};
      for (const BomLine& row : rows) {
        std::optional<std::string> key;
        if (row.lcsc)
          key = "l:" + lowered(*row.lcsc);
        else if (!lcsc && row.mpn)
          key = "m:" + lowered(*row.mpn);
        else if (lcsc)
          continue;
        if (key) {
          if (std::find(seen.begin(), seen.end(), *key) != seen.end()) continue;
          seen.push_back(*key);
        }
        switch (line_class(row, prices).value_or(PartClass::Extended)) {
          case PartClass::Basic: ++unique[0]; break;
          case PartClass::Preferred: ++unique[1]; break;
          case PartClass::Extended: ++unique[2]; break;
        }
      }
      kv_fabs::AssemblyOrder summary = service_assembly_order(plan->order, order.quantity);
      summary.unique_parts = unique;
      auto quote = kv_fabs::assembly_estimate(profile, *process.process, order.options, summary);
      if (quote) {
        std::vector<std::string> through_hole;
        for (const LeftOff& left : plan->board.left_off)
          if (left.reason == LeaveReason::ThroughHole) through_hole.push_back(left.designator);
        if (!through_hole.empty()) {
          const bool one = through_hole.size() == 1;
          quote->notes.push_back(join_with_and(through_hole) + (one ? " is" : " are") +
                                 " through-hole and not in the fees: " +
                                 through_hole_note(order, profile, one) + ".");
        }
        if (auto pegs = pegs_note(plan->board.pegged)) quote->notes.push_back(std::move(*pegs));
        assembly.estimate = std::move(*quote);
      } else {
        assembly.unavailable = std::move(quote.error());
      }
      PricedParts priced = price_parts(rows, prices, order, out.currency, process);
      parts = std::move(priced.parts);
      part_problems = std::move(priced.problems);
    }
    out.assembly = std::move(assembly);
    out.parts = std::move(parts);
  }

  if (out.board.unavailable) out.missing.push_back(*out.board.unavailable);
  out.missing.insert(out.missing.end(), part_problems.begin(), part_problems.end());
  if (out.assembly) add_unique(out.missing, out.assembly->unavailable);
  if (out.parts) add_unique(out.missing, out.parts->unavailable);
  if (order.stencil && !order.assembly) out.missing.push_back("The stencil isn't estimated.");

  double sum = 0;
  for (const Estimate* present : present_estimates(out.board, out.assembly, out.parts)) {
    const Estimate& e = *present;
    if (e.currency == out.currency) {
      sum += e.total;
    } else {
      out.missing.push_back("The " + e.tier + " estimate is in " + e.currency +
                            ", so it isn't added to the total in " + out.currency + ".");
    }
  }
  out.total = kv_fabs::round_cents(sum);
  out.complete = out.missing.empty();
  return run;
}

// Which of board, assembly and parts have an estimate.
std::array<bool, 3> estimated(const Estimates& e) {
  return {e.board.estimate.has_value(), e.assembly && e.assembly->estimate,
          e.parts && e.parts->estimate};
}

}  // namespace

KV_FAB_RECORD(PartPrice, PART_PRICE_FIELDS)

KV_FAB_RECORD(Priced, PRICED_FIELDS)

KV_FAB_RECORD(Estimates, ESTIMATES_FIELDS)

std::string order_currency(const kv_fabs::Profile& profile) {
  return profile.pricing ? profile.pricing->currency : std::string("USD");
}

kv_fabs::SizePair priced_size(const kv_board::BuiltBoard& board, const OrderForm& order) {
  std::array<double, 2> size{0, 0};
  if (auto box = kv_board::board_outline_bounds(board.outline))
    size = {static_cast<double>(box->max_x - box->min_x) / 1e6,
            static_cast<double>(box->max_y - box->min_y) / 1e6};
  if (order.panel) size = panel_size(*order.panel, size);
  return size;
}

const PartPrice* find_part_price(std::string_view lcsc, std::span<const PartPrice> prices) {
  for (const PartPrice& price : prices)
    if (same_ignoring_case(price.lcsc, lcsc)) return &price;
  return nullptr;
}

std::optional<PartClass> line_class(const BomLine& row, PartPrices prices) {
  if (prices && !prices->empty() && row.lcsc)
    if (const PartPrice* price = find_part_price(*row.lcsc, *prices); price && price->part_class)
      return price->part_class;
  return row.part_class;
}

std::vector<LcscLine> lcsc_lines(const FabInput& input, const OrderForm& order,
                                 const kv_fabs::Profile& profile) {
  std::vector<LcscLine> lines;
  const auto plan = order_assembly(input, order, profile);
  if (!plan) return lines;
  for (const BomLine& row : plan->board.bom) {
    if (!row.lcsc) continue;
    auto line = std::find_if(lines.begin(), lines.end(), [&](const LcscLine& l) {
      return same_ignoring_case(l.lcsc, *row.lcsc);
    });
    if (line == lines.end()) {
      lines.push_back({*row.lcsc, {}, 0});
      line = lines.end() - 1;
    }
    line->designators.insert(line->designators.end(), row.designators.begin(),
                             row.designators.end());
    line->per_board += static_cast<std::uint32_t>(row.designators.size());
  }
  return lines;
}

std::vector<const Estimate*> present_estimates(const Priced& board,
                                               const std::optional<Priced>& assembly,
                                               const std::optional<Priced>& parts) {
  std::vector<const Estimate*> out;
  for (const Priced* priced :
       {&board, assembly ? &*assembly : nullptr, parts ? &*parts : nullptr})
    if (priced && priced->estimate) out.push_back(&*priced->estimate);
  return out;
}

std::vector<std::string> designators_with_lcsc_number(std::span<const BomLine> rows,
                                                      std::string_view number) {
  std::vector<std::string> out;
  for (const BomLine& row : rows)
    if (row.lcsc && same_ignoring_case(*row.lcsc, number))
      out.insert(out.end(), row.designators.begin(), row.designators.end());
  return out;
}

PricedParts price_parts(std::span<const BomLine> rows, PartPrices prices, const OrderForm& order,
                        std::string_view currency, kv_fabs::ProcessRef process) {
  const kv_fabs::Profile& profile = *process.profile;
  PricedParts out;
  if (!catalogue_is_lcsc(profile)) {
    out.parts.unavailable = profile.name + " buys the parts itself and prices them in its quote.";
    return out;
  }
  if (!prices) {
    out.parts.unavailable =
        "The parts aren't priced: turn on online lookups to price them at LCSC.";
    return out;
  }
  const std::string& label = profile.assembly->parts->catalog;

  std::vector<std::string> unnumbered;
  std::vector<std::string> handled;  // lower-cased numbers
  std::vector<std::string> dates;
  std::vector<std::string> catalogue_notes;
  std::vector<kv_fabs::Item> items;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BomLine& row = rows[i];
    if (!row.lcsc) {
      unnumbered.insert(unnumbered.end(), row.designators.begin(), row.designators.end());
      continue;
    }
    const std::string& number = *row.lcsc;
    std::string key = lowered(number);
    if (std::find(handled.begin(), handled.end(), key) != handled.end()) continue;
    handled.push_back(std::move(key));

    // No earlier row has this number, so the rows from here on hold all of it.
    const std::vector<std::string> designators =
        designators_with_lcsc_number(rows.subspan(i), number);
    const std::string name = number + " (" + designator_list(designators) + ")";

    const PartPrice* price = find_part_price(number, *prices);
    if (!price) {
      out.problems.push_back(name + " has no price from the catalog.");
      continue;
    }
    for (const std::string& problem : price->problems)
      catalogue_notes.push_back(number + ": " + problem + ".");
    if (!price->extended_price) {
      out.problems.push_back(name + " has no price from the catalog.");
    } else if (price->currency != currency) {
      out.problems.push_back(name + " is priced in " + price->currency + ", not " +
                             std::string(currency) + ".");
    } else {
      if (auto date = checked_date(price->checked)) dates.push_back(std::move(*date));
      std::string item = price->charged ? name + ", " + std::to_string(*price->charged) + " charged"
                                        : name;
      items.push_back({std::move(item), kv_fabs::round_cents(*price->extended_price)});
    }
  }
  if (!unnumbered.empty()) {
    const bool one = unnumbered.size() == 1;
    out.problems.push_back(join_with_and(unnumbered) + (one ? " has" : " have") + " no " + label +
                           " part number, so " + (one ? "it isn't" : "they aren't") + " priced.");
  }

  std::sort(dates.begin(), dates.end());
  Estimate e;
  e.fab = profile.name;
  e.process = process.process->id;
  e.currency = std::string(currency);
  e.checked = dates.empty() ? std::string() : dates.front();
  e.quantity = order.quantity;
  e.tier = "Parts at " + label + " prices";
  e.notes.push_back(dates.empty() ? "Parts at " + label + "'s prices, which the catalog didn't date."
                                  : "Parts at " + label + "'s prices as checked on " + e.checked +
                                        ".");
  const std::string boards =
      order.panel ? std::to_string(order.quantity) + " panels of " +
                        std::to_string(std::uint64_t{order.panel->columns} * order.panel->rows) +
                        " boards"
                  : std::to_string(order.quantity) + " boards";
  e.notes.push_back("Quantities are for " + boards + ", raised to " + label +
                    "'s minimum orders and with its spares for attrition.");
  e.notes.insert(e.notes.end(), catalogue_notes.begin(), catalogue_notes.end());
  double sum = 0;
  for (const kv_fabs::Item& item : items) sum += item.amount;
  e.total = kv_fabs::round_cents(sum);
  e.items = std::move(items);
  out.parts.estimate = std::move(e);
  return out;
}

Estimates build_estimates(const FabInput& input, const OrderForm& order,
                          kv_fabs::ProcessRef process, PartPrices prices) {
  std::optional<PlanParts> parts;
  return run_estimates(input, order, process, prices, parts).estimates;
}

Estimates estimate_order_cost(const FabInput& input, const OrderForm& order,
                              kv_fabs::ProcessRef process, PartPrices prices) {
  std::optional<PlanParts> parts;
  Run base = run_estimates(input, order, process, prices, parts);
  const kv_fabs::Profile& profile = *process.profile;
  if (!order.assembly || !order.assembly->service || !profile.assembly) return base.estimates;
  const kv_fabs::Service* service = kv_fabs::assembly_service(profile, *order.assembly->service);
  if (!service || !service->through_hole) return base.estimates;

  // The order itself is one of the two runs; only the other is made.
  OrderForm cleared = order;
  cleared.leave_through_hole = false;
  OrderForm set = order;
  set.leave_through_hole = true;
  Run a = order.leave_through_hole ? run_estimates(input, cleared, process, prices, parts) : base;
  if (!a.tht_rows) return base.estimates;
  Run b = order.leave_through_hole ? base : run_estimates(input, set, process, prices, parts);
  const Estimates& ea = a.estimates;
  const Estimates& eb = b.estimates;
  if (ea.assembly && ea.assembly->estimate && estimated(ea) == estimated(eb))
    base.estimates.through_hole_saving = kv_fabs::round_cents(ea.total - eb.total);
  return base.estimates;
}

}  // namespace kv_fab
