#include "store/build_view.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "kv-json/parse.hpp"
#include "kv-model/siphash.hpp"

namespace korvane {

namespace {

std::string hex(std::uint64_t n) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  do {
    out.push_back(DIGITS[n & 15]);
    n >>= 4;
  } while (n != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

SharedSnapshot read_json_text_snapshot(std::string_view bytes) {
  auto value = kv_json::parse_json_value(bytes);
  if (!value || !value->is_object()) return nullptr;
  return std::make_shared<JsonTextSnapshot>(std::string(bytes));
}

std::string write_circuit_document(const CircuitDocument& circuit) {
  std::string text;
  kv_json::CompactWriter writer(text);
  circuit.write(writer);
  return text;
}

std::string content_key(std::string_view bytes) {
  std::string hash = hex(kv_model::siphash13(bytes));
  // Zero-padded: a hash with leading zero nibbles still gives 16 digits.
  hash.insert(0, 16 - hash.size(), '0');
  return hash + "-" + hex(bytes.size());
}

std::expected<std::string, std::string> compress_scene(std::string_view scene) {
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return std::unexpected(std::string("zlib could not start"));
  std::string out;
  out.resize(std::max<std::size_t>(scene.size() / 3, 64));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(scene.data()));
  std::size_t fed = 0;
  int rc = Z_OK;
  // Each pass either consumes input or fills the output, which then grows.
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < scene.size()) {
      const std::size_t chunk = std::min<std::size_t>(scene.size() - fed, UINT_MAX);
      z.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    const std::size_t used = z.total_out;
    if (used == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT_MAX));
    rc = deflate(&z, fed == scene.size() ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::string text = z.msg != nullptr ? z.msg : "compression failed";
      deflateEnd(&z);
      return std::unexpected(std::move(text));
    }
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::optional<std::string> read_stored_scene(std::string_view stored, std::uint64_t limit) {
  if (stored.starts_with(SCENE_MAGIC)) {
    if (stored.size() > limit) return std::nullopt;
    return std::string(stored);
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  // Stored board files are read under a cap far below 4 GiB; anything longer is cut.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(stored.size(), UINT_MAX));
  std::string out;
  int rc = Z_OK;
  char buffer[65536];
  // Bounded: every pass produces output (which stops at cap) or ends the loop.
  while (rc != Z_STREAM_END && out.size() < cap) {
    const std::uint64_t room = std::min<std::uint64_t>(sizeof buffer, cap - out.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    const auto made = static_cast<std::size_t>(room - z.avail_out);
    out.append(buffer, made);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (made == 0 && z.avail_in == 0) break;  // the input ends before the stream does
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && out.size() <= limit) return std::nullopt;
  if (out.size() > limit || out.size() < 4 || !std::string_view(out).starts_with(SCENE_MAGIC)) {
    return std::nullopt;
  }
  return out;
}

const std::expected<SharedBytes, std::string>& SceneCells::board_scene() {
  return scene_.get_or_init([&] { return draw_(); });
}

const std::string& SceneCells::scene_tag() {
  const auto& tag = tag_.get_or_init([&]() -> OnceCell<std::string>::Outcome {
    const auto& scene = board_scene();
    return korvane::content_key(scene ? **scene : std::string_view());
  });
  return *tag;
}

const std::expected<BoardFile, std::string>& SceneCells::compressed_scene() {
  return compressed_.get_or_init([&]() -> OnceCell<BoardFile>::Outcome {
    const auto& scene = board_scene();
    if (!scene) return std::unexpected(scene.error());
    std::string tag = scene_tag();
    auto packed = compress_scene(**scene);
    if (!packed) return std::unexpected(std::move(packed.error()));
    return BoardFile{std::move(tag), std::make_shared<const std::string>(std::move(*packed))};
  });
}

}  // namespace korvane

namespace korvane {

bool SchematicSlot::matches(std::string_view date,
                            const std::shared_ptr<const void>& library) const {
  if (!result_ || !date_ || *date_ != date) return false;
  // Same owner both ways: the very library object, not one that took its place.
  return !library_.owner_before(library) && !library.owner_before(library_) &&
         !library_.expired();
}

SchematicResult SchematicSlot::get_or_make(std::string_view date,
                                           const std::shared_ptr<const void>& library,
                                           const Make& make) {
  std::lock_guard lock(mutex_);
  if (matches(date, library)) return *result_;
  SchematicResult made = make();
  date_ = std::string(date);
  library_ = library;
  result_ = made;
  return made;
}

std::optional<SchematicResult> SchematicSlot::peek(
    std::string_view date, const std::shared_ptr<const void>& library) const {
  std::lock_guard lock(mutex_);
  if (!matches(date, library)) return std::nullopt;
  return *result_;
}

}  // namespace korvane
