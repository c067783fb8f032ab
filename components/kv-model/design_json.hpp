// The JSON forms of the design document's records, declared to the record
// framework: one table per record, one word list per enumeration, and codecs for
// the model's own value forms (expressions, pairs, part paths, pin references,
// layers) and for the entries whose record the model chooses itself (areas,
// outlines, cut-outs, graphics, placement constraints, net entries, point entries).
//
// Internal to the design model: other components read a design with parse_design
// (the routed copper records' tables are public, in layout_json.hpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kv-json/codec.hpp"
#include "kv-model/design.hpp"
#include "kv-model/layout_json.hpp"

namespace kv_model {

#define KV_MODEL_RECORD(T) const kv_json::RecordInfo& json_record(kv_json::Tag<T>);
KV_MODEL_RECORD(Arc)
KV_MODEL_RECORD(RectArea)
KV_MODEL_RECORD(CircleArea)
KV_MODEL_RECORD(PolygonOutline)
KV_MODEL_RECORD(SlotArea)
KV_MODEL_RECORD(RectOutline)
KV_MODEL_RECORD(SvgOutline)
KV_MODEL_RECORD(TextGraphic)
KV_MODEL_RECORD(LineGraphic)
KV_MODEL_RECORD(RectGraphic)
KV_MODEL_RECORD(CircleGraphic)
KV_MODEL_RECORD(PolygonGraphic)
KV_MODEL_RECORD(SvgGraphic)
KV_MODEL_RECORD(EdgeConstraint)
KV_MODEL_RECORD(NearConstraint)
KV_MODEL_RECORD(AwayConstraint)
KV_MODEL_RECORD(SideConstraint)
KV_MODEL_RECORD(GroupConstraint)
KV_MODEL_RECORD(RegionConstraint)
KV_MODEL_RECORD(OrientConstraint)
KV_MODEL_RECORD(NamedNet)
KV_MODEL_RECORD(ConnectNet)
KV_MODEL_RECORD(NcNet)
KV_MODEL_RECORD(Copper)
KV_MODEL_RECORD(Rules)
KV_MODEL_RECORD(ViaSize)
KV_MODEL_RECORD(PairSize)
KV_MODEL_RECORD(NetClass)
KV_MODEL_RECORD(Board)
KV_MODEL_RECORD(Placement)
KV_MODEL_RECORD(DesignatorPlacement)
KV_MODEL_RECORD(LegendPlacement)
KV_MODEL_RECORD(Thermal)
KV_MODEL_RECORD(Zone)
KV_MODEL_RECORD(Keepout)
KV_MODEL_RECORD(Layout)
KV_MODEL_RECORD(SymbolStyle)
KV_MODEL_RECORD(Schematic)
KV_MODEL_RECORD(Assembly)
KV_MODEL_RECORD(Waiver)
KV_MODEL_RECORD(Checks)
KV_MODEL_RECORD(BriefItem)
KV_MODEL_RECORD(Parameter)
KV_MODEL_RECORD(Sourcing)
KV_MODEL_RECORD(Part)
KV_MODEL_RECORD(PartOverride)
KV_MODEL_RECORD(Block)
KV_MODEL_RECORD(Design)
#undef KV_MODEL_RECORD

// Every enumeration of the document, for declaring and defining their word lists.
#define KV_MODEL_DESIGN_ENUMS(X)                                                                   \
  X(BriefStatus)                                                                                   \
  X(BoardEdge)                                                                                     \
  X(MaskColor)                                                                                     \
  X(SilkColor) X(Finish) X(KeepoutItem) X(ZoneConnect) X(Islands) X(Side) X(AssemblySide) X(Align) \
      X(Sheet) X(Draw)
#define KV_MODEL_ENUM(E) const kv_json::EnumInfo& json_enum(kv_json::Tag<E>);
KV_MODEL_DESIGN_ENUMS(KV_MODEL_ENUM)
#undef KV_MODEL_ENUM

}  // namespace kv_model

