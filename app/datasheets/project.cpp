#include "datasheets/project.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "datasheets/protocol.hpp"
#include "datasheets/text.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"
#include "store/files.hpp"

namespace korvane::datasheets {

namespace {

constexpr kv_json::FieldInfo INDEX_FIELDS[] = {
    kv_json::req<&Index::id>("id"),
    kv_json::req<&Index::name>("name"),
    kv_json::req<&Index::bytes>("bytes"),
    kv_json::req<&Index::pages>("pages"),
};
constexpr kv_json::RecordInfo INDEX{"struct Index", INDEX_FIELDS};

std::string prefix_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count)
    at += kv_model::decode_utf8(text, at).size;
  return std::string(text.substr(0, at));
}

std::string gone(std::string_view id) {
  return "The datasheet `" + std::string(id) + "` is no longer in this project.";
}

// ---- page count ----

bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Every place of `needle` in order, by memmem.
template <class F>
void each_place(std::string_view bytes, std::string_view needle, F&& f) {
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  while (at < end) {
    const void* hit = ::memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size());
    if (hit == nullptr) break;
    const auto* p = static_cast<const char*>(hit);
    f(static_cast<std::size_t>(p - bytes.data()));
    at = p + 1;
  }
}

// Every place of `key` whose next byte is not a letter or digit, in order.
std::vector<std::size_t> key_places(std::string_view bytes, std::string_view key) {
  std::vector<std::size_t> places;
  each_place(bytes, key, [&](std::size_t at) {
    const std::size_t next = at + key.size();
    if (next < bytes.size() && is_alnum(static_cast<unsigned char>(bytes[next]))) return;
    places.push_back(at);
  });
  return places;
}

// An unsigned decimal value at `at` ("+" allowed) that doesn't begin "n n R".
std::optional<std::uint64_t> value_at(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && is_blank(static_cast<unsigned char>(bytes[at]))) ++at;
  if (at < bytes.size() && bytes[at] == '+') ++at;
  const std::size_t digits = at;
  std::uint64_t value = 0;
  bool overflow = false;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    const auto d = static_cast<std::uint64_t>(bytes[at] - '0');
    if (value > (UINT64_MAX - d) / 10) overflow = true;
    value = value * 10 + d;
    ++at;
  }
  if (at == digits) return std::nullopt;
  if (at < bytes.size() && is_alnum(static_cast<unsigned char>(bytes[at]))) return std::nullopt;
  // An indirect reference: a second number and "R".
  std::size_t p = at;
  while (p < bytes.size() && is_blank(static_cast<unsigned char>(bytes[p]))) ++p;
  const std::size_t second = p;
  while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9') ++p;
  if (p > second) {
    while (p < bytes.size() && is_blank(static_cast<unsigned char>(bytes[p]))) ++p;
    if (p < bytes.size() && bytes[p] == 'R' &&
        (p + 1 == bytes.size() || !is_alnum(static_cast<unsigned char>(bytes[p + 1]))))
      return std::nullopt;
  }
  if (overflow) return UINT64_MAX;
  return value;
}

// The objects of a file found once: every "obj" keyword (not the tail of "endobj") and
// every "endobj", so that the bounds of the object around any place cost two binary
// searches instead of a walk.
struct ObjectIndex {
  std::string_view bytes;
  std::vector<std::size_t> starts;  // places of "obj"
  std::vector<std::size_t> ends;    // places of "endobj"

  explicit ObjectIndex(std::string_view b) : bytes(b) {
    for (std::size_t at = b.find("obj"); at != std::string_view::npos; at = b.find("obj", at + 1)) {
      if (at >= 3 && b.substr(at - 3, 3) == "end") {
        ends.push_back(at - 3);
      } else {
        starts.push_back(at);
      }
    }
  }

  struct Bounds {
    std::size_t begin = 0;  // the "obj" keyword, or 0 without one
    std::size_t end = 0;    // the next "endobj" or the end of the bytes
    std::optional<std::size_t> start_rank;  // which "obj" it is
  };

  Bounds around(std::size_t place) const {
    Bounds b;
    auto s = std::upper_bound(starts.begin(), starts.end(), place);
    if (s != starts.begin()) {
      --s;
      b.begin = *s;
      b.start_rank = static_cast<std::size_t>(s - starts.begin());
    }
    auto e = std::upper_bound(ends.begin(), ends.end(), place);
    b.end = e == ends.end() ? bytes.size() : *e;
    return b;
  }

  // The first of the two numbers before the rank-th "obj"; the walk back stops at the
  // "obj" before it, so all walks together cover the file once.
  std::optional<std::uint64_t> number(std::size_t rank) const {
    const std::size_t floor = rank == 0 ? 0 : starts[rank - 1] + 3;
    std::size_t p = starts[rank];
    auto skip_blanks = [&] {
      while (p > floor && is_blank(static_cast<unsigned char>(bytes[p - 1]))) --p;
    };
    auto digits_back = [&]() -> std::optional<std::size_t> {
      const std::size_t end = p;
      while (p > floor && bytes[p - 1] >= '0' && bytes[p - 1] <= '9') --p;
      if (p == end) return std::nullopt;
      return p;
    };
    skip_blanks();
    if (!digits_back()) return std::nullopt;
    skip_blanks();
    const std::size_t end = p;
    const auto begin = digits_back();
    if (!begin) return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = *begin; i < end; ++i) n = n * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
    return n;
  }
};

