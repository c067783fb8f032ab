// The datasheet commands. Files are read through the capped reader (regular files only,
// the size refused before reading); the text comes from the text cache or one reader
// child; a link's download is shared by every open of the same link.

#include "datasheets/commands.hpp"

#include <algorithm>

#include "commands/frame.hpp"
#include "datasheets/cache.hpp"
#include "datasheets/fetch.hpp"
#include "datasheets/project.hpp"
#include "datasheets/protocol.hpp"
#include "datasheets/service.hpp"
#include "datasheets/text.hpp"
#include "datasheets/worker.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "shell/managed.hpp"
#include "store/files.hpp"
#include "updates/signature.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::datasheets {

namespace {

constexpr std::string_view ONE_SOURCE =
    "Open a datasheet from one place: a file (`path`), a link (`url`), or a project's "
    "attachment (`project` and `asset`).";
constexpr std::string_view PAGES_FROM_ONE = "Pages are numbered from 1.";

AsyncMutex fetch_lock(DatasheetService& service, const std::string& path) {
  std::lock_guard lock(service.fetch_locks_mutex);
  return service.fetch_locks[path];
}

// A regular file at the path (links followed, as the copy is the program's own).
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

struct Opened {
  std::filesystem::path pdf;
  std::string name;
  Text text;
};

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

// The argument when present and not null.
std::expected<std::optional<std::string>, std::string> given(Call& call, std::string_view key) {
  if (!call.has(key)) return std::optional<std::string>{};
  return call.value<std::optional<std::string>>(key);
}

Task<Outcome> open_datasheet_body(Call& call) {
  TRY_ARG(path, given(call, "path"));
  TRY_ARG(url, given(call, "url"));
  TRY_ARG(project, given(call, "project"));
  TRY_ARG(asset, given(call, "asset"));
  TRY_ARG(state, call.state<Desktop>("desktop"));
  TRY_ARG(viewer, call.state<viewer::Viewer>("viewer"));
  auto service = call.app()->states().get<DatasheetService>();
  if (!service) co_return std::unexpected(std::string("the datasheet service isn't running"));
  Desktop& desktop = **state;

  const bool from_path =
      path->has_value() && !url->has_value() && !project->has_value() && !asset->has_value();
  const bool from_url =
      url->has_value() && !path->has_value() && !project->has_value() && !asset->has_value();
  const bool from_project =
      project->has_value() && asset->has_value() && !path->has_value() && !url->has_value();
  if (!from_path && !from_url && !from_project) co_return std::unexpected(std::string(ONE_SOURCE));

  std::filesystem::path assets;
  if (from_project) {
    auto finding = on_blocking_pool(call, [&] {
      StoreLock store(desktop);
      return project_assets_dir(store->root(), **project);
    });
    auto folder = co_await std::move(finding);
    if (!folder) co_return std::unexpected(std::move(folder.error()));
    assets = std::move(*folder);
  }
  const std::filesystem::path library = desktop.data_dir / "library" / "datasheets";
  const CancellationToken token;

  Opened opened;
  if (from_path) {
    const std::filesystem::path file(**path);
    const std::string file_name = file.filename().string();
    opened.name = file_name.empty() ? std::string("The file") : file_name;
    auto storing = on_blocking_pool(call, [&]() -> std::expected<Index, std::string> {
      auto bytes = read_datasheet_file(file, opened.name);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      return store_project_datasheet(library, opened.name, *bytes);
    });
    auto stored = co_await std::move(storing);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    opened.pdf = library / (stored->id + ".pdf");
    auto reading = datasheet_text(*service, library, stored->id, token);
    auto text = co_await std::move(reading);
    if (!text) co_return std::unexpected(std::move(text.error()));
    opened.text = std::move(*text);
  } else if (from_project) {
    auto finding = on_blocking_pool(call, [&] { return read_index(assets, **asset); });
    auto index = co_await std::move(finding);
    if (!index) co_return std::unexpected(std::move(index.error()));
    opened.name = index->name;
    opened.pdf = assets / (index->id + ".pdf");
    auto reading = datasheet_text(*service, assets, index->id, token);
    auto text = co_await std::move(reading);
    if (!text) co_return std::unexpected(std::move(text.error()));
    opened.text = std::move(*text);
  } else {
    if (!fetchable_link(**url)) {
      co_return std::unexpected(
          "Korvane fetches datasheets only from https addresses, and this one is " + **url + ".");
    }
    auto fetching = fetched_copy(*service, **url, unix_now());
    auto copy = co_await std::move(fetching);
    if (!copy) co_return std::unexpected(std::move(copy.error()));
    opened.pdf = std::move(*copy);
    opened.name = name_from_url(**url);
    auto reading = cached_text(*service, opened.pdf, token);
    auto text = co_await std::move(reading);
    if (!text) co_return std::unexpected(std::move(text.error()));
    opened.text = std::move(*text);
  }

  auto reading_copy =
      on_blocking_pool(call, [&] { return read_datasheet_file(opened.pdf, opened.name); });
  auto bytes = co_await std::move(reading_copy);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  const std::string id = datasheet_id(*bytes);
  const std::string sha256 = sha256_hex_prefix(*bytes, 32);
  {
    std::lock_guard lock((*viewer)->held.mutex);
    (*viewer)->held.open[id] = OpenDatasheet{opened.pdf, opened.name};
  }
  std::string out;
  ReplyWriter w(out);
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("name");
  w.string(opened.name);
  w.key("pages");
  w.u64(opened.text.count);
  w.key("sha256");
  w.string(sha256);
  if (opened.text.title) {
    w.key("title");
    w.string(*opened.text.title);
  }
  w.end_object();
  co_return answer_json_text(std::move(out));
}

Task<Outcome> datasheet_page_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(page, call.u64("page"));
  TRY_ARG(asked_width, call.value<std::uint32_t>("width"));
  TRY_ARG(state, call.state<Desktop>("desktop"));
  TRY_ARG(viewer, call.state<viewer::Viewer>("viewer"));
  auto service = call.app()->states().get<DatasheetService>();
  if (!service) co_return std::unexpected(std::string("the datasheet service isn't running"));
  const std::uint32_t width = std::clamp(*asked_width, PAGE_WIDTH_MIN, PAGE_WIDTH_MAX);
  if (*page == 0) co_return std::unexpected(std::string(PAGES_FROM_ONE));
  Viewer& held = (*viewer)->held;
  if (auto cached = viewer_picture(held, *id, *page, width)) co_return answer_bytes(*cached);