namespace kv_json {

#define KV_MODEL_CODEC(T)                                          \
  template <>                                                      \
  struct Codec<T> {                                                \
    using type = T;                                                \
    static ReadStatus read(T& out, Source& src, const Link& link); \
    static void write(const T& in, Sink& sink);                    \
  };
KV_MODEL_CODEC(kv_model::Expr)
KV_MODEL_CODEC(kv_model::XyPair)
KV_MODEL_CODEC(kv_model::CopperSpan)
KV_MODEL_CODEC(kv_model::PartPath)
KV_MODEL_CODEC(kv_model::PinRef)
KV_MODEL_CODEC(kv_model::PinSpec)
KV_MODEL_CODEC(kv_model::CopperLayer)
KV_MODEL_CODEC(kv_model::BoardLayer)
KV_MODEL_CODEC(kv_model::ParamValue)
KV_MODEL_CODEC(kv_model::PolygonPoint)
KV_MODEL_CODEC(kv_model::TrackPoint)
KV_MODEL_CODEC(kv_model::Area)
KV_MODEL_CODEC(kv_model::Outline)
KV_MODEL_CODEC(kv_model::Cutout)
KV_MODEL_CODEC(kv_model::LayoutGraphic)
KV_MODEL_CODEC(kv_model::PlacementConstraint)
KV_MODEL_CODEC(kv_model::DesignNet)
#undef KV_MODEL_CODEC

// Lists of points, written as any list; on the value route a list of plain [x, y]
// points is taken from the tree in one pass, as the element-wise read would take it.
#define KV_MODEL_POINT_LIST_CODEC(T)                                            \
  template <>                                                                   \
  struct Codec<std::vector<T>> : ListOf<Codec<T>> {                             \
    static ReadStatus read(std::vector<T>& out, Source& src, const Link& link); \
  };
KV_MODEL_POINT_LIST_CODEC(kv_model::PolygonPoint)
KV_MODEL_POINT_LIST_CODEC(kv_model::TrackPoint)
#undef KV_MODEL_POINT_LIST_CODEC

// Map keys that are read as part paths or pin references: a key its parser refuses
// fails with the parser's message at that key.
template <class Key, class T>
struct TypedKeyMapOf {
  using type = std::map<Key, T>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto next = src.peek();
    if (!next) return fail(src, link, std::move(next.error()));
    if (*next != Next::Object) return fail(src, link, invalid_type_here(src, EXPECT_MAP));
    return kv_json::read_members(src, link, [&](std::string_view key) -> ReadStatus {
      std::string text(key);
      Link entry = link.entry(text);
      auto parsed = parse_key(text);
      if (!parsed) return fail(src, entry, src.error(std::move(parsed.error())));
      if (auto ok = src.enter_value(); !ok) return ok;
      T item{};
      if (auto ok = Codec<T>::read(item, src, entry); !ok) return ok;
      out.insert_or_assign(std::move(*parsed), std::move(item));
      return {};
    });
  }
  static void write(const type& in, Sink& sink) {
    sink.begin_object(in.size());
    for (const auto& [key, value] : in) {
      sink.key(key.fmt());
      Codec<T>::write(value, sink);
    }
    sink.end_object();
  }

 private:
  static auto parse_key(std::string_view text) {
    if constexpr (std::is_same_v<Key, kv_model::PartPath>) {
      return kv_model::parse_part_path(text);
    } else {
      return kv_model::parse_pin_ref(text);
    }
  }
};

template <class T>
struct Codec<std::map<kv_model::PartPath, T>> : TypedKeyMapOf<kv_model::PartPath, T> {};
template <class T>
struct Codec<std::map<kv_model::PinRef, T>> : TypedKeyMapOf<kv_model::PinRef, T> {};
// Read and written as the std::map it derives from.
template <class K, class T>
struct Codec<kv_model::KeyOrderMap<K, T>> {
  using type = kv_model::KeyOrderMap<K, T>;
  using MapCodec = Codec<std::map<K, T>>;
  static_assert(std::is_same_v<typename MapCodec::type, std::map<K, T>>);
  static ReadStatus read(type& out, Source& src, const Link& link) {
    return MapCodec::read(out, src, link);
  }
  static void write(const type& in, Sink& sink) { MapCodec::write(in, sink); }
};

}  // namespace kv_json
