#include "kv-board/layout_items.hpp"

#include <array>

#include "kv-json/codec.hpp"
#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/source.hpp"
#include "kv-model/design_json.hpp"

namespace kv_board {
namespace {

using kv_json::Link;
using kv_json::ReadStatus;
using kv_json::Sink;
using kv_json::Source;
using kv_model::ResolvedPathPoint;
using kv_model::ResolvedTrack;
using kv_model::ResolvedTrackArc;
using kv_model::ResolvedVia;
using kv_model::ResolvedXy;

constexpr std::string_view POINT_FORM = "a point is [x, y]";
constexpr std::string_view POINT_TWO_NUMBERS = "a point is [x, y], with two numbers";
constexpr std::string_view POINT_OR_ARC = "a point is [x, y] or {\"arc\": {\u2026}}";
constexpr std::string_view ENTRY_EXPECTED =
    "a point [x, y] or an arc {\"arc\": {\"through\", \"end\"}}";

// [x, y] of exactly two numbers.
struct XyCodec {
  using type = ResolvedXy;
  static ReadStatus read(ResolvedXy& out, Source& src, const Link& link) {
    std::array<double, 2> xy{};
    if (auto ok = kv_json::Codec<std::array<double, 2>>::read(xy, src, link); !ok) return ok;
    out = {xy[0], xy[1]};
    return {};
  }
  static void write(const ResolvedXy& in, Sink& sink) {
    sink.begin_array(2);
    sink.f64(in.x);
    sink.f64(in.y);
    sink.end_array();
  }
};

}  // namespace
}  // namespace kv_board