  const std::filesystem::path library = (*state)->data_dir / "library" / "datasheets";
  auto finding = on_blocking_pool(call, [&] { return find_datasheet(held, library, *id); });
  auto document = co_await std::move(finding);
  if (!document) co_return std::unexpected(std::string(NOT_OPEN));

  DrawJob job{document->path.string(), {*page}, width};
  auto drawing = service->run(std::move(job), PICTURES_LIMIT, CancellationToken());
  auto drawn = co_await std::move(drawing);
  // The reader names a page past the last; to the viewer that page is simply not there.
  if (!drawn && drawn.error().starts_with("it has no page ")) {
    co_return std::unexpected(std::string(NOT_OPEN));
  }
  if (!drawn) co_return std::unexpected(datasheet_error_text(drawn.error()));
  const auto* pictures = std::get_if<PicturesAnswer>(&*drawn);
  if (pictures == nullptr) co_return std::unexpected(datasheet_error_text(READER_STOPPED));
  if (pictures->pictures.empty()) co_return std::unexpected(std::string(NOT_OPEN));
  auto png = updates::decode_base64(pictures->pictures.back());
  if (!png) co_return std::unexpected(datasheet_error_text(READER_STOPPED));
  auto shared = std::make_shared<const std::string>(std::move(*png));
  {
    std::lock_guard lock(held.mutex);
    held.drawn.push_back(DrawnPage{*id, *page, width, shared});
    if (held.drawn.size() > DRAWN_PAGES_KEPT) {
      held.drawn.erase(
          held.drawn.begin(),
          held.drawn.begin() + static_cast<std::ptrdiff_t>(held.drawn.size() - DRAWN_PAGES_KEPT));
    }
  }
  co_return answer_bytes(*shared);
}

#undef TRY_ARG

}  // namespace

bool fetchable_link(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  if (kv_model::ascii_lower(url.substr(0, colon)) != "https") return false;
  return !host_of(url).empty();
}

Task<std::expected<std::filesystem::path, std::string>> fetched_copy(DatasheetService& service,
                                                                     std::string url,
                                                                     std::uint64_t now,
                                                                     CancellationToken cancel) {
  const std::filesystem::path pdf = fetched_cache_path(service.cache_dir, url);
  const AsyncMutex mutex = fetch_lock(service, pdf.string());
  auto locking = mutex.lock();
  AsyncMutex::Guard guard = co_await std::move(locking);

  bool kept = false;
  if (auto record = read_file_capped(record_path(pdf), 1'000'000)) {
    auto fetched = kv_json::from_text<Fetched>(*record);
    kept = fetched && fetched->url == url && is_file(pdf);
    if (kept) {
      const std::uint64_t age = now > fetched->at ? now - fetched->at : 0;
      if (age < static_cast<std::uint64_t>(service.kept_for.count())) co_return pdf;
    }
  }
  if (!service.fetcher)
    co_return std::unexpected(std::string("the datasheet service isn't running"));
  auto download = download_pdf(*service.fetcher, url);
  auto downloading = with_timeout(std::move(download), service.fetch_limit);
  auto racing = until_cancelled(std::move(downloading), std::move(cancel));
  auto raced = co_await std::move(racing);
  if (!raced) co_return std::unexpected(std::string(READ_CANCELLED));
  auto& downloaded = *raced;
  std::string reason;
  if (!downloaded) {
    reason = "it took longer than " + std::to_string(service.fetch_limit.count()) + " seconds";
  } else if (!*downloaded) {
    reason = std::move(downloaded->error());
  } else {
    auto keeping = keep_fetched_datasheet(service.cache_dir, service.cache_budget_bytes, pdf, url,
                                          **downloaded);
    if (!keeping) co_return std::unexpected(std::move(keeping.error()));
    co_return pdf;
  }
  if (kept) co_return pdf;
  co_return std::unexpected("Korvane couldn't fetch the datasheet: " + reason + ".");
}

void register_datasheet_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("open_datasheet", &open_datasheet_body);
  dispatcher.register_task("datasheet_page", &datasheet_page_body);
}

}  // namespace korvane::datasheets
