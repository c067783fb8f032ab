#include "copilot/tools/read_datasheet.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/budgets.hpp"
#include "copilot/tools/datasheet_reader.hpp"
#include "copilot/tools/library_tools.hpp"
#include "datasheets/cache.hpp"
#include "datasheets/commands.hpp"
#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "kv-catalog/catalog.hpp"
#include "library/lookup.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

namespace {

using kv_json::Value;

// Where the PDF comes from: its name for the status line, and the address to fetch or
// the attachment's id.
struct Source {
  std::string name;
  std::optional<std::string> url;    // a library or catalogue part's link
  std::optional<std::string> asset;  // an attachment's id
};

std::expected<Source, std::string> find_source(const ToolContext& context,
                                               const std::string& part) {
  if (part.starts_with(CATALOG_PREFIX)) {
    const std::string number = part.substr(CATALOG_PREFIX.size());
    auto record = context.catalog ? context.catalog->cached(number) : std::nullopt;
    if (!record) {
      return std::unexpected("The catalog knows nothing of `" + number +
                             "` yet: search for it first.");
    }
    if (!record->datasheet || record->datasheet->empty()) {
      return std::unexpected("The catalog has no datasheet link for " + number +
                             ": find the part in the library instead.");
    }
    return Source{record->mpn.empty() ? record->lcsc : record->mpn, *record->datasheet, {}};
  }
  auto link = datasheet_link(*context.library.base, part);
  if (!link) return std::unexpected(std::move(link.error()));
  return Source{std::move(link->name), std::move(link->url), {}};
}

// Steps after the budget; the failure is the sentence for the model.
Task<std::expected<DatasheetAnswer, std::string>> read_body(SharedToolContext context,
                                                             Value arguments) {
  auto args = read_arguments<ReadArgs>(ToolKind::read_datasheet, arguments);
  if (!args) co_return std::unexpected(std::move(args.error()));
  const auto part = trimmed_nonempty(args->part);
  const auto asset = trimmed_nonempty(args->asset);
  const auto query = trimmed_nonempty(args->query);
  if (part.has_value() == asset.has_value()) {
    co_return std::unexpected(std::string(ONE_DATASHEET_SOURCE));
  }

  Source source;
  std::string label;
  if (asset) {
    // The id comes from the model, which reads untrusted datasheet text: only the
    // asset-id form may ever name a file in the assets folder.
    auto index = context->assets.empty()
                     ? std::expected<datasheets::Index, std::string>(std::unexpect)
                     : datasheets::read_index(context->assets, *asset);
    if (!index) {
      co_return std::unexpected("The datasheet `" + *asset + "` is no longer in this project.");
    }
    source = Source{index->name, {}, *asset};
    label = "attached by the user as \"" + index->name + "\"";
    context->emit(STATUS_KIND, "Reading the attached " + clip_chars(source.name, 60) + "\u2026");
  } else {
    auto found = find_source(*context, *part);
    if (!found) co_return std::unexpected(std::move(found.error()));
    source = std::move(*found);
    context->emit(STATUS_KIND, "Reading the " + clip_chars(source.name, 60) + " datasheet\u2026");
    if (!datasheets::fetchable_link(*source.url)) {
      co_return std::unexpected(
          "Korvane fetches datasheets only from https addresses, and this one is " +
          *source.url + ".");
    }
    label = "the datasheet linked from library part `" + *part + "`: " + *source.url;
  }
  if (!context->datasheets) co_return std::unexpected(std::string(NO_DATASHEET_SERVICE));
  datasheets::DatasheetService& service = *context->datasheets;

  std::filesystem::path pdf;
  if (source.url) {
    auto fetching =
        datasheets::fetched_copy(service, *source.url, datasheets::unix_now(), context->cancel);
    auto fetched = co_await std::move(fetching);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    pdf = std::move(*fetched);
  } else {
    pdf = context->assets / (*source.asset + ".pdf");
  }
  auto reading = datasheets::cached_text(service, pdf, context->cancel);
  auto text = co_await std::move(reading);
  if (!text) co_return std::unexpected(std::move(text.error()));

  DatasheetRequest request{std::move(label), query, args->pages.value_or(std::vector<std::uint64_t>{}),
                           context->pictures_allowed};
  auto answering =
      datasheet_answer(service.run, pdf, std::move(request), std::move(*text), context->cancel);
  co_return co_await std::move(answering);
}

}  // namespace

Task<ToolResult> read_datasheet_tool(SharedToolContext context, Value arguments) {
  std::uint64_t left = 0;
  {
    auto locking = context->lock.lock();
    auto guard = co_await std::move(locking);
    TurnState& state = context->state;
    if (!state.budgets.try_use(Budget::datasheet_reads)) {
      co_return tool_failure(refusal_text(Budget::datasheet_reads));
    }
    left = state.budgets.left(Budget::datasheet_reads);
  }
  auto reading = read_body(context, std::move(arguments));
  auto read = co_await std::move(reading);
  if (!read) co_return tool_failure(read.error(), DATASHEET_READS_LEFT_KEY, left);
  read->answer.insert(DATASHEET_READS_LEFT_KEY, Value(left));
  ToolResult result = tool_result(Value(std::move(read->answer)), true);
  for (auto& picture : read->pictures) {
    result.pictures.push_back(brannox_ai::agent::ToolPicture{
        std::move(picture.data), std::move(picture.mime_type), std::move(picture.type),
        std::move(picture.description)});
  }
  co_return result;
}

}  // namespace korvane