// The places of one key, for "the first value of the key in [begin, end)" by binary
// search. Keys of one object ask the same question, so the last answer is kept.
struct KeyValues {
  std::string_view bytes;
  std::vector<std::size_t> places;
  std::size_t key_size = 0;
  std::size_t asked_begin = SIZE_MAX, asked_end = SIZE_MAX;
  std::optional<std::uint64_t> answer;

  KeyValues(std::string_view b, std::string_view key) : bytes(b), places(key_places(b, key)), key_size(key.size()) {}
  KeyValues(std::string_view b, std::vector<std::size_t> at, std::size_t size)
      : bytes(b), places(std::move(at)), key_size(size) {}
  bool any_in(std::size_t begin, std::size_t end) const {
    auto it = std::lower_bound(places.begin(), places.end(), begin);
    return it != places.end() && *it + key_size <= end;
  }
  std::optional<std::uint64_t> first_in(std::size_t begin, std::size_t end) {
    if (begin == asked_begin && end == asked_end) return answer;
    asked_begin = begin;
    asked_end = end;
    auto it = std::lower_bound(places.begin(), places.end(), begin);
    answer = it == places.end() || *it + key_size > end ? std::nullopt : value_at(bytes, *it + key_size);
    return answer;
  }
};

// The keys of the page count that begin with "/", found in one pass over the slashes.
struct SlashKeys {
  std::vector<std::size_t> count, parent, spaced_root, tight_root;
};

SlashKeys slash_keys(std::string_view bytes) {
  SlashKeys keys;
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  auto key_at = [&](std::size_t at, std::string_view key) {
    if (bytes.substr(at, key.size()) != key) return false;
    const std::size_t next = at + key.size();
    return next >= bytes.size() || !is_alnum(static_cast<unsigned char>(bytes[next]));
  };
  for (const char* p = begin; p < end;) {
    const auto* hit = static_cast<const char*>(std::memchr(p, '/', static_cast<std::size_t>(end - p)));
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(hit - begin);
    const char second = hit + 1 < end ? hit[1] : '\0';
    if (second == 'C' && key_at(at, "/Count")) {
      keys.count.push_back(at);
    } else if (second == 'P' && key_at(at, "/Parent")) {
      keys.parent.push_back(at);
    } else if (second == 'T') {
      if (key_at(at, "/Type /Pages")) keys.spaced_root.push_back(at);
      if (key_at(at, "/Type/Pages")) keys.tight_root.push_back(at);
    }
    p = hit + 1;
  }
  return keys;
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Index>) { return INDEX; }

std::string datasheet_id(std::string_view bytes) { return "ds" + sha256_hex_prefix(bytes, 12); }

bool is_datasheet_id(std::string_view text) {
  if (text.size() != 26 || !text.starts_with("ds")) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

std::optional<std::uint32_t> pdf_page_count(std::string_view bytes) {
  const ObjectIndex objects(bytes);
  SlashKeys keys = slash_keys(bytes);
  KeyValues counts(bytes, std::move(keys.count), 6);
  const KeyValues parents(bytes, std::move(keys.parent), 7);
  auto known = [](std::optional<std::uint64_t> n) -> std::optional<std::uint32_t> {
    if (!n || *n == 0 || *n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  };
  // A linearized file names its page count in its first object.
  const std::string_view head = bytes.substr(0, 1024);
  for (const std::size_t at : key_places(head, "/Linearized")) {
    const auto b = objects.around(at);
    KeyValues length(bytes.substr(b.begin, b.end - b.begin), "/L");
    KeyValues pages(bytes.substr(b.begin, b.end - b.begin), "/N");
    const auto l = length.first_in(0, b.end - b.begin);
    const auto n = pages.first_in(0, b.end - b.begin);
    if (l && *l == bytes.size() && n) return known(n);
    break;
  }
  // The roots, judged as they are found: whether their counts agree, whether they are one
  // object (redefined by updates), and the count of the last one in the file.
  bool any = false, agree = true, one_object = true;
  std::uint64_t first_count = 0, last_count = 0;
  std::size_t last_place = 0;
  std::optional<std::uint64_t> first_number;
  std::optional<std::size_t> numbered_rank;
  std::optional<std::uint64_t> rank_number;
  for (const auto* places : {&keys.spaced_root, &keys.tight_root}) {
    bool unknown = false;
    for (const std::size_t at : *places) {
      if (unknown) break;
      const auto b = objects.around(at);
      if (parents.any_in(b.begin, b.end)) continue;
      const auto count = counts.first_in(b.begin, b.end);
      if (!count) {
        unknown = true;
        break;
      }
      if (b.start_rank != numbered_rank) {
        numbered_rank = b.start_rank;
        rank_number = b.start_rank ? objects.number(*b.start_rank) : std::nullopt;
      }
      const auto number = rank_number;
      if (!any) {
        any = true;
        first_count = *count;
        first_number = number;
        one_object = number.has_value();
      } else {
        agree = agree && *count == first_count;
        one_object = one_object && number == first_number;
      }
      if (at >= last_place) {
        last_place = at;
        last_count = *count;
      }
    }
    if (unknown) return std::nullopt;
  }
  if (!any) return std::nullopt;
  if (agree) return known(first_count);
  if (one_object) return known(last_count);
  return std::nullopt;
}

std::expected<Index, std::string> read_index(const std::filesystem::path& folder,
                                             std::string_view id) {
  if (!is_datasheet_id(id)) return std::unexpected(gone(id));
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / (std::string(id) + ".pdf"), error))
    return std::unexpected(gone(id));
  auto bytes = read_file_capped(folder / (std::string(id) + ".json"), 1 << 20);
  if (!bytes) return std::unexpected(gone(id));
  auto index = kv_json::from_text<Index>(*bytes);
  if (!index || index->id != id) return std::unexpected(gone(id));
  return std::move(*index);
}

