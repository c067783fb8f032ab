#include "kv-catalog/list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <future>
#include <system_error>
#include <thread>

#include "kv-catalog/lcsc.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace fs = std::filesystem;

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo LIST_INFO_FIELDS[] = {
    req<&ListInfo::url>("url"),
    req<&ListInfo::parts>("parts"),
    req<&ListInfo::basic>("basic"),
    req<&ListInfo::preferred>("preferred"),
    opt<&ListInfo::built_at, UtcTimeCodec>("builtAt"),
    req<&ListInfo::fetched_at, UtcTimeCodec>("fetchedAt"),
    req<&ListInfo::checked_at, UtcTimeCodec>("checkedAt"),
    opt<&ListInfo::etag>("etag"),
    opt<&ListInfo::last_modified>("lastModified"),
    req<&ListInfo::bytes>("bytes"),
};
constexpr kv_json::RecordInfo LIST_INFO{.expecting = "struct ListInfo",
                                        .fields = LIST_INFO_FIELDS,
                                        .unknown = kv_json::UnknownKeys::Skip};

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// The archive's first database entry, unpacked within the cap.
std::expected<std::string, std::string> unpack_database(std::string_view archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = "it isn't a zip archive (" + std::string(zip_error_strerror(&error)) + ")";
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    std::string text = "it isn't a zip archive (" + std::string(zip_error_strerror(&error)) + ")";
    zip_source_free(source);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  struct Closer {
    zip_t* zip;
    ~Closer() { zip_discard(zip); }
  } closer{zip};

  const zip_int64_t count = zip_get_num_entries(zip, 0);
  zip_int64_t entry = -1;
  for (zip_int64_t i = 0; i < count; ++i) {
    // Names that aren't UTF-8 come back read as code page 437.
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name != nullptr && std::string_view(name).ends_with(".db")) {
      entry = i;
      break;
    }
  }
  if (entry < 0) return std::unexpected("the archive holds no database");
  const auto index = static_cast<zip_uint64_t>(entry);

  zip_stat_t stat;
  zip_stat_init(&stat);
  std::uint64_t stated = 0;
  if (zip_stat_index(zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
    stated = stat.size;
  }
  if (stated > LIST_DATABASE_LIMIT) {
    return std::unexpected("its database is far bigger than the Basic+Preferred list");
  }
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (file == nullptr) return std::unexpected(std::string(zip_strerror(zip)));
  struct FileCloser {
    zip_file_t* file;
    ~FileCloser() { zip_fclose(file); }
  } file_closer{file};

  // Read straight into the text without filling it first: the stated size in
  // one go, then steps until the entry ends or the cap is reached.
  std::string bytes;
  constexpr std::size_t STEP = 1 << 20;
  bool failed = false;
  while (!failed && bytes.size() < LIST_DATABASE_LIMIT) {
    const std::size_t have = bytes.size();
    const std::size_t want =
        std::min(have == 0 ? std::max<std::size_t>(stated, STEP) : STEP, LIST_DATABASE_LIMIT - have);
    zip_int64_t n = 0;
    bytes.resize_and_overwrite(have + want, [&](char* data, std::size_t) {
      n = zip_fread(file, data + have, want);
      if (n < 0) failed = true;
      return have + static_cast<std::size_t>(std::max<zip_int64_t>(n, 0));
    });
    if (n == 0) break;
  }
  if (failed) {
    return std::unexpected("it couldn't be unpacked (" + std::string(zip_file_strerror(file)) + ")");
  }
  return bytes;
}

// FTS5 column k sits in content cell k + 1, after the row id; none beyond the row.
SqlValue* content_cell(SqlRow& row, std::optional<std::size_t> column) {
  if (!column || *column + 1 >= row.size()) return nullptr;
  return &row[*column + 1];
}

// cell_text with "--" and the empty text counted as absent; a text cell is moved
// out when it needs no trimming.
std::optional<std::string> present_text(SqlValue* cell) {
  if (cell == nullptr) return std::nullopt;
  std::optional<std::string> text;
  if (auto* s = std::get_if<std::string>(cell);
      s != nullptr && kv_model::trim_white_space(*s).size() == s->size()) {
    text = std::move(*s);
  } else {
    text = cell_text(*cell);
  }
  if (text && (text->empty() || *text == "--")) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> present_count(const SqlValue* cell) {
  return cell != nullptr ? cell_count(*cell) : std::nullopt;
}

std::optional<JlcClass> read_class(SqlValue* cell) {
  const auto text = present_text(cell);
  if (!text) return std::nullopt;
  if (*text == "Basic") return JlcClass::basic;
  if (*text == "Preferred") return JlcClass::preferred;
  if (*text == "Extended") return JlcClass::extended;
  return std::nullopt;
}

}  // namespace

