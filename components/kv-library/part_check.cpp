// Building a part's packages: every package is built (footprint, pins,
// symbol) before anything is asked of the built results, so the first fault
// reported is the earliest one in that order.
#include "kv-library/part_check.hpp"

#include <algorithm>
#include <set>

#include "kv-library/layout.hpp"
#include "kv-library/names.hpp"
#include "kv-library/package_symbol.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

bool is_blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

// Names and aliases share one set, ASCII case folded, so no text can choose
// two packages.
std::optional<std::string> check_package_names(const Part& part) {
  std::set<std::string> seen;
  auto take = [&](const std::string& text) -> std::optional<std::string> {
    if (is_blank(text) || !seen.insert(kv_model::ascii_lower(text)).second) {
      return "Package name `" + text + "` is empty or used twice.";
    }
    return std::nullopt;
  };
  for (const Package& p : part.packages) {
    if (auto bad = take(p.name)) return bad;
    for (const std::string& a : p.aliases) {
      if (auto bad = take(a)) return bad;
    }
  }
  return std::nullopt;
}

std::expected<Resolved, std::string> build_package(const Part& part, const Package& package,
                                                   FootprintMemo* memo) {
  auto built = memo != nullptr ? memo->build(package.footprint) : package.footprint.build();
  if (!built) return std::unexpected(built.error());
  Footprint footprint = std::move(*built);
  if (package.body) {
    if (auto bad = package.body->check()) return std::unexpected(*bad);
    footprint.body = package.body;
    footprint.model.reset();
  }

  const std::vector<std::string> pad_list = footprint.pad_numbers();
  const std::set<std::string> pads(pad_list.begin(), pad_list.end());

  std::vector<Pin> pins;
  if (part.pins_from_footprint) {
    std::vector<std::string> numbers = pad_list;
    std::stable_sort(numbers.begin(), numbers.end(), NameLess{});
    pins = pins_from_footprint(numbers, *part.pins_from_footprint);
  } else {
    pins = part.pins;
  }

  const auto stray_pads = pads_without_pin(pads, pin_numbers(pins));
  if (!stray_pads.empty()) {
    return std::unexpected("footprint `" + footprint.name + "` has pad " +
                           std::string(stray_pads.front()) + ", which is not a pin of " +
                           part.name + ".");
  }
  const PinRefs padless = pins_without_pad(pins, pads);
  if (!padless.empty()) {
    return std::unexpected("pin " + padless.front()->number + " (" + padless.front()->name +
                           ") has no pad in footprint `" + footprint.name + "`.");
  }

  const auto groups = interface_pin_groups(part.interfaces, pins);
  const SymbolSpec& spec = package.symbol ? *package.symbol : part.symbol;
  auto symbol = build_package_symbol(spec, pins, groups, footprint.pads, false, part.name);
  if (!symbol) return std::unexpected(symbol.error());
  return Resolved{package.name, std::move(footprint), std::move(pins), std::move(*symbol)};
}

}  // namespace

std::expected<std::vector<Resolved>, std::string> check_packages(const Part& part,
                                                                 const InterfaceLookup& lookup,
                                                                 FootprintMemo* memo) {
  if (part.packages.empty()) return std::unexpected("A part needs at least one package.");
  if (auto bad = check_package_names(part)) return std::unexpected(*bad);
  if (part.default_package) {
    auto chosen = part.package(*part.default_package);
    if (!chosen) return std::unexpected("`defaultPackage`: " + chosen.error());
  }
  if (auto bad = check_thermal(part)) return std::unexpected(*bad);
  if (part.pins_from_footprint && !part.pins.empty()) {
    return std::unexpected("Give `pins` or `pinsFromFootprint`, not both.");
  }
  if (!part.pins_from_footprint) {
    if (auto bad = check_part_pins(part.pins)) return std::unexpected(*bad);
  }

  std::vector<Resolved> out;
  out.reserve(part.packages.size());
  for (const Package& package : part.packages) {
    auto built = build_package(part, package, memo);
    if (!built) return std::unexpected("Package `" + package.name + "`: " + built.error());
    out.push_back(std::move(*built));
  }
  // Details run on built packages only, so a later package's build fault is
  // reported before an earlier package's detail fault.
  for (const Resolved& r : out) {
    if (auto bad = check_package_details(part, r.pins, lookup)) {
      if (part.packages.size() >= 2) return std::unexpected("Package `" + r.name + "`: " + *bad);
      return std::unexpected(*bad);
    }
  }
  return out;
}

}  // namespace kv_library
