#include "exports/pdf.hpp"

#include <algorithm>
#include <cctype>
#include <span>
#include <utility>

#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/firmware.hpp"
#include "exports/frame.hpp"
#include "exports/kicad.hpp"
#include "kv-catalog/bom_parts.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/time.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fab/plan.hpp"
#include "kv-fabs/process.hpp"
#include "kv-pdf/entry.hpp"
#include "kv-schematic/lib.hpp"
#include "order/frame.hpp"
#include "sourcing/bom_lines.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has_board(const DesignBuild& build) { return build.board && build.board->board; }

}  // namespace

std::optional<std::string> pdf_unavailable(const DesignBuild& build, kv_pdf::DocumentKind kind) {
  using kv_pdf::DocumentKind;
  if (has_board(build) || kind == DocumentKind::Schematic) return std::nullopt;
  if ((kind == DocumentKind::Bom || kind == DocumentKind::Documentation) && !build.design.board)
    return std::nullopt;
  auto reason = built_board(build);
  if (!reason) return reason.error();
  return std::string("This design has no board yet.");
}

std::expected<PdfBom, std::string> pdf_bom_rows(std::shared_ptr<const DesignBuild> build) {
  auto view = order::board_view(build);
  if (!view) return std::unexpected(std::move(view.error()));
  const std::uint32_t layers =
      view->input.board != nullptr
          ? static_cast<std::uint32_t>(view->input.board->copper_layers.size())
          : 2;
  std::optional<kv_fabs::ProcessRef> process;
  if (build->design.board && build->design.board->process)
    process = kv_fabs::find_process(*build->design.board->process);
  if (!process) process = kv_fabs::generic_process(layers);
  kv_fab::FabOrder order{kv_fab::default_order(), *process, std::nullopt};
  order.form.process = process->profile->id + "/" + process->process->id;
  order.form.quantity = kv_fab::default_quantity(*process);
  order.form.assembly = kv_fab::AssemblyForm{{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, {}};
  const kv_fab::PackageInput input{"board", view->input};
  auto plan = kv_fab::plan_fabrication(input, order);
  if (!plan) return std::unexpected("Korvane couldn't list the BOM: " + plan.error().message);
  PdfBom out;
  out.quantity = order.form.quantity;
  if (plan->assembly) out.rows = std::move(plan->assembly->bom);
  return out;
}

std::vector<kv_catalog::BomLine> bom_price_lines(std::span<const kv_fab::BomLine> rows) {
  std::vector<kv_catalog::BomLine> lines;
  std::vector<std::string> keys;  // each line's number in lower case
  for (const kv_fab::BomLine& row : rows) {
    if (!row.lcsc || row.lcsc->empty()) continue;
    const std::string key = lower(*row.lcsc);
    auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      keys.push_back(key);
      lines.push_back({*row.lcsc, {}, 0});
      found = keys.end() - 1;
    }
    kv_catalog::BomLine& line = lines[static_cast<std::size_t>(found - keys.begin())];
    line.designators.insert(line.designators.end(), row.designators.begin(),
                            row.designators.end());
    line.quantity += static_cast<std::uint32_t>(row.designators.size());
  }
  return lines;
}

std::vector<kv_pdf::BomPrice> bom_prices(kv_catalog::Catalog* catalog,
                                         std::span<const kv_catalog::BomLine> lines,
                                         std::uint32_t quantity) {
  std::vector<kv_pdf::BomPrice> out;
  if (catalog == nullptr || lines.empty()) return out;
  std::vector<std::string> numbers;
  for (const auto& line : lines) numbers.push_back(line.lcsc);
  const auto saved = kv_catalog::cached_bom_parts(numbers, *catalog);
  std::vector<kv_catalog::CatalogPart> parts;
  for (const auto& [number, part] : saved) parts.push_back(part);
  const kv_catalog::BomPrice priced =
      kv_catalog::price_bom(lines, std::max<std::uint32_t>(quantity, 1), parts, {"USD", {}});
  for (const kv_catalog::PricedLine& line : priced.lines) {
    kv_pdf::BomPrice price;
    price.price = line.unit_price;
    price.stock = line.stock;
    price.lcsc = line.lcsc;
    price.currency = priced.currency;
    if (line.checked_at) price.checked = kv_catalog::format_utc_time(*line.checked_at);
    if (line.jlc) price.jlc_class = static_cast<kv_pdf::JlcClass>(static_cast<int>(*line.jlc));
    out.push_back(std::move(price));
  }
  return out;
}