std::expected<Index, std::string> store_project_datasheet(const std::filesystem::path& folder,
                                                          std::string_view name,
                                                          std::string_view bytes) {
  if (bytes.size() < 5 || !bytes.starts_with("%PDF-"))
    return std::unexpected(std::string(name) + " isn't a PDF.");
  Index index;
  index.id = datasheet_id(bytes);
  if (auto stored = read_index(folder, index.id)) return std::move(*stored);
  index.name = prefix_chars(name, NAME_CHARS);
  index.bytes = bytes.size();
  index.pages = pdf_page_count(bytes);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("Could not store " + std::string(name) + ": " + error.message());
  if (auto written = write_file_atomic(folder / (index.id + ".pdf"), bytes); !written)
    return std::unexpected(std::move(written.error()));
  if (auto written = write_file_atomic(folder / (index.id + ".json"), kv_json::to_json_text(index));
      !written)
    return std::unexpected(std::move(written.error()));
  return index;
}

std::expected<std::string, std::string> read_datasheet_file(const std::filesystem::path& path,
                                                            std::string_view name) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected("Could not read " + std::string(name) + ": " + std::strerror(errno));
  if (static_cast<std::uint64_t>(info.st_size) > PDF_LIMIT)
    return std::unexpected(std::string(name) + " is larger than 50 MB.");
  auto bytes = read_file_capped(path, PDF_LIMIT);
  if (!bytes) return std::unexpected("Could not read " + std::string(name) + ": " + bytes.error());
  return std::move(*bytes);
}

std::string name_from_url(std::string_view url) {
  const std::string_view cut = url.substr(0, url.find_first_of("?#"));
  std::vector<std::string_view> pieces;
  for (std::size_t begin = 0;;) {
    const std::size_t slash = cut.find('/', begin);
    pieces.push_back(cut.substr(begin, slash == std::string_view::npos ? slash : slash - begin));
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  std::string_view chosen = cut;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (!it->empty() && it->back() != ':') {
      chosen = *it;
      break;
    }
  }
  return prefix_chars(chosen, NAME_CHARS);
}

std::string datasheet_error_text(std::string_view message) {
  if (message == READ_CANCELLED || message.starts_with("Korvane")) return std::string(message);
  return "The datasheet couldn't be read: " + std::string(message) + ".";
}

std::string datasheet_summary(const Index& index) {
  std::string out = "\"" + index.name + "\": id " + index.id;
  if (index.pages) out += ", " + std::to_string(*index.pages) + (*index.pages == 1 ? " page" : " pages");
  if (index.bytes >= 100'000) {
    // Tenths of a megabyte, half away from zero.
    const std::uint64_t tenths = (index.bytes + 50'000) / 100'000;
    out += ", " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  } else {
    out += ", " + std::to_string((index.bytes + 999) / 1000) + " KB";
  }
  return out;
}

std::optional<OpenDatasheet> find_datasheet(Viewer& viewer, const std::filesystem::path& folder,
                                            std::string_view id) {
  {
    std::lock_guard lock(viewer.mutex);
    if (auto it = viewer.open.find(std::string(id)); it != viewer.open.end()) return it->second;
  }
  if (!is_datasheet_id(id)) return std::nullopt;
  OpenDatasheet found{folder / (std::string(id) + ".pdf"), std::string(id) + ".pdf"};
  std::error_code error;
  if (!std::filesystem::is_regular_file(found.path, error)) return std::nullopt;
  if (auto index = read_index(folder, id)) found.name = index->name;
  return found;
}

std::shared_ptr<const std::string> viewer_picture(Viewer& viewer, std::string_view id,
                                                  std::uint64_t page, std::uint32_t width) {
  std::lock_guard lock(viewer.mutex);
  for (const auto& drawn : viewer.drawn)
    if (drawn.id == id && drawn.page == page && drawn.width == width) return drawn.png;
  return nullptr;
}

}  // namespace korvane::datasheets
