#include "datasheets/cache.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "datasheets/text.hpp"
#include "kv-json/record_io.hpp"
#include "store/files.hpp"

namespace korvane::datasheets {

namespace {

constexpr kv_json::FieldInfo DATASHEET_FIELDS[] = {
    kv_json::req<&Datasheet::reader>("reader"),
    kv_json::flat<&Datasheet::text>(),
};
constexpr kv_json::RecordInfo DATASHEET{"struct Datasheet", DATASHEET_FIELDS};

constexpr kv_json::FieldInfo FETCHED_FIELDS[] = {
    kv_json::req<&Fetched::url>("url"),
    kv_json::req<&Fetched::at>("at"),
};
constexpr kv_json::RecordInfo FETCHED{"struct Fetched", FETCHED_FIELDS};

std::filesystem::path companion(const std::filesystem::path& pdf, std::string_view extension) {
  std::filesystem::path out = pdf;
  if (pdf.has_extension()) {
    out.replace_extension(extension);
  } else {
    out += "." + std::string(extension);
  }
  return out;
}

AsyncMutex text_lock(DatasheetService& service, const std::string& path) {
  std::lock_guard lock(service.text_locks_mutex);
  return service.text_locks[path];
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Datasheet>) { return DATASHEET; }
const kv_json::RecordInfo& json_record(kv_json::Tag<Fetched>) { return FETCHED; }

std::filesystem::path text_cache_path(const std::filesystem::path& pdf) {
  return companion(pdf, "text.json");
}
std::filesystem::path record_path(const std::filesystem::path& pdf) { return companion(pdf, "json"); }

std::optional<Text> parse_text_file(std::string_view bytes) {
  if (bytes.find_first_not_of(" \t\n\r") == std::string_view::npos ||
      bytes[bytes.find_first_not_of(" \t\n\r")] != '{')
    return std::nullopt;
  auto file = kv_json::from_text<Datasheet>(bytes);
  if (!file || file->reader != TEXT_READER_VERSION) return std::nullopt;
  return std::move(file->text);
}

Task<std::expected<Text, std::string>> cached_text(DatasheetService& service,
                                                   std::filesystem::path pdf,
                                                   CancellationToken token) {
  // The wait for the path's lock ignores the token: a caller behind a cancelled read
  // still gets its own answer.
  AsyncMutex lock = text_lock(service, pdf.string());
  auto locking = lock.lock();
  AsyncMutex::Guard guard = co_await std::move(locking);
  const auto cache = text_cache_path(pdf);
  if (auto bytes = read_file_capped(cache, ANSWER_LIMIT)) {
    if (auto text = parse_text_file(*bytes)) co_return std::move(*text);
  }
  auto reading = read_pdf_text(service.run, pdf, std::move(token));
  auto text = co_await std::move(reading);
  if (!text) co_return text;
  const std::uint64_t wanted = std::min<std::uint64_t>(text->count, KEEP_FROM_PAGES);
  if (text->pages.size() >= wanted) {
    // A failed write only costs a read next time.
    (void)write_file_atomic(cache, kv_json::to_json_text(Datasheet{TEXT_READER_VERSION, *text}));
  }
  co_return text;
}

Task<std::expected<Text, std::string>> datasheet_text(DatasheetService& service,
                                                      std::filesystem::path folder,
                                                      std::string id, CancellationToken token) {
  if (auto index = read_index(folder, id); !index) co_return std::unexpected(index.error());
  auto reading = cached_text(service, folder / (id + ".pdf"), std::move(token));
  co_return co_await std::move(reading);
}

std::filesystem::path fetched_cache_path(const std::filesystem::path& cache_dir,
                                         std::string_view url) {
  return cache_dir / (sha256_hex_prefix(url, 16) + ".pdf");
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::expected<void, std::string> keep_fetched_datasheet(const std::filesystem::path& cache_dir,
                                                        std::uint64_t budget,
                                                        const std::filesystem::path& pdf,
                                                        std::string_view url,
                                                        std::string_view bytes) {
  auto failed = [](std::string_view error) {
    return std::unexpected("Korvane couldn't keep the datasheet it fetched: " + std::string(error));
  };
  std::error_code error;
  std::filesystem::create_directories(cache_dir, error);
  if (error) return failed(error.message());
  if (auto written = write_file_atomic(pdf, bytes); !written) return failed(written.error());
  std::filesystem::remove(text_cache_path(pdf), error);
  if (auto written = write_file_atomic(record_path(pdf), kv_json::to_json_text(Fetched{std::string(url), unix_now()}));
      !written)
    return failed(written.error());

  struct Kept {
    std::filesystem::file_time_type written;
    std::uint64_t size;
    std::filesystem::path path;
  };
  std::vector<Kept> kept;
  std::uint64_t total = 0;
  std::filesystem::directory_iterator it(cache_dir, error);
  if (error) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    if (path.extension() != ".pdf") continue;
    std::error_code e1, e2;
    const auto size = std::filesystem::file_size(path, e1);
    const auto time = std::filesystem::last_write_time(path, e2);
    if (e1 || e2) continue;
    kept.push_back({time, size, path});
    total += size;
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.written != b.written) return a.written < b.written;
    if (a.size != b.size) return a.size < b.size;
    return a.path < b.path;
  });
  for (const auto& entry : kept) {
    if (total <= budget) break;
    std::error_code ignored;
    std::filesystem::remove(record_path(entry.path), ignored);
    std::filesystem::remove(text_cache_path(entry.path), ignored);
    // Another keep racing this one may have deleted it already; only what this call
    // deleted is taken off.
    if (std::filesystem::remove(entry.path, ignored)) total -= entry.size;
  }
  return {};
}

}  // namespace korvane::datasheets