std::expected<std::string, std::string> make_pdf_document(const DesignBuild& build,
                                                          const LibraryState& library,
                                                          kv_pdf::DocumentKind kind,
                                                          std::optional<std::uint64_t> revision,
                                                          const std::string& timestamp, bool values,
                                                          const PdfExtras& extras) {
  using kv_pdf::DocumentKind;
  const std::string date = timestamp.substr(0, 10);
  auto held = library.read_library();
  std::optional<kv_schematic::GeneratedSchematic> schematic;
  if (kind == DocumentKind::Schematic || kind == DocumentKind::Documentation) {
    if (build.circuit) {
      schematic = kv_schematic::generate_schematic(*build.circuit, *held, build.design.schematic,
                                                   {build.design.title, date, false});
    } else if (kind == DocumentKind::Schematic) {
      return std::unexpected(std::string(NO_CIRCUIT));
    }
  }
  kv_pdf::PdfOptions options = kv_pdf::PdfOptions::make();
  if (revision) options.revision = std::to_string(*revision);
  options.set_timestamp(timestamp);
  options.show_values = values;

  kv_pdf::PdfBytes bytes;
  if (has_board(build)) {
    kv_pdf::BoardSource source{.design_name = build.design.title,
                               .design = &build.design,
                               .prices = extras.prices,
                               .circuit = build.circuit.get(),
                               .schematic = schematic ? &*schematic : nullptr,
                               .board = *build.board->board,
                               .footprints = {},
                               .fills = std::nullopt,
                               .bom_rows = extras.rows,
                               .fab_plan = extras.plan ? &*extras.plan : nullptr};
    if (build.board->fills) source.fills = std::span<const kv_board::ZoneFill>(*build.board->fills);
    bytes = kv_pdf::make_pdf_with_board(kind, source, options);
  } else {
    kv_pdf::CircuitSource source{.design_name = build.design.title,
                                 .design = &build.design,
                                 .prices = extras.prices,
                                 .circuit = build.circuit.get(),
                                 .schematic = schematic ? &*schematic : nullptr};
    bytes = kv_pdf::make_pdf_without_board(kind, source, options);
  }
  if (!bytes) {
    return std::unexpected("Korvane couldn't make the " + lower(kv_pdf::document_title(kind)) +
                           ": " + bytes.error());
  }
  return std::string(bytes->begin(), bytes->end());
}

Task<Outcome> export_pdf_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(document, call.text("document"));
  const kv_pdf::DocumentKind kind = kv_pdf::document_kind_from_name(*document);
  if (kind == kv_pdf::DocumentKind::Other)
    co_return std::unexpected("Korvane doesn't make a document called `" + *document + "`.");
  TRY_ARG(values, call.flag("values"));
  std::optional<kv_fab::OrderForm> form;
  if (call.has("order")) {
    auto read = call.value<std::optional<kv_fab::OrderForm>>("order");
    if (!read) co_return std::unexpected(std::move(read.error()));
    form = std::move(*read);
  }
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));

  std::optional<std::uint64_t> revision;
  if (std::holds_alternative<CurrentRevisionSource>(*source)) {
    auto reading = on_blocking_pool(call, [&]() -> std::optional<std::uint64_t> {
      StoreLock store(**desktop);
      auto project = store->read_project(*id);
      if (!project || project->cursor == 0) return std::nullopt;
      return project->cursor;
    });
    revision = co_await std::move(reading);
  }
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  if (auto reason = pdf_unavailable(*build, kind)) co_return std::unexpected(std::move(*reason));
  const std::string timestamp = local_timestamp();

  PdfExtras extras;
  if (form && has_board(*build)) {
    auto order = order::fab_order(*form, timestamp);
    if (!order) co_return std::unexpected(std::move(order.error()));
    extras.plan = kv_pdf::FabPlanFigures{order->process, order->form.options, order->form.stackup,
                                         order->form.panel};
  }
  if (kind == kv_pdf::DocumentKind::Bom || kind == kv_pdf::DocumentKind::Documentation) {
    std::vector<kv_catalog::BomLine> lines;
    std::uint32_t quantity = 0;
    if (has_board(*build)) {
      auto listing = run_export_task(call, [build] { return pdf_bom_rows(build); });
      auto listed = co_await std::move(listing);
      if (!listed) co_return std::unexpected(std::move(listed.error()));
      lines = bom_price_lines(listed->rows);
      quantity = listed->quantity;
      extras.rows = std::move(listed->rows);
    } else if (build->circuit) {
      lines = sourcing::bom_lines(build->circuit->components, build->design).lines;
      quantity = kv_fab::default_order().quantity;
    }
    if (!lines.empty()) {
      std::shared_ptr<kv_catalog::Catalog> catalog = (*desktop)->catalog;
      auto pricing = on_blocking_pool(call, [&] {
        try {
          return bom_prices(catalog.get(), lines, quantity);
        } catch (...) {
          // Prices are a courtesy: the document goes on without them.
          return std::vector<kv_pdf::BomPrice>{};
        }
      });
      extras.prices = co_await std::move(pricing);
    }
  }

  auto loading = on_blocking_pool(call, [&] { return (*desktop)->library(); });
  SharedLibrary library = co_await std::move(loading);
  auto making = run_export_task(
      call, [build, library, kind, revision, timestamp, v = *values, extras = std::move(extras)]() {
        return make_pdf_document(*build, *library, kind, revision, timestamp, v, extras);
      });
  auto made = co_await std::move(making);
  if (!made) co_return std::unexpected(std::move(made.error()));
  const std::string name(kv_pdf::document_kind_name(kind));
  SaveRequest request{"Save the " + lower(kv_pdf::document_title(kind)),
                      file_stem(build->design.title) + "-" + name + ".pdf", "PDF document", "pdf",
                      std::move(*made)};
  auto saving = save_export(call, **outputs, std::move(request));
  auto saved = co_await std::move(saving);
  co_return answer_saved(std::move(saved));
}

#undef TRY_ARG

}  // namespace korvane::exports
