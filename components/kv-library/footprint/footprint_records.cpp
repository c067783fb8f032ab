// Record tables of the footprint model. Keys in declaration order are the
// order of the array form, of the writer and of the unknown-field message.
#include <algorithm>

#include "kv-json/codec.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

// A model's scale is left out while it is exactly [1, 1, 1] (its default is
// not the value-initialised array, so skip_default does not fit).
bool scale_is_one(const void* m) {
  const Vec3& v = *static_cast<const Vec3*>(m);
  return v[0] == 1.0 && v[1] == 1.0 && v[2] == 1.0;
}
constexpr kv_json::FieldOps SCALE_OPS{&kv_json::detail::codec_read<kv_json::Codec<Vec3>>,
                                      &kv_json::detail::codec_write<kv_json::Codec<Vec3>>,
                                      &scale_is_one};
constexpr FieldInfo scale_field() {
  FieldInfo f = dflt<&Model3d::scale>("scale");
  f.ops = &SCALE_OPS;
  return f;
}

constexpr FieldInfo DRILL_FIELDS[] = {opt<&Drill::diameter>("diameter"), opt<&Drill::slot>("slot"),
                                      opt<&Drill::offset>("offset")};
constexpr RecordInfo DRILL{"struct Drill", DRILL_FIELDS};

constexpr FieldInfo THERMAL_FIELDS[] = {req<&ThermalRelief::gap>("gap"),
                                        req<&ThermalRelief::spoke_width>("spokeWidth"),
                                        opt<&ThermalRelief::spoke_angle>("spokeAngle")};
constexpr RecordInfo THERMAL{"struct ThermalRelief", THERMAL_FIELDS};

constexpr FieldInfo PAD_FIELDS[] = {
    req<&Pad::number>("number"),
    req<&Pad::type>("type"),
    req<&Pad::shape>("shape"),
    req<&Pad::at>("at"),
    req<&Pad::size>("size"),
    dflt<&Pad::rotation>("rotation").skip_default(),  // 0 and -0 compare equal, NaN does not
    opt<&Pad::roundrect_ratio>("roundrectRatio"),
    opt<&Pad::chamfer_ratio>("chamferRatio"),
    dflt<&Pad::chamfer>("chamfer").skip_empty(),
    opt<&Pad::trapezoid_delta>("trapezoidDelta"),
    dflt<&Pad::polygon>("polygon").skip_empty(),
    opt<&Pad::drill>("drill"),
    req<&Pad::layers>("layers"),
    opt<&Pad::mask_margin>("maskMargin"),
    opt<&Pad::paste_margin>("pasteMargin"),
    opt<&Pad::paste_ratio>("pasteRatio"),
    opt<&Pad::zone_connection>("zoneConnection"),
    opt<&Pad::thermal>("thermal"),
    opt<&Pad::die_length>("dieLength"),
    opt<&Pad::property>("property"),
};
constexpr RecordInfo PAD{"struct Pad", PAD_FIELDS};

constexpr FieldInfo LINE_FIELDS[] = {
    req<&GraphicLine::layer>("layer"), req<&GraphicLine::start>("start"),
    req<&GraphicLine::end>("end"), req<&GraphicLine::width>("width")};
constexpr RecordInfo LINE{"struct variant Graphic::Line", LINE_FIELDS};

constexpr FieldInfo ARC_FIELDS[] = {req<&GraphicArc::layer>("layer"),
                                    req<&GraphicArc::start>("start"), req<&GraphicArc::mid>("mid"),
                                    req<&GraphicArc::end>("end"), req<&GraphicArc::width>("width")};
constexpr RecordInfo ARC{"struct variant Graphic::Arc", ARC_FIELDS};

constexpr FieldInfo CIRCLE_FIELDS[] = {
    req<&GraphicCircle::layer>("layer"), req<&GraphicCircle::center>("center"),
    req<&GraphicCircle::radius>("radius"), req<&GraphicCircle::width>("width"),
    dflt<&GraphicCircle::fill>("fill")};
constexpr RecordInfo CIRCLE{"struct variant Graphic::Circle", CIRCLE_FIELDS};

constexpr FieldInfo RECT_FIELDS[] = {
    req<&GraphicRect::layer>("layer"), req<&GraphicRect::start>("start"),
    req<&GraphicRect::end>("end"), req<&GraphicRect::width>("width"),
    dflt<&GraphicRect::fill>("fill")};
constexpr RecordInfo RECT{"struct variant Graphic::Rect", RECT_FIELDS};