ListColumns list_columns(std::span<const std::string> names) {
  ListColumns c;
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::nullopt;
  };
  c.lcsc = find("LCSC Part");
  c.category = find("First Category");
  c.subcategory = find("Second Category");
  c.mpn = find("MFR.Part");
  c.package = find("Package");
  c.joints = find("Solder Joint");
  c.manufacturer = find("Manufacturer");
  c.type = find("Library Type");
  c.description = find("Description");
  c.datasheet = find("Datasheet");
  c.price = find("Price");
  c.stock = find("Stock");
  return c;
}

std::optional<CatalogPart> list_row_part(SqlRow& row, const ListColumns& columns,
                                         TimeMs check_time) {
  const auto number_text = present_text(content_cell(row, columns.lcsc));
  if (!number_text) return std::nullopt;
  auto lcsc = normalize_lcsc(*number_text);
  if (!lcsc) return std::nullopt;
  CatalogPart p = CatalogPart::make(std::move(*lcsc), BASIC_LIST_PROVIDER.id, check_time);
  p.category = present_text(content_cell(row, columns.category));
  p.subcategory = present_text(content_cell(row, columns.subcategory));
  p.mpn = present_text(content_cell(row, columns.mpn)).value_or(std::string());
  p.package = present_text(content_cell(row, columns.package));
  if (auto j = present_count(content_cell(row, columns.joints)); j && *j >= 1 && *j <= 0xFFFFFFFFu) {
    p.joints = static_cast<std::uint32_t>(*j);
  }
  p.manufacturer = present_text(content_cell(row, columns.manufacturer));
  p.jlc = read_class(content_cell(row, columns.type));
  p.description = present_text(content_cell(row, columns.description)).value_or(std::string());
  if (auto d = present_text(content_cell(row, columns.datasheet));
      d && (d->starts_with("https://") || d->starts_with("http://"))) {
    p.datasheet = std::move(d);
  }
  if (auto price = present_text(content_cell(row, columns.price))) {
    p.prices = parse_price_breaks(*price);
  }
  p.stock = present_count(content_cell(row, columns.stock));
  p.derive_params();
  return p;
}

namespace {

void parts_of_rows(std::vector<SqlRow>& rows, const ListColumns& columns, TimeMs check_time,
                   std::vector<CatalogPart>& out) {
  out.reserve(rows.size());
  for (SqlRow& row : rows) {
    if (auto p = list_row_part(row, columns, check_time)) out.push_back(std::move(*p));
  }
  rows = {};
}

constexpr std::size_t ROWS_PER_BATCH = 2048;

struct RowBatch {
  std::vector<SqlRow> rows;
  std::vector<CatalogPart> parts;
  std::future<void> done;
};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<ListInfo>) {
  return LIST_INFO;
}

std::string ListInfo::to_json() const {
  std::string out;
  kv_json::PrettyWriter writer(out);
  kv_json::write_record(LIST_INFO, this, writer);
  return out;
}

const CatalogPart* SavedList::part(std::string_view lcsc) const {
  if (!index || !parts) return nullptr;
  const auto it = index->find(lcsc);
  return it == index->end() ? nullptr : &(*parts)[it->second];
}

std::optional<std::string> cell_text(const SqlValue& cell) {
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&cell)) return kv_model::plain_decimal(*d);
  if (const auto* s = std::get_if<std::string>(&cell)) {
    return std::string(kv_model::trim_white_space(*s));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> cell_count(const SqlValue& cell) {
  if (const auto* i = std::get_if<std::int64_t>(&cell)) {
    if (*i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*i);
  }
  if (const auto* s = std::get_if<std::string>(&cell)) {
    return read_unsigned_decimal(kv_model::trim_white_space(*s));
  }
  return std::nullopt;
}

std::optional<TimeMs> read_list_built_at(const SqliteFile& file, std::string_view meta_sql) {
  const std::vector<std::string> names = table_column_names(meta_sql);
  auto rows = sqlite_read_table(file, "meta");
  if (!rows || rows->empty()) return std::nullopt;
  const SqlRow& first = rows->front();
  for (std::string_view wanted : {"last_update", "date"}) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (names[k] != wanted) continue;
      if (k < first.size()) {
        if (auto text = cell_text(first[k])) {
          if (auto t = parse_utc_time(*text)) return t;
        }
      }
      break;
    }
  }
  return std::nullopt;
}

