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
#include "kv-pdf/entry.hpp"
#include "kv-schematic/lib.hpp"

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

std::expected<std::string, std::string> make_pdf_document(const DesignBuild& build,
                                                          const LibraryState& library,
                                                          kv_pdf::DocumentKind kind,
                                                          std::optional<std::uint64_t> revision,
                                                          const std::string& timestamp, bool values) {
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
                               .prices = {},
                               .circuit = build.circuit.get(),
                               .schematic = schematic ? &*schematic : nullptr,
                               .board = *build.board->board,
                               .footprints = {},
                               .fills = std::nullopt,
                               .bom_rows = {},
                               .fab_plan = nullptr};
    if (build.board->fills) source.fills = std::span<const kv_board::ZoneFill>(*build.board->fills);
    bytes = kv_pdf::make_pdf_with_board(kind, source, options);
  } else {
    kv_pdf::CircuitSource source{.design_name = build.design.title,
                                 .design = &build.design,
                                 .prices = {},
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
  TRY_ARG(values, call.flag("values"));
  const kv_pdf::DocumentKind kind = kv_pdf::document_kind_from_name(*document);
  if (kind == kv_pdf::DocumentKind::Other)
    co_return std::unexpected("Korvane doesn't make a document called `" + *document + "`.");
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

  auto loading = on_blocking_pool(call, [&] { return (*desktop)->library(); });
  SharedLibrary library = co_await std::move(loading);
  auto making = run_export_task(call, [build, library, kind, revision, timestamp, v = *values]() {
    return make_pdf_document(*build, *library, kind, revision, timestamp, v);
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
