// Codecs of the design's own value forms, and the readers of the entries whose
// record the model chooses by looking at the entry first.
//
// An entry reader copies the entry (it must be an object) and takes its deciding
// members ("id", "layer", "kind") out: the last member moves into the freed place,
// so the chosen record meets the remaining members in that order, which decides
// which of two faults is reported. The record is then read from the copy with a
// path of its own that starts at the entry; a failure comes back as one
// path-carrying message that the model joins to the entry's path.
#include "kv-model/design_json.hpp"

#include <array>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/routes.hpp"
#include "kv-model/text.hpp"

namespace kv_model {

using namespace std::string_view_literals;
using kv_json::Link;
using kv_json::ReadError;
using kv_json::ReadStatus;
using kv_json::Sink;
using kv_json::Source;

#define KV_MODEL_ENUM(E)                                  \
  const kv_json::EnumInfo& json_enum(kv_json::Tag<E>) {   \
    static const kv_json::EnumInfo info{enum_words<E>()}; \
    return info;                                          \
  }
KV_MODEL_DESIGN_ENUMS(KV_MODEL_ENUM)
#undef KV_MODEL_ENUM

namespace {

constexpr std::string_view POINT_SHORT = "a point is [x, y]";
constexpr std::string_view POINT_LONG = "a point is [x, y], with two numbers";
constexpr std::string_view POINT_OR_ARC = "a point is [x, y] or {\"arc\": {\u2026}}";
constexpr std::string_view POLYGON_POINT_EXPECTED =
    "a point [x, y] or an arc {\"arc\": {\"center\", \"radius\", \"from\", \"to\"}}";
constexpr std::string_view TRACK_POINT_EXPECTED =
    "a point [x, y] or an arc {\"arc\": {\"through\", \"end\"}}";
constexpr std::string_view PARAM_VALUE_EXPECTED = "a number, text or true/false";
constexpr std::string_view NET_FORMS =
    "a net is {\"name\": \u2026, \"pins\": [\u2026]}, {\"connect\": [\u2026]} or {\"nc\": "
    "[\u2026]}";

constexpr std::array AREA_KINDS{"rect"sv, "circle"sv, "polygon"sv, "slot"sv};
constexpr std::array OUTLINE_KINDS{"rect"sv, "polygon"sv, "svg"sv};
constexpr std::array GRAPHIC_KINDS{"text"sv, "line"sv, "rect"sv, "circle"sv, "polygon"sv, "svg"sv};
constexpr std::array CONSTRAINT_KEYS{"edge"sv,  "near"sv,   "away"sv,  "side"sv,
                                     "group"sv, "region"sv, "orient"sv};

std::unexpected<ReadError> failure(std::string message) {
  return std::unexpected(ReadError{std::move(message)});
}

// A text form with a grammar of its own: the kind is checked first, then the parser
// has its say, in its own words.
template <class T, class Parse>
ReadStatus read_parsed(T& out, Source& src, const Link& link, std::string_view expected,
                       Parse parse) {
  auto next = src.peek();
  if (!next) return kv_json::fail(src, link, std::move(next.error()));
  if (*next != kv_json::Next::String) {
    return kv_json::fail(src, link, kv_json::invalid_type_here(src, expected));
  }
  auto scalar = src.scalar();
  if (!scalar) return kv_json::fail(src, link, std::move(scalar.error()));
  auto parsed = parse(scalar->text);
  if (!parsed) return kv_json::fail(src, link, src.error(std::move(parsed.error())));
  out = std::move(*parsed);
  return {};
}

// Reads both elements of a fixed pair, element by element, so a fault in the first
// is reported before a missing second one.
template <class T>
ReadStatus read_pair(T& first, T& second, Source& src, const Link& link) {
  const std::string expected = kv_json::array_of_length(2);
  if (auto ok = kv_json::detail::begin_fixed(src, link, expected); !ok) return ok;
  T* slots[2] = {&first, &second};
  for (std::size_t i = 0; i < 2; ++i) {
    if (auto ok = kv_json::detail::next_fixed(src, link, i, expected); !ok) return ok;
    if (auto ok = kv_json::Codec<T>::read(*slots[i], src, link.element(i)); !ok) {
      return kv_json::fail(src, link, std::move(ok.error()));
    }
  }
  if (auto ok = src.end_array(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
  return {};
}

template <class T>
void write_pair(const T& first, const T& second, Sink& sink) {
  sink.begin_array(2);
  kv_json::Codec<T>::write(first, sink);
  kv_json::Codec<T>::write(second, sink);
  sink.end_array();
}

// A point entry is read in place: [x, y] or {"arc": record}.
// A number of a tree as Codec<Expr> reads it.
double tree_number(const kv_json::Value& v) {
  if (v.is_u64()) return static_cast<double>(v.as_u64());
  if (v.is_i64()) return static_cast<double>(v.as_i64());
  return v.as_f64();
}

template <class Arc>
ReadStatus read_point_entry(std::variant<XyPair, Arc>& out, Source& src, const Link& link,
                            std::string_view expected) {
  // Nearly every point is two numbers: on the value route such a node is taken as
  // it stands, as the walk below would read it.
  std::size_t levels = 0;
  if (const kv_json::Value* node = src.next_node(levels);
      node != nullptr && levels > 0 && node->is_array()) {
    const kv_json::Array& items = node->array();
    if (items.size() == 2 && items[0].is_number() && items[1].is_number()) {
      out = XyPair{Expr{tree_number(items[0])}, Expr{tree_number(items[1])}};
      return src.skip();
    }
  }
  auto next = src.peek();
  if (!next) return kv_json::fail(src, link, std::move(next.error()));
  if (*next == kv_json::Next::Array) {
    if (auto ok = src.begin_array(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    XyPair point;
    Expr* slots[2] = {&point.x, &point.y};
    for (std::size_t i = 0; i < 2; ++i) {
      auto more = src.next_element();
      if (!more) return kv_json::fail(src, link, std::move(more.error()));
      if (!*more) return kv_json::fail(src, link, src.error(std::string(POINT_SHORT)));
      if (auto ok = kv_json::Codec<Expr>::read(*slots[i], src, link.element(i)); !ok) {
        return kv_json::fail(src, link, std::move(ok.error()));
      }
    }
    // A third element is only looked for, never read.
    auto more = src.next_element();
    if (!more) return kv_json::fail(src, link, std::move(more.error()));
    if (*more) return kv_json::fail(src, link, src.error(std::string(POINT_LONG)));
    if (auto ok = src.end_array(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    out = std::move(point);
    return {};
  }
  if (*next == kv_json::Next::Object) {
    if (auto ok = src.begin_object(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    auto key = src.next_key();
    if (!key) return kv_json::fail(src, link, std::move(key.error()));
    if (!*key || **key != "arc") {
      return kv_json::fail(src, link, src.error(std::string(POINT_OR_ARC)));
    }
    if (auto ok = src.enter_value(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    Arc arc;
    if (auto ok = kv_json::Codec<Arc>::read(arc, src, link.entry("arc")); !ok) {
      return kv_json::fail(src, link, std::move(ok.error()));
    }
    auto second = src.next_key();
    if (!second) return kv_json::fail(src, link, std::move(second.error()));
    if (*second) return kv_json::fail(src, link, src.error(std::string(POINT_OR_ARC)));
    if (auto ok = src.end_object(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    out = std::move(arc);
    return {};
  }
  return kv_json::fail(src, link, kv_json::invalid_type_here(src, expected));
}

// A list of points whose every entry is two numbers, on the value route, read in one
// pass with the values the element-wise read (above) gives each; any other list, or
// one nested deeper than the source would open, goes element by element.
template <class Point>
ReadStatus read_point_list(std::vector<Point>& out, Source& src, const Link& link) {
  std::size_t levels = 0;
  if (const kv_json::Value* node = src.next_node(levels);
      node != nullptr && levels > 1 && node->is_array()) {
    // Taken while checked, in one pass over the list; an entry of another form takes
    // back what was added, and the list goes element by element.
    const kv_json::Array& items = node->array();
    const std::size_t before = out.size();
    out.reserve(before + items.size());
    bool plain = true;
    for (const kv_json::Value& item : items) {
      const kv_json::Array* pair = item.if_array();
      if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() ||
          !(*pair)[1].is_number()) {
        plain = false;
        break;
      }
      // Made in place: an expression defaults to the number 0, set here without the
      // moves a pair of temporaries would cost.
      XyPair& point = *std::get_if<XyPair>(&out.emplace_back(std::in_place_type<XyPair>));
      *std::get_if<double>(&point.x.value) = tree_number((*pair)[0]);
      *std::get_if<double>(&point.y.value) = tree_number((*pair)[1]);
    }
    if (plain) return src.skip();
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  }
  return kv_json::ListOf<kv_json::Codec<Point>>::read(out, src, link);
}

template <class Arc>
void write_point_entry(const std::variant<XyPair, Arc>& in, Sink& sink) {
  if (const auto* point = std::get_if<XyPair>(&in)) {
    kv_json::Codec<XyPair>::write(*point, sink);
    return;
  }
  sink.begin_object(1);
  sink.key("arc");
  kv_json::Codec<Arc>::write(std::get<Arc>(in), sink);
  sink.end_object();
}

// ---- entries whose record the model chooses ----------------------------------

// An entry whose record is chosen from its members: an object whose deciding
// members are taken out one by one, the last member moving into the freed place (as
// Object::swap_remove moves it), so what is left reads in the order a copy so
// treated would read. It only keeps positions: the object itself is not changed.
class ChosenEntry {
 public:
  explicit ChosenEntry(const kv_json::Value& object)
      : object_(object), members_(object.object().size()) {
    std::iota(members_.begin(), members_.end(), std::size_t{0});
  }
  // The member's value, no longer among what is left; null when absent.
  const kv_json::Value* take(std::string_view key) {
    const kv_json::Object& o = object_.object();
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const kv_json::Member& m = o.at(members_[i]);
      if (m.key != key) continue;
      members_[i] = members_.back();
      members_.pop_back();
      return &m.value;
    }
    return nullptr;
  }
  bool contains(std::string_view key) const {
    const kv_json::Object& o = object_.object();
    for (const std::size_t i : members_) {
      if (o.at(i).key == key) return true;
    }
    return false;
  }
  const kv_json::Value& object() const { return object_; }
  std::span<const std::size_t> members() const { return members_; }

 private:
  const kv_json::Value& object_;
  std::vector<std::size_t> members_;
};

// Runs the choosing and the record read on the entry with a path of their own, and
// reports a failure at the entry as one message that carries the inner path. On the
// value route the entry is read where it lies; elsewhere (or where it nests deeper
// than the source would open, which the copy then reports) it is copied first.
template <class Body>
ReadStatus read_chosen(Source& src, const Link& link, Body body) {
  auto next = src.peek();
  if (!next) return kv_json::fail(src, link, std::move(next.error()));
  if (*next != kv_json::Next::Object) {
    return kv_json::fail(src, link, kv_json::invalid_type_here(src, kv_json::EXPECT_MAP));
  }
  std::size_t levels = 0;
  const kv_json::Value* node = src.next_node(levels);
  std::optional<kv_json::Value> copy;
  if (node != nullptr && kv_json::nests_within(*node, levels)) {
    if (auto skipped = src.skip(); !skipped) return skipped;
  } else {
    auto read = kv_json::read_free_value(src, link);
    if (!read) return std::unexpected(std::move(read.error()));
    node = &copy.emplace(std::move(*read));
  }
  ChosenEntry entry(*node);
  kv_json::PathTracker track;
  ReadStatus inner = body(entry, track);
  if (inner) return {};
  return kv_json::fail(src, link,
                       src.error(nested_read_error(
                           {}, kv_json::PathReadError{track.take(), std::move(inner.error())})));
}

// A refusal of the chooser itself, at the entry or at one of its members.
ReadStatus refuse(kv_json::PathTracker& track, std::string message, std::string_view member = {}) {
  Link root;
  if (member.empty()) {
    track.record(root);
  } else {
    track.record(root.entry(member));
  }
  return failure(std::move(message));
}

std::string kind_list(std::span<const std::string_view> kinds) {
  return quoted_list(kinds, "or");
}

ReadStatus take_id(ChosenEntry& entry, std::string_view label, kv_json::PathTracker& track,
                   std::string& out) {
  const kv_json::Value* id = entry.take("id");
  if (!id) return refuse(track, std::string(label) + " needs `id`");
  if (!id->is_string()) {
    return refuse(track, "invalid type: " + kv_json::to_compact(*id) + ", expected a string", "id");
  }
  out = id->string();
  return {};
}

ReadStatus take_kind(ChosenEntry& entry, std::string_view label,
                     std::span<const std::string_view> kinds, kv_json::PathTracker& track,
                     std::size_t& index) {
  const kv_json::Value* kind = entry.take("kind");
  if (!kind) return refuse(track, std::string(label) + " needs a `kind`: " + kind_list(kinds));
  if (kind->is_string()) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == kind->string()) {
        index = i;
        return {};
      }
    }
  }
  std::string found = kind->is_string() ? "`" + kind->string() + "`" : kv_json::to_compact(*kind);
  return refuse(track, std::string(label) + "'s `kind` is " + kind_list(kinds) + ", not " + found,
                "kind");
}

// Reads what is left of the entry as the record of the variant's alternative `index`.
template <class Variant>
ReadStatus read_alternative(std::size_t index, const ChosenEntry& rest, kv_json::PathTracker& track,
                            Variant& out) {
  kv_json::ValueSource src(rest.object(), rest.members(), &track);
  ReadStatus status = failure("no such form");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (void)([&] {
       std::variant_alternative_t<I, Variant> record{};
       status = kv_json::Codec<decltype(record)>::read(record, src, Link{});
       if (status) out = std::move(record);
     }())
                 : (void)0),
     ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
  return status;
}

ReadStatus read_area_rest(ChosenEntry& entry, kv_json::PathTracker& track, Area& out) {
  std::size_t kind = 0;
  if (auto ok = take_kind(entry, "an area", AREA_KINDS, track, kind); !ok) return ok;
  return read_alternative(kind, entry, track, out);
}

// The members of the variant's record after the deciding members already written.
template <class Variant>
void write_alternative_members(const Variant& in, Sink& sink) {
  std::visit(
      [&](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        kv_json::write_record_members(json_record(kv_json::Tag<R>{}), &record, sink);
      },
      in);
}

// A variant read or built by the program always holds one of its kinds.
void write_kind(std::size_t index, std::span<const std::string_view> kinds, Sink& sink) {
  sink.key("kind");
  sink.string(index < kinds.size() ? kinds[index] : kinds.front());
}

}  // namespace
}  // namespace kv_model

namespace kv_json {

using namespace kv_model;

ReadStatus Codec<Expr>::read(Expr& out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next == Next::Number || *next == Next::String) {
    auto scalar = src.scalar();
    if (!scalar) return fail(src, link, std::move(scalar.error()));
    if (scalar->kind == Kind::String) {
      auto expr = read_expr_text(scalar->text);
      if (!expr) return fail(src, link, src.error(std::move(expr.error())));
      out = std::move(*expr);
    } else if (scalar->kind == Kind::U64) {
      out = Expr{static_cast<double>(scalar->u64)};
    } else if (scalar->kind == Kind::I64) {
      out = Expr{static_cast<double>(scalar->i64)};
    } else {
      out = Expr{scalar->f64};
    }
    return {};
  }
  return fail(src, link, invalid_type_here(src, EXPR_EXPECTED));
}

void Codec<Expr>::write(const Expr& in, Sink& sink) {
  if (const auto* number = std::get_if<double>(&in.value)) {
    sink.f64(*number);
  } else {
    sink.string(std::get<std::string>(in.value));
  }
}

ReadStatus Codec<XyPair>::read(XyPair& out, Source& src, const Link& link) {
  return read_pair(out.x, out.y, src, link);
}
void Codec<XyPair>::write(const XyPair& in, Sink& sink) {
  write_pair(in.x, in.y, sink);
}

ReadStatus Codec<CopperSpan>::read(CopperSpan& out, Source& src, const Link& link) {
  return read_pair(out.first, out.last, src, link);
}
void Codec<CopperSpan>::write(const CopperSpan& in, Sink& sink) {
  write_pair(in.first, in.last, sink);
}

ReadStatus Codec<PartPath>::read(PartPath& out, Source& src, const Link& link) {
  return read_parsed(out, src, link, PART_PATH_EXPECTED,
                     [](std::string_view text) { return parse_part_path(text); });
}
void Codec<PartPath>::write(const PartPath& in, Sink& sink) {
  sink.string(in.fmt());
}

ReadStatus Codec<PinRef>::read(PinRef& out, Source& src, const Link& link) {
  return read_parsed(out, src, link, PIN_REF_EXPECTED,
                     [](std::string_view text) { return parse_pin_ref(text); });
}
void Codec<PinRef>::write(const PinRef& in, Sink& sink) {
  sink.string(in.fmt());
}

// The pin of a pin map entry: a pin name, or "#" and a pin number.
ReadStatus Codec<PinSpec>::read(PinSpec& out, Source& src, const Link& link) {
  return read_parsed(out, src, link, PIN_SPEC_EXPECTED,
                     [](std::string_view text) { return parse_pin_spec(text); });
}
void Codec<PinSpec>::write(const PinSpec& in, Sink& sink) {
  sink.string(in.fmt());
}

ReadStatus Codec<CopperLayer>::read(CopperLayer& out, Source& src, const Link& link) {
  return read_parsed(out, src, link, COPPER_LAYER_EXPECTED,
                     [](std::string_view text) { return CopperLayer::parse(text); });
}
void Codec<CopperLayer>::write(const CopperLayer& in, Sink& sink) {
  sink.string(in.fmt());
}

ReadStatus Codec<BoardLayer>::read(BoardLayer& out, Source& src, const Link& link) {
  return read_parsed(out, src, link, BOARD_LAYER_EXPECTED,
                     [](std::string_view text) { return BoardLayer::parse(text); });
}
void Codec<BoardLayer>::write(const BoardLayer& in, Sink& sink) {
  sink.string(in.fmt());
}

ReadStatus Codec<ParamValue>::read(ParamValue& out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next != Next::Bool && *next != Next::Number && *next != Next::String) {
    return fail(src, link, invalid_type_here(src, PARAM_VALUE_EXPECTED));
  }
  auto scalar = src.scalar();
  if (!scalar) return fail(src, link, std::move(scalar.error()));
  switch (scalar->kind) {
    case Kind::Bool:
      out = scalar->flag;
      break;
    case Kind::U64:
      out = static_cast<double>(scalar->u64);
      break;
    case Kind::I64:
      out = static_cast<double>(scalar->i64);
      break;
    case Kind::F64:
      out = scalar->f64;
      break;
    default:
      out = std::string(scalar->text);
      break;
  }
  return {};
}
void Codec<ParamValue>::write(const ParamValue& in, Sink& sink) {
  if (const auto* flag = std::get_if<bool>(&in)) {
    sink.boolean(*flag);
  } else if (const auto* number = std::get_if<double>(&in)) {
    sink.f64(*number);
  } else {
    sink.string(std::get<std::string>(in));
  }
}

ReadStatus Codec<PolygonPoint>::read(PolygonPoint& out, Source& src, const Link& link) {
  return read_point_entry(out, src, link, POLYGON_POINT_EXPECTED);
}
void Codec<PolygonPoint>::write(const PolygonPoint& in, Sink& sink) {
  write_point_entry(in, sink);
}

ReadStatus Codec<std::vector<PolygonPoint>>::read(std::vector<PolygonPoint>& out, Source& src,
                                                  const Link& link) {
  return read_point_list(out, src, link);
}
ReadStatus Codec<std::vector<TrackPoint>>::read(std::vector<TrackPoint>& out, Source& src,
                                                const Link& link) {
  return read_point_list(out, src, link);
}

ReadStatus Codec<TrackPoint>::read(TrackPoint& out, Source& src, const Link& link) {
  return read_point_entry(out, src, link, TRACK_POINT_EXPECTED);
}
void Codec<TrackPoint>::write(const TrackPoint& in, Sink& sink) {
  write_point_entry(in, sink);
}

ReadStatus Codec<Area>::read(Area& out, Source& src, const Link& link) {
  return read_chosen(src, link, [&](ChosenEntry& entry, PathTracker& track) {
    return read_area_rest(entry, track, out);
  });
}
void Codec<Area>::write(const Area& in, Sink& sink) {
  sink.begin_object();
  write_kind(in.index(), AREA_KINDS, sink);
  write_alternative_members(in, sink);
  sink.end_object();
}

ReadStatus Codec<Cutout>::read(Cutout& out, Source& src, const Link& link) {
  return read_chosen(src, link, [&](ChosenEntry& entry, PathTracker& track) -> ReadStatus {
    if (auto ok = take_id(entry, "a cutout", track, out.id); !ok) return ok;
    return read_area_rest(entry, track, out.area);
  });
}
void Codec<Cutout>::write(const Cutout& in, Sink& sink) {
  sink.begin_object();
  sink.key("id");
  sink.string(in.id);
  write_kind(in.area.index(), AREA_KINDS, sink);
  write_alternative_members(in.area, sink);
  sink.end_object();
}

ReadStatus Codec<Outline>::read(Outline& out, Source& src, const Link& link) {
  return read_chosen(src, link, [&](ChosenEntry& entry, PathTracker& track) -> ReadStatus {
    std::size_t kind = 0;
    if (auto ok = take_kind(entry, "an outline", OUTLINE_KINDS, track, kind); !ok) return ok;
    return read_alternative(kind, entry, track, out);
  });
}
void Codec<Outline>::write(const Outline& in, Sink& sink) {
  sink.begin_object();
  write_kind(in.index(), OUTLINE_KINDS, sink);
  write_alternative_members(in, sink);
  sink.end_object();
}

ReadStatus Codec<LayoutGraphic>::read(LayoutGraphic& out, Source& src, const Link& link) {
  return read_chosen(src, link, [&](ChosenEntry& entry, PathTracker& track) -> ReadStatus {
    if (auto ok = take_id(entry, "a graphic", track, out.id); !ok) return ok;
    const Value* layer = entry.take("layer");
    if (!layer) return refuse(track, "a graphic needs `layer`");
    ValueSource layer_src(*layer, &track);
    Link root;
    if (auto ok = Codec<BoardLayer>::read(out.layer, layer_src, root.entry("layer")); !ok) {
      return ok;
    }
    std::size_t kind = 0;
    if (auto ok = take_kind(entry, "a graphic", GRAPHIC_KINDS, track, kind); !ok) return ok;
    return read_alternative(kind, entry, track, out.shape);
  });
}
void Codec<LayoutGraphic>::write(const LayoutGraphic& in, Sink& sink) {
  sink.begin_object();
  sink.key("id");
  sink.string(in.id);
  sink.key("layer");
  Codec<BoardLayer>::write(in.layer, sink);
  write_kind(in.shape.index(), GRAPHIC_KINDS, sink);
  write_alternative_members(in.shape, sink);
  sink.end_object();
}

ReadStatus Codec<PlacementConstraint>::read(PlacementConstraint& out, Source& src,
                                            const Link& link) {
  return read_chosen(src, link, [&](ChosenEntry& entry, PathTracker& track) -> ReadStatus {
    if (auto ok = take_id(entry, "a constraint", track, out.id); !ok) return ok;
    for (std::size_t i = 0; i < CONSTRAINT_KEYS.size(); ++i) {
      if (entry.contains(CONSTRAINT_KEYS[i])) return read_alternative(i, entry, track, out.kind);
    }
    return refuse(track, "a constraint needs one of " + kind_list(CONSTRAINT_KEYS));
  });
}
void Codec<PlacementConstraint>::write(const PlacementConstraint& in, Sink& sink) {
  sink.begin_object();
  sink.key("id");
  sink.string(in.id);
  write_alternative_members(in.kind, sink);
  sink.end_object();
}

ReadStatus Codec<DesignNet>::read(DesignNet& out, Source& src, const Link& link) {
  return read_chosen(src, link, [&](ChosenEntry& entry, PathTracker& track) -> ReadStatus {
    std::size_t kind = 0;
    if (entry.contains("name") || entry.contains("pins")) {
      kind = 0;
    } else if (entry.contains("connect")) {
      kind = 1;
    } else if (entry.contains("nc")) {
      kind = 2;
    } else {
      return refuse(track, std::string(NET_FORMS));
    }
    return read_alternative(kind, entry, track, out);
  });
}
void Codec<DesignNet>::write(const DesignNet& in, Sink& sink) {
  sink.begin_object();
  write_alternative_members(in, sink);
  sink.end_object();
}

}  // namespace kv_json
