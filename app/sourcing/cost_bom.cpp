#include "sourcing/cost_bom.hpp"

#include <stdexcept>
#include <utility>

#include "desktop/desktop.hpp"
#include "exports/outputs.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "library/catalog_commands.hpp"
#include "order/frame.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::sourcing {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

std::expected<std::optional<std::string>, std::string> service_arg(Call& call) {
  if (!call.has("service")) return std::optional<std::string>{};
  return call.value<std::optional<std::string>>("service");
}

std::string fab_setting(Desktop& desktop) {
  auto settings = desktop.settings.lock();
  if (settings.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
  return settings->fab;
}

}  // namespace

std::string bom_cost_json(const kv_catalog::PricedLines& priced,
                          const std::optional<AssemblyTerms>& service,
                          std::span<const UnsourcedPart> unsourced) {
  // The catalogue operation's members, written straight to the text, then this reply's.
  std::string out;
  kv_json::CompactWriter sink(out);
  sink.begin_object(7);
  sink.key("value");
  kv_json::write_json(priced.price, sink);
  sink.key("state");
  kv_catalog::write_lookup_state(priced.state, sink);
  sink.key("fresh");
  sink.boolean(priced.complete);
  sink.key("notes");
  kv_catalog::write_notes(priced.notes, sink);
  sink.key("cancelled");
  sink.boolean(priced.cancelled);
  if (service) {
    sink.key("service");
    sink.begin_object(2);
    sink.key("id");
    sink.string(service->service);
    sink.key("name");
    sink.string(service->label);
    sink.end_object();
  }
  sink.key("unsourced");
  sink.begin_array(unsourced.size());
  for (const UnsourcedPart& part : unsourced) kv_json::write_json(part, sink);
  sink.end_array();
  sink.end_object();
  return out;
}

Task<Outcome> cost_bom_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(boards, call.value<std::uint32_t>("boards"));
  TRY_ARG(service, service_arg(call));
  TRY_ARG(operation, order::operation_arg(call));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  // A preview or a draft reuses its build; a revision's build is shared with the order page.
  auto building =
      BuildCache::get_or_build(call, **desktop, **outputs, std::move(*id), std::move(*source));
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  std::shared_ptr<const DesignBuild> build = std::move(built->second);
  if (!build || !build->circuit) co_return std::unexpected(std::string(NO_BOM));
  const std::string fab = fab_setting(**desktop);
  CatalogOperation running =
      catalog_operation_begin((*desktop)->catalog_operations, std::move(*operation));
  // After the operation is registered, so a refused call still cancels the one before.
  if (*boards < 1 || *boards > MOST_BOARDS) {
    co_return std::unexpected(std::string(BOARDS_OUT_OF_RANGE));
  }
  auto terms = assembly_terms(build->design, fab, *service);
  if (!terms) co_return std::unexpected(std::move(terms.error()));
  std::shared_ptr<kv_catalog::Catalog> catalog = (*desktop)->catalog;
  if (!catalog) throw std::logic_error("the parts catalogue was not made at start-up");
  auto work = [build = std::move(build), terms = std::move(*terms), boards = *boards,
               running = std::move(running), catalog = std::move(catalog)]() -> Outcome {
    BomLines bom = bom_lines(build->circuit->components, build->design);
    kv_catalog::BomPricing pricing{"USD", {}};
    if (terms) pricing = {terms->currency, terms->fees};
    const TokenCancel cancel(running.token());
    const kv_catalog::PricedLines priced = catalog->price_lines(bom.lines, boards, pricing, cancel);
    return answer_json_text(bom_cost_json(priced, terms, bom.unsourced));
  };
  auto pricing = on_pool_or_stopped(call, "The BOM", std::move(work));
  co_return co_await std::move(pricing);
}

#undef TRY_ARG

}  // namespace korvane::sourcing