namespace kv_board {
namespace {

ReadStatus entry_error(Source& src, const Link& link, std::string_view message) {
  return kv_json::fail(src, link, src.error(std::string(message)));
}

struct PathEntryCodec {
  using type = ResolvedPathPoint;
  static ReadStatus read(ResolvedPathPoint& out, Source& src, const Link& link) {
    auto next = src.peek();
    if (!next) return kv_json::fail(src, link, std::move(next.error()));
    if (*next == kv_json::Next::Array) {
      if (auto ok = src.begin_array(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      double xy[2] = {0, 0};
      for (int i = 0; i < 2; ++i) {
        auto more = src.next_element();
        if (!more) return kv_json::fail(src, link, std::move(more.error()));
        if (!*more) return entry_error(src, link, POINT_FORM);
        if (auto ok = kv_json::Codec<double>::read(xy[i], src, link.element(i)); !ok)
          return kv_json::fail(src, link, std::move(ok.error()));
      }
      auto more = src.next_element();
      if (!more) return kv_json::fail(src, link, std::move(more.error()));
      if (*more) return entry_error(src, link, POINT_TWO_NUMBERS);
      if (auto ok = src.end_array(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      out = ResolvedXy{xy[0], xy[1]};
      return {};
    }
    if (*next == kv_json::Next::Object) {
      if (auto ok = src.begin_object(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      auto key = src.next_key();
      if (!key) return kv_json::fail(src, link, std::move(key.error()));
      if (!*key || **key != "arc") return entry_error(src, link, POINT_OR_ARC);
      if (auto ok = src.enter_value(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      ResolvedTrackArc arc;
      if (auto ok = kv_json::Codec<ResolvedTrackArc>::read(arc, src, link); !ok) return ok;
      auto after = src.next_key();
      if (!after) return kv_json::fail(src, link, std::move(after.error()));
      if (*after) return entry_error(src, link, POINT_OR_ARC);
      if (auto ok = src.end_object(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
      out = arc;
      return {};
    }
    return kv_json::fail(src, link, kv_json::invalid_type_here(src, ENTRY_EXPECTED));
  }
  static void write(const ResolvedPathPoint& in, Sink& sink) {
    if (const auto* p = std::get_if<ResolvedXy>(&in)) {
      XyCodec::write(*p, sink);
      return;
    }
    const auto& arc = std::get<ResolvedTrackArc>(in);
    sink.begin_object();
    sink.key("arc");
    kv_json::Codec<ResolvedTrackArc>::write(arc, sink);
    sink.end_object();
  }
};

using PathCodec = kv_json::ListOf<PathEntryCodec>;

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo TRACK_ARC_ITEM_FIELDS[] = {req<&ResolvedTrackArc::through, XyCodec>("through"),
                                               req<&ResolvedTrackArc::end, XyCodec>("end")};
constexpr FieldInfo TRACK_ITEM_FIELDS[] = {
    req<&ResolvedTrack::id>("id"),
    req<&ResolvedTrack::net>("net"),
    req<&ResolvedTrack::layer>("layer"),
    req<&ResolvedTrack::width>("width"),
    req<&ResolvedTrack::path, PathCodec>("path"),
    dflt<&ResolvedTrack::auto_routed>("auto").skip_false(),
    dflt<&ResolvedTrack::locked>("locked").skip_false()};
constexpr FieldInfo VIA_ITEM_FIELDS[] = {req<&ResolvedVia::id>("id"),
                                         req<&ResolvedVia::net>("net"),
                                         req<&ResolvedVia::at, XyCodec>("at"),
                                         req<&ResolvedVia::drill>("drill"),
                                         req<&ResolvedVia::diameter>("diameter"),
                                         opt<&ResolvedVia::layers>("layers"),
                                         dflt<&ResolvedVia::auto_routed>("auto").skip_false(),
                                         dflt<&ResolvedVia::locked>("locked").skip_false()};

template <class T>
std::expected<T, std::string> read_item(const kv_json::Value& value) {
  auto got = kv_json::from_value<T>(value);
  if (!got) return std::unexpected(got.error().message);
  return std::move(*got);
}

}  // namespace
}  // namespace kv_board

namespace kv_model {

const kv_json::RecordInfo& json_record(kv_json::Tag<ResolvedTrackArc>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct TrackArc",
                                            .fields = kv_board::TRACK_ARC_ITEM_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<ResolvedTrack>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Track",
                                            .fields = kv_board::TRACK_ITEM_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<ResolvedVia>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Via",
                                            .fields = kv_board::VIA_ITEM_FIELDS};
  return INFO;
}

}  // namespace kv_model

namespace kv_board {

std::expected<ResolvedTrack, std::string> track_from_value(kv_json::Value value) {
  return read_item<ResolvedTrack>(value);
}
std::expected<ResolvedVia, std::string> via_from_value(kv_json::Value value) {
  return read_item<ResolvedVia>(value);
}
std::expected<ResolvedTrackArc, std::string> track_arc_from_value(kv_json::Value value) {
  return read_item<ResolvedTrackArc>(value);
}
std::expected<ResolvedPathPoint, std::string> path_entry_from_value(kv_json::Value value) {
  auto got = kv_json::from_value<ResolvedPathPoint, PathEntryCodec>(value);
  if (!got) return std::unexpected(got.error().message);
  return std::move(*got);
}

bool paths_equal(std::span<const ResolvedPathPoint> a, std::span<const ResolvedPathPoint> b,
                 std::size_t n) {
  auto same = [](const ResolvedXy& p, const ResolvedXy& q) { return p.x == q.x && p.y == q.y; };
  for (std::size_t i = 0; i < n; ++i) {
    const auto* pa = std::get_if<ResolvedXy>(&a[i]);
    const auto* pb = std::get_if<ResolvedXy>(&b[i]);
    if ((pa == nullptr) != (pb == nullptr)) return false;
    if (pa) {
      if (!same(*pa, *pb)) return false;
      continue;
    }
    const auto& x = std::get<ResolvedTrackArc>(a[i]);
    const auto& y = std::get<ResolvedTrackArc>(b[i]);
    if (!same(x.through, y.through) || !same(x.end, y.end)) return false;
  }
  return true;
}

}  // namespace kv_board
