// Record tables of built symbols. Every key of a graphic is written, a fill of
// "none" included, though a graphic read without its fill or alignment takes
// "none" or "left"; a pin's activeLow and stacked only when true.
#include "kv-json/codec.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

constexpr FieldInfo PIN_FIELDS[] = {req<&SymbolPin::number>("number"),
                                    req<&SymbolPin::name>("name"),
                                    req<&SymbolPin::at>("at"),
                                    req<&SymbolPin::side>("side"),
                                    req<&SymbolPin::length>("length"),
                                    req<&SymbolPin::name_visible>("nameVisible"),
                                    req<&SymbolPin::number_visible>("numberVisible"),
                                    req<&SymbolPin::type>("type"),
                                    dflt<&SymbolPin::active_low>("activeLow").skip_false(),
                                    dflt<&SymbolPin::stacked>("stacked").skip_false()};
constexpr RecordInfo PIN{"struct SymbolPin", PIN_FIELDS};

constexpr FieldInfo FIELD_FIELDS[] = {req<&Field::at>("at"), dflt<&Field::align>("align")};
constexpr RecordInfo FIELD{"struct Field", FIELD_FIELDS};

constexpr FieldInfo POLYLINE_FIELDS[] = {req<&symbol::Polyline::points>("points"),
                                         req<&symbol::Polyline::width>("width"),
                                         dflt<&symbol::Polyline::fill>("fill")};
constexpr RecordInfo POLYLINE{"struct variant Graphic::Polyline", POLYLINE_FIELDS};
constexpr FieldInfo RECT_FIELDS[] = {
    req<&symbol::Rect::start>("start"), req<&symbol::Rect::end>("end"),
    req<&symbol::Rect::width>("width"), dflt<&symbol::Rect::fill>("fill")};
constexpr RecordInfo RECT{"struct variant Graphic::Rect", RECT_FIELDS};
constexpr FieldInfo CIRCLE_FIELDS[] = {
    req<&symbol::Circle::center>("center"), req<&symbol::Circle::radius>("radius"),
    req<&symbol::Circle::width>("width"), dflt<&symbol::Circle::fill>("fill")};
constexpr RecordInfo CIRCLE{"struct variant Graphic::Circle", CIRCLE_FIELDS};
constexpr FieldInfo ARC_FIELDS[] = {req<&symbol::Arc::start>("start"),
                                    req<&symbol::Arc::mid>("mid"), req<&symbol::Arc::end>("end"),
                                    req<&symbol::Arc::width>("width")};
constexpr RecordInfo ARC{"struct variant Graphic::Arc", ARC_FIELDS};
constexpr FieldInfo TEXT_FIELDS[] = {req<&symbol::Text::at>("at"), req<&symbol::Text::text>("text"),
                                     req<&symbol::Text::size>("size"),
                                     dflt<&symbol::Text::align>("align")};
constexpr RecordInfo TEXT{"struct variant Graphic::Text", TEXT_FIELDS};

constexpr FieldInfo SYMBOL_FIELDS[] = {
    req<&Symbol::pins>("pins"), opt<&Symbol::body>("body"), req<&Symbol::graphics>("graphics"),
    req<&Symbol::reference>("reference"), req<&Symbol::value>("value")};
constexpr RecordInfo SYMBOL{"struct Symbol", SYMBOL_FIELDS};

}  // namespace

namespace symbol {
const RecordInfo& json_record(Tag<Polyline>) {
  return POLYLINE;
}
const RecordInfo& json_record(Tag<Rect>) {
  return RECT;
}
const RecordInfo& json_record(Tag<Circle>) {
  return CIRCLE;
}
const RecordInfo& json_record(Tag<Arc>) {
  return ARC;
}
const RecordInfo& json_record(Tag<Text>) {
  return TEXT;
}
}  // namespace symbol

const RecordInfo& json_record(Tag<SymbolPin>) {
  return PIN;
}
const RecordInfo& json_record(Tag<Field>) {
  return FIELD;
}
const RecordInfo& json_record(Tag<Symbol>) {
  return SYMBOL;
}

}  // namespace kv_library