std::expected<SavedList, std::string> read_basic_parts(std::string_view archive, std::string url,
                                                       TimeMs fetched_at) {
  auto database = unpack_database(archive);
  if (!database) return std::unexpected(std::move(database.error()));
  const auto* data = reinterpret_cast<const unsigned char*>(database->data());
  auto file = sqlite_open_header(std::span(data, database->size()));
  if (!file) return std::unexpected(std::move(file.error()));
  auto schema = sqlite_read_schema(*file);
  if (!schema) return std::unexpected(std::move(schema.error()));

  const SchemaEntry* parts_entry = nullptr;
  const SchemaEntry* meta_entry = nullptr;
  for (const SchemaEntry& e : *schema) {
    if (parts_entry == nullptr && e.name == "parts") parts_entry = &e;
    if (meta_entry == nullptr && e.name == "meta") meta_entry = &e;
  }
  if (parts_entry == nullptr) return std::unexpected("its database has no `parts` table");
  auto names = fts5_column_names(parts_entry->sql);
  if (!names) return std::unexpected(std::move(names.error()));
  const ListColumns columns = list_columns(*names);
  if (!columns.lcsc) return std::unexpected("its `parts` table has no `LCSC Part` column");

  const std::optional<TimeMs> built_at =
      meta_entry != nullptr ? read_list_built_at(*file, meta_entry->sql) : std::nullopt;
  const TimeMs check_time = built_at.value_or(fetched_at);

  auto parts = std::make_shared<std::vector<CatalogPart>>();
  // Room for every row up front, so no part is moved twice while the table is
  // read. The count comes from page headers; a damaged file is refused by the
  // walk itself, and a stated count is trusted only as far as the rows could fit.
  for (const SchemaEntry& e : *schema) {
    if (e.type != "table" || e.name != "parts_content" || e.root_page == 0) continue;
    if (auto rows = sqlite_count_rows(*file, e.root_page)) {
      parts->reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(*rows, database->size() / 256)));
    }
    break;
  }

  // Rows are handed over in batches and made into parts on a few threads while
  // the walk goes on; the batches' parts join in row order. At most a few
  // batches are held at once, so the table is never held whole.
  std::deque<RowBatch> pending;
  std::size_t in_flight = 0;
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4) - 1;
  auto join_oldest = [&] {
    RowBatch& oldest = pending.front();
    if (oldest.done.valid()) {
      oldest.done.get();
      --in_flight;
    }
    for (CatalogPart& p : oldest.parts) parts->push_back(std::move(p));
    pending.pop_front();
  };
  std::vector<SqlRow> rows;
  auto dispatch = [&] {
    RowBatch& batch = pending.emplace_back();
    batch.rows = std::move(rows);
    rows = {};
    try {
      batch.done = std::async(std::launch::async, [&columns, check_time, &batch] {
        parts_of_rows(batch.rows, columns, check_time, batch.parts);
      });
      ++in_flight;
    } catch (const std::system_error&) {
      parts_of_rows(batch.rows, columns, check_time, batch.parts);  // no thread to be had
    }
    while (in_flight > workers || pending.size() > workers + 1) join_oldest();
  };
  auto read = sqlite_visit_table(*file, "parts_content", [&](SqlRow&& row) {
    rows.push_back(std::move(row));
    if (rows.size() == ROWS_PER_BATCH) dispatch();
  });
  while (!pending.empty()) join_oldest();
  {
    std::vector<CatalogPart> last;
    parts_of_rows(rows, columns, check_time, last);
    for (CatalogPart& p : last) parts->push_back(std::move(p));
  }
  if (!read) return std::unexpected(std::move(read.error()));
  if (parts->empty()) return std::unexpected("it lists no parts");

  SavedList list;
  auto index = std::make_shared<TextMap<std::size_t>>();
  index->reserve(parts->size());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const CatalogPart& p = (*parts)[i];
    if (p.jlc == JlcClass::basic) ++list.info.basic;
    if (p.jlc == JlcClass::preferred) ++list.info.preferred;
    index->insert_or_assign(p.lcsc, i);  // a later row wins the number
  }
  list.info.url = std::move(url);
  list.info.parts = parts->size();
  list.info.built_at = built_at;
  list.info.fetched_at = fetched_at;
  list.info.checked_at = fetched_at;
  list.info.bytes = archive.size();
  list.parts = std::move(parts);
  list.index = std::move(index);
  return list;
}

