#include "order/frame.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>

#include <stdexcept>
#include "desktop/desktop.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/time.hpp"
#include "kv-fabs/process.hpp"
#include "library/catalog_commands.hpp"

namespace korvane::order {

std::optional<std::string> missing_board_reason(const DesignBuild& build) {
  if (build.board && build.board->board) return std::nullopt;
  for (const ReportFinding& finding : build.report.findings) {
    if (finding.id == "erc" || finding.id == "drc.board") return finding.text;
  }
  if (build.board_failure) return *build.board_failure;
  return std::string(NO_BOARD_YET);
}

std::expected<BoardView, std::string> board_view(std::shared_ptr<const DesignBuild> build) {
  if (!build) return std::unexpected(std::string(NO_BOARD_YET));
  if (auto reason = missing_board_reason(*build)) return std::unexpected(std::move(*reason));
  BoardView view;
  const BoardBuild& board = *build->board;
  view.input.board = board.board.get();
  view.input.fills = board.fills.get();
  view.input.circuit = build->circuit.get();
  view.input.assembly = &build->design.assembly;
  view.input.footprints.reserve(board.input.parts.size());
  for (const kv_board::BoardPartInput& part : board.input.parts) {
    view.input.footprints.emplace(part.part.path, &part.part.footprint);
  }
  view.build = std::move(build);
  return view;
}

std::string unknown_process(std::string_view key) {
  return "Korvane doesn't know the process `" + std::string(key) + "`.";
}

namespace {

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::expected<kv_fab::FabOrder, std::string> fab_order(const kv_fab::OrderForm& form,
                                                       std::optional<std::string> created) {
  const auto process = kv_fabs::find_process(trimmed(form.process));
  if (!process) return std::unexpected(unknown_process(form.process));
  if (form.quantity > MAX_BOARDS) return std::unexpected(std::string(TOO_MANY_BOARDS));
  return kv_fab::FabOrder{form, *process, std::move(created)};
}

std::uint64_t boards_per_panel(const kv_fab::OrderForm& form) {
  if (!form.panel) return 1;
  return std::uint64_t{form.panel->columns} * std::uint64_t{form.panel->rows};
}

PartQuoting begin_part_quotes(Desktop& desktop, std::optional<std::string> operation) {
  bool online = false;
  {
    auto settings = desktop.settings.lock();
    if (settings.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
    online = settings->online_lookups;
  }
  return PartQuoting{catalog_operation_begin(desktop.catalog_operations, std::move(operation)),
                     desktop.catalog, online};
}

namespace {

std::string note_text(const kv_catalog::CatalogNote& note) {
  if (!note.provider) return note.message;
  return *note.provider + ": " + note.message;
}

std::string source_name(std::string_view id) {
  if (id == "jlcpcb") return "the JLCPCB Parts API";
  if (id == "jlcsearch") return "jlcsearch lookups";
  if (id == "basic-list") return "JLCPCB\u2019s parts list";
  return std::string(id);
}

}  // namespace

std::vector<PriceSource> price_sources(std::span<const kv_catalog::PricedLine> lines) {
  std::vector<PriceSource> out;
  for (const kv_catalog::PricedLine& line : lines) {
    if (!line.source) continue;
    std::optional<std::string> date;
    if (line.checked_at) date = kv_catalog::format_utc_date(*line.checked_at);
    auto known = std::ranges::find(out, *line.source, &PriceSource::source);
    if (known != out.end()) {
      ++known->parts;
      if (date && (!known->checked || *date < *known->checked)) known->checked = date;
      continue;
    }
    out.push_back(PriceSource{*line.source, source_name(*line.source), *line.source == "basic-list",
                              1, date});
  }
  std::ranges::stable_partition(out, [](const PriceSource& s) { return s.list; });
  return out;
}

kv_fab::PartPrice part_price(const kv_catalog::PricedLine& line, const std::string& currency) {
  kv_fab::PartPrice out;
  out.extended_price = line.extended_price;
  if (line.unit_price) out.charged = line.charged;
  out.lcsc = line.lcsc;
  out.currency = currency;
  out.problems = line.problems;
  if (line.checked_at) out.checked = kv_catalog::format_utc_time(*line.checked_at);
  out.part_class = kv_fab::part_class(line.jlc);
  return out;
}

PartQuotes quote_order_parts(const PartQuoting& quoting, const kv_fab::FabOrder& order,
                             const BoardView& view, std::span<const std::uint32_t> quantities) {
  PartQuotes out;
  out.online_lookups = quoting.online_lookups;
  out.quotes.resize(quantities.size());
  const kv_fabs::Profile* profile = order.process.profile;
  if (!order.form.assembly || !quoting.catalog || profile == nullptr) return out;
  // The order's assembled rows with a number, one line per number.
  std::vector<kv_catalog::BomLine> lines;
  for (kv_fab::LcscLine& row : kv_fab::lcsc_lines(view.input, order.form, *profile)) {
    lines.push_back(
        kv_catalog::BomLine{std::move(row.lcsc), std::move(row.designators), row.per_board});
  }
  if (lines.empty()) return out;
  const std::string currency = kv_fab::order_currency(*profile);

  std::vector<std::string> numbers;
  numbers.reserve(lines.size());
  for (const kv_catalog::BomLine& line : lines) numbers.push_back(line.lcsc);
  const TokenCancel cancel(quoting.operation.token());
  const kv_catalog::LookupResult looked = quoting.catalog->lookup_numbers(numbers, false, cancel);
  std::vector<kv_catalog::CatalogPart> parts;
  for (const kv_catalog::CachedAnswer& answer : looked.states) {
    if (answer.kind == kv_catalog::CachedAnswer::Kind::found && answer.part) {
      parts.push_back(*answer.part);
    }
  }
  std::vector<std::string> notes;
  for (const kv_catalog::CatalogNote& note : looked.notes) notes.push_back(note_text(note));
  const kv_catalog::BomPricing pricing{currency, {}};
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    const kv_catalog::BomPrice price =
        kv_catalog::price_bom(lines, std::max<std::uint32_t>(quantities[i], 1), parts, pricing);
    PartQuote& quote = out.quotes[i];
    quote.notes = notes;
    quote.sources = price_sources(price.lines);
    const bool any_priced = std::ranges::any_of(
        price.lines, [](const kv_catalog::PricedLine& l) { return l.unit_price.has_value(); });
    if (any_priced || quoting.online_lookups) {
      std::vector<kv_fab::PartPrice> prices;
      prices.reserve(price.lines.size());
      for (const kv_catalog::PricedLine& line : price.lines) {
        prices.push_back(part_price(line, price.currency));
      }
      quote.prices = std::move(prices);
    }
    quote.fresh = looked.complete && !looked.cancelled;
    quote.cancelled = looked.cancelled;
  }
  return out;
}

std::expected<std::optional<std::string>, std::string> operation_arg(Call& call) {
  if (!call.has("operation")) return std::optional<std::string>{};
  return call.value<std::optional<std::string>>("operation");
}

std::string local_timestamp(std::time_t now, long offset_seconds) {
  constexpr long EARLIEST = -12 * 3600;
  constexpr long LATEST = 14 * 3600;
  if (offset_seconds < EARLIEST || offset_seconds > LATEST) offset_seconds = 0;
  // Whole minutes, as the offset is written.
  offset_seconds = offset_seconds / 60 * 60;
  const std::time_t local = now + offset_seconds;
  std::tm parts{};
  gmtime_r(&local, &parts);
  const long minutes = offset_seconds / 60;
  const long size = minutes < 0 ? -minutes : minutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, minutes < 0 ? '-' : '+', size / 60, size % 60);
  return text;
}

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  long offset = 0;
  if (localtime_r(&now, &parts) != nullptr) offset = parts.tm_gmtoff;
  return local_timestamp(now, offset);
}

std::optional<std::string> package_project_id(std::string_view id) {
  constexpr std::size_t GROUPS[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < std::size(GROUPS); ++g) {
    if (g > 0) {
      if (at >= id.size() || id[at] != '-') return std::nullopt;
      ++at;
    }
    for (std::size_t i = 0; i < GROUPS[g]; ++i, ++at) {
      if (at >= id.size() || std::isxdigit(static_cast<unsigned char>(id[at])) == 0)
        return std::nullopt;
    }
  }
  if (at != id.size()) return std::nullopt;
  return std::string(id);
}

}  // namespace korvane::order