constexpr FieldInfo POLYGON_FIELDS[] = {
    req<&GraphicPolygon::layer>("layer"), req<&GraphicPolygon::points>("points"),
    req<&GraphicPolygon::width>("width"), dflt<&GraphicPolygon::fill>("fill")};
constexpr RecordInfo POLYGON{"struct variant Graphic::Polygon", POLYGON_FIELDS};

constexpr FieldInfo TEXT_FIELDS[] = {req<&GraphicText::layer>("layer"),
                                     req<&GraphicText::text>("text"),
                                     req<&GraphicText::at>("at"),
                                     req<&GraphicText::size>("size"),
                                     req<&GraphicText::thickness>("thickness"),
                                     dflt<&GraphicText::rotation>("rotation").skip_default()};
constexpr RecordInfo TEXT{"struct variant Graphic::Text", TEXT_FIELDS};

constexpr FieldInfo KEEPOUT_FIELDS[] = {req<&Keepout::layers>("layers"),
                                        req<&Keepout::polygon>("polygon"),
                                        dflt<&Keepout::no_tracks>("noTracks"),
                                        dflt<&Keepout::no_vias>("noVias"),
                                        dflt<&Keepout::no_pads>("noPads"),
                                        dflt<&Keepout::no_copper_pour>("noCopperPour"),
                                        dflt<&Keepout::no_footprints>("noFootprints")};
constexpr RecordInfo KEEPOUT{"struct Keepout", KEEPOUT_FIELDS};

constexpr FieldInfo ATTRIBUTES_FIELDS[] = {
    dflt<&Attributes::mount>("mount"), dflt<&Attributes::exclude_from_bom>("excludeFromBom"),
    dflt<&Attributes::exclude_from_position>("excludeFromPosition")};
constexpr RecordInfo ATTRIBUTES{"struct Attributes", ATTRIBUTES_FIELDS};

constexpr FieldInfo MODEL_FIELDS[] = {opt<&Model3d::path>("path"), opt<&Model3d::kicad>("kicad"),
                                      dflt<&Model3d::offset>("offset").skip_default(),
                                      dflt<&Model3d::rotate>("rotate").skip_default(),
                                      scale_field()};
constexpr RecordInfo MODEL{"struct Model3d", MODEL_FIELDS};

constexpr FieldInfo LEADS_FIELDS[] = {req<&Leads::pitch>("pitch"), req<&Leads::span>("span"),
                                      req<&Leads::width>("width"), req<&Leads::length>("length"),
                                      req<&Leads::count>("count")};
constexpr RecordInfo LEADS{"struct Leads", LEADS_FIELDS};

constexpr FieldInfo BODY_FIELDS[] = {req<&Body::family>("family"),
                                     req<&Body::size>("size"),
                                     dflt<&Body::offset>("offset").skip_default(),
                                     dflt<&Body::standoff>("standoff").skip_default(),
                                     opt<&Body::leads>("leads"),
                                     opt<&Body::color>("color")};
constexpr RecordInfo BODY{"struct Body", BODY_FIELDS};

constexpr FieldInfo FOOTPRINT_FIELDS[] = {
    req<&Footprint::name>("name"),
    dflt<&Footprint::aliases>("aliases").skip_empty(),
    req<&Footprint::description>("description"),
    req<&Footprint::pads>("pads"),
    dflt<&Footprint::graphics>("graphics").skip_empty(),
    req<&Footprint::courtyard>("courtyard"),
    opt<&Footprint::pin1>("pin1"),
    dflt<&Footprint::keepouts>("keepouts").skip_empty(),
    dflt<&Footprint::attributes>("attributes"),
    opt<&Footprint::body>("body"),
    opt<&Footprint::model>("model"),
};
constexpr RecordInfo FOOTPRINT{"struct Footprint", FOOTPRINT_FIELDS};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Drill>) {
  return DRILL;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<ThermalRelief>) {
  return THERMAL;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Pad>) {
  return PAD;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicLine>) {
  return LINE;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicArc>) {
  return ARC;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicCircle>) {
  return CIRCLE;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicRect>) {
  return RECT;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicPolygon>) {
  return POLYGON;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<GraphicText>) {
  return TEXT;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Keepout>) {
  return KEEPOUT;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Attributes>) {
  return ATTRIBUTES;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Model3d>) {
  return MODEL;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Leads>) {
  return LEADS;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Body>) {
  return BODY;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Footprint>) {
  return FOOTPRINT;
}

std::vector<std::string> Footprint::pad_numbers() const {
  std::vector<std::string> out;
  for (const Pad& p : pads) {
    if (!p.number.empty()) out.push_back(p.number);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace kv_library