std::expected<std::string, FileError> read_file_capped(const fs::path& path, std::size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    return std::unexpected(FileError{e == ENOENT || e == ENOTDIR, false, errno_text(e)});
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(FileError{false, false, errno_text(errno)});
  if (S_ISDIR(st.st_mode)) return std::unexpected(FileError{false, false, errno_text(EISDIR)});
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > cap) {
    return std::unexpected(FileError{false, true, "the file is larger than Korvane reads"});
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError{false, false, errno_text(errno)});
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > cap) {
      return std::unexpected(FileError{false, true, "the file is larger than Korvane reads"});
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

fs::path temporary_path(const fs::path& path, std::string_view ext) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return path.parent_path() / (stem + "." + std::string(ext));
}

std::optional<std::string> replace_file(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = temporary_path(path, "tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return errno_text(e);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename: after a crash the target is the old or the new
  // file, never an empty one.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return errno_text(e);
  }
  if (::close(fd) != 0) return errno_text(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return errno_text(errno);
  return std::nullopt;
}

std::optional<std::string> write_list_zip(std::optional<std::string> previous,
                                          const fs::path& folder, std::string_view archive) {
  if (previous) return previous;
  return replace_file(folder / "basic-list.zip", archive);
}

std::optional<std::string> write_list_info(std::optional<std::string> previous,
                                           const fs::path& folder, const ListInfo& info) {
  if (previous) return previous;
  return replace_file(folder / "basic-list.json", info.to_json());
}

bool basic_list_due(const ListInfo* info, TimeMs now) {
  if (info == nullptr) return true;
  const TimeMs since_check = age_of(info->checked_at, now);
  if (since_check > 86'399'999) return true;
  const TimeMs reference = info->built_at.value_or(info->fetched_at);
  return since_check >= 3'600'000 && now >= reference &&
         sub_saturating(now, reference) >= 86'400'000;
}

BasicListProvider::BasicListProvider(std::string_view url, std::optional<fs::path> folder)
    : url_(url), folder_(std::move(folder)) {
  while (!url_.empty() && url_.back() == '/') url_.pop_back();
}

std::optional<SavedList> BasicListProvider::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void BasicListProvider::replace(SavedList list) {
  std::lock_guard lock(mutex_);
  state_ = std::move(list);
}

bool BasicListProvider::due(TimeMs now) const {
  const auto list = snapshot();
  return basic_list_due(list ? &list->info : nullptr, now);
}

PartsResult BasicListProvider::lookup(const WebClient&, std::span<const std::string> lcsc) const {
  const auto list = snapshot();
  if (!list) {
    return std::unexpected(
        ProviderError::failed("the Basic+Preferred list hasn't been downloaded yet"));
  }
  std::vector<CatalogPart> out;
  for (const std::string& number : lcsc) {
    if (auto p = saved_list_part(*list, number)) out.push_back(std::move(*p));
  }
  return out;
}

std::optional<CatalogPart> saved_list_part(const SavedList& list, std::string_view lcsc) {
  const CatalogPart* p = list.part(lcsc);
  if (p == nullptr) return std::nullopt;
  return *p;
}

std::expected<ListInfo, ProviderError> BasicListProvider::refresh(const WebClient& client,
                                                                  bool force) {
  const std::optional<SavedList> loaded = snapshot();
  if (!force && loaded && !basic_list_due(&loaded->info, client.clock.now_ms())) {
    return loaded->info;
  }
  if (downloading_.exchange(true)) {
    if (loaded) return loaded->info;
    return std::unexpected(ProviderError::failed("the Basic+Preferred list is still downloading"));
  }
  struct Guard {
    std::atomic<bool>& flag;
    ~Guard() { flag.store(false); }
  } guard{downloading_};

  auto moved = [&](std::uint16_t status) {
    return std::unexpected(ProviderError::failed("the Basic+Preferred list isn't where it was (" +
                                                 url_ + " answered HTTP " + std::to_string(status) +
                                                 "); check for a Korvane update"));
  };

  auto manifest = client.fetch({.url = url_ + "/chunk_num_basic_parts_fts5.txt"});
  if (!manifest) return std::unexpected(ProviderError::from(manifest.error()));
  if (manifest->status != 200) return moved(manifest->status);
  const std::string count_text = utf8_replacing(manifest->body);
  const auto count = read_unsigned_decimal(kv_model::trim_white_space(count_text));
  if (!count || *count < 1 || *count > 4) {
    return std::unexpected(ProviderError::bad_answer("its chunk count isn't a small number"));
  }

  const bool conditional = *count == 1 && !force && loaded.has_value();
  std::vector<HttpHeader> headers;
  if (conditional) {
    if (loaded->info.etag) headers.push_back({"If-None-Match", *loaded->info.etag});
    if (loaded->info.last_modified) {
      headers.push_back({"If-Modified-Since", *loaded->info.last_modified});
    }
  }

  std::string archive;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  for (std::uint64_t n = 1; n <= *count; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03u", static_cast<unsigned>(n));
    auto piece =
        client.fetch({.url = url_ + "/basic-parts-fts5.db.zip" + suffix, .headers = headers});
    if (!piece) return std::unexpected(ProviderError::from(piece.error()));
    if (piece->status == 304 && conditional) {
      SavedList renewed = *loaded;
      renewed.info.checked_at = client.clock.now_ms();
      if (folder_) (void)write_list_info(std::nullopt, *folder_, renewed.info);
      replace(renewed);
      return renewed.info;
    }
    if (piece->status != 200) return moved(piece->status);
    if (*count == 1) {
      if (auto v = piece->header("ETag")) etag = std::string(*v);
      if (auto v = piece->header("Last-Modified")) last_modified = std::string(*v);
    }
    archive += piece->body;
    if (archive.size() > LIST_ARCHIVE_LIMIT) {
      return std::unexpected(
          ProviderError::bad_answer("it is far bigger than the Basic+Preferred list"));
    }
  }

  auto list = read_basic_parts(archive, url_, client.clock.now_ms());
  if (!list) return std::unexpected(ProviderError::bad_answer(std::move(list.error())));
  list->info.etag = std::move(etag);
  list->info.last_modified = std::move(last_modified);
  if (folder_) {
    std::error_code ec;
    fs::create_directories(*folder_, ec);
    std::optional<std::string> error;
    if (ec) error = ec.message();
    error = write_list_zip(std::move(error), *folder_, archive);
    (void)write_list_info(std::move(error), *folder_, list->info);
  }
  ListInfo info = list->info;
  replace(std::move(*list));
  return info;
}

std::pair<std::shared_ptr<BasicListProvider>, std::optional<std::string>> open_basic_list(
    std::string_view url, std::optional<fs::path> folder) {
  auto provider = std::make_shared<BasicListProvider>(url, folder);
  if (!folder) return {provider, std::nullopt};
  auto warn = [&](std::string error) {
    return std::pair{
        provider, std::optional<std::string>("The saved Basic+Preferred list couldn't be read (" +
                                             error + "); it will be downloaded again.")};
  };
  auto archive = read_file_capped(*folder / "basic-list.zip", LIST_ARCHIVE_LIMIT);
  if (!archive) {
    if (archive.error().not_found) return {provider, std::nullopt};
    return warn(archive.error().text);
  }
  auto json = read_file_capped(*folder / "basic-list.json", CATALOG_JSON_LIMIT);
  if (!json) return warn(json.error().text);
  auto saved = kv_json::from_text<ListInfo>(*json);
  if (!saved) return warn(saved.error().text());
  auto list = read_basic_parts(*archive, saved->url, saved->fetched_at);
  if (!list) return warn(list.error());
  ListInfo& info = list->info;
  info.url = saved->url;
  info.etag = saved->etag;
  info.last_modified = saved->last_modified;
  info.fetched_at = saved->fetched_at;
  info.checked_at = saved->checked_at;
  info.bytes = archive->size();
  provider->replace(std::move(*list));
  return {provider, std::nullopt};
}

}  // namespace kv_catalog
