// Record tables of the design document: each record's keys in declaration order
// (the order of its array form and of its unknown-field message), and whether a
// key is required, keeps the member's default when left out (`dflt`), or may stay
// empty, null included (`opt`). Defaults are the records' member initialisers.
// Written back, a defaulted key is left out while it holds its default and an
// optional one while it is absent; required keys are always written.
#include "kv-model/design_json.hpp"
#include "kv-model/write_support.hpp"

namespace kv_model {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

constexpr FieldInfo ARC_FIELDS[] = {req<&Arc::center>("center"), req<&Arc::radius>("radius"),
                                    req<&Arc::from>("from"), req<&Arc::to>("to")};
constexpr FieldInfo TRACK_ARC_FIELDS[] = {req<&TrackArc::through>("through"),
                                          req<&TrackArc::end>("end")};
constexpr FieldInfo RECT_AREA_FIELDS[] = {req<&RectArea::at>("at"), req<&RectArea::size>("size"),
                                          opt<&RectArea::corners>("corners"),
                                          omit_default(dflt<&RectArea::rotate>("rotate"))};
constexpr FieldInfo CIRCLE_AREA_FIELDS[] = {req<&CircleArea::at>("at"),
                                            req<&CircleArea::diameter>("diameter")};
constexpr FieldInfo POLYGON_FIELDS[] = {req<&PolygonOutline::points>("points")};
constexpr FieldInfo SLOT_AREA_FIELDS[] = {req<&SlotArea::from>("from"), req<&SlotArea::to>("to"),
                                          req<&SlotArea::width>("width")};
constexpr FieldInfo RECT_OUTLINE_FIELDS[] = {req<&RectOutline::size>("size"),
                                             opt<&RectOutline::corners>("corners"),
                                             opt<&RectOutline::chamfer>("chamfer")};
constexpr FieldInfo SVG_OUTLINE_FIELDS[] = {req<&SvgOutline::asset>("asset"),
                                            req<&SvgOutline::size>("size")};
constexpr FieldInfo TEXT_GRAPHIC_FIELDS[] = {req<&TextGraphic::text>("text"),
                                             req<&TextGraphic::at>("at"),
                                             omit_default(dflt<&TextGraphic::size>("size")),
                                             opt<&TextGraphic::thickness>("thickness"),
                                             omit_default(dflt<&TextGraphic::rotate>("rotate")),
                                             omit_default(dflt<&TextGraphic::align>("align"))};
constexpr FieldInfo LINE_GRAPHIC_FIELDS[] = {req<&LineGraphic::from>("from"),
                                             req<&LineGraphic::to>("to"),
                                             omit_default(dflt<&LineGraphic::width>("width"))};
constexpr FieldInfo RECT_GRAPHIC_FIELDS[] = {req<&RectGraphic::at>("at"),
                                             req<&RectGraphic::size>("size"),
                                             opt<&RectGraphic::corners>("corners"),
                                             omit_default(dflt<&RectGraphic::rotate>("rotate")),
                                             omit_default(dflt<&RectGraphic::width>("width")),
                                             omit_default(dflt<&RectGraphic::fill>("fill"))};
constexpr FieldInfo CIRCLE_GRAPHIC_FIELDS[] = {req<&CircleGraphic::at>("at"),
                                               req<&CircleGraphic::diameter>("diameter"),
                                               omit_default(dflt<&CircleGraphic::width>("width")),
                                               omit_default(dflt<&CircleGraphic::fill>("fill"))};
constexpr FieldInfo POLYGON_GRAPHIC_FIELDS[] = {req<&PolygonGraphic::points>("points"),
                                                omit_default(dflt<&PolygonGraphic::width>("width")),
                                                omit_default(dflt<&PolygonGraphic::fill>("fill"))};
constexpr FieldInfo SVG_GRAPHIC_FIELDS[] = {
    req<&SvgGraphic::asset>("asset"), req<&SvgGraphic::at>("at"), req<&SvgGraphic::size>("size"),
    omit_default(dflt<&SvgGraphic::rotate>("rotate"))};
constexpr FieldInfo EDGE_FIELDS[] = {req<&EdgeConstraint::edge>("edge"),
                                     req<&EdgeConstraint::parts>("parts"),
                                     opt<&EdgeConstraint::max>("max")};
constexpr FieldInfo NEAR_FIELDS[] = {req<&NearConstraint::near>("near"),
                                     req<&NearConstraint::to>("to"),
                                     req<&NearConstraint::max>("max")};
constexpr FieldInfo AWAY_FIELDS[] = {req<&AwayConstraint::away>("away"),
                                     req<&AwayConstraint::from>("from"),
                                     req<&AwayConstraint::min>("min")};
constexpr FieldInfo SIDE_FIELDS[] = {req<&SideConstraint::side>("side"),
                                     req<&SideConstraint::parts>("parts")};
constexpr FieldInfo GROUP_FIELDS[] = {req<&GroupConstraint::group>("group")};
constexpr FieldInfo REGION_FIELDS[] = {req<&RegionConstraint::region>("region"),
                                       req<&RegionConstraint::parts>("parts")};
constexpr FieldInfo ORIENT_FIELDS[] = {req<&OrientConstraint::orient>("orient"),
                                       req<&OrientConstraint::parts>("parts")};
constexpr FieldInfo NAMED_NET_FIELDS[] = {req<&NamedNet::name>("name"),
                                          req<&NamedNet::pins>("pins")};
constexpr FieldInfo CONNECT_NET_FIELDS[] = {req<&ConnectNet::connect>("connect")};
constexpr FieldInfo NC_NET_FIELDS[] = {req<&NcNet::nc>("nc")};

constexpr FieldInfo COPPER_FIELDS[] = {omit_default(dflt<&Copper::outer>("outer")),
                                       omit_default(dflt<&Copper::inner>("inner"))};
constexpr FieldInfo RULES_FIELDS[] = {opt<&Rules::clearance>("clearance"),
                                      opt<&Rules::track_width>("trackWidth"),
                                      opt<&Rules::via_drill>("viaDrill"),
                                      opt<&Rules::via_diameter>("viaDiameter"),
                                      opt<&Rules::annular_ring>("annularRing"),
                                      opt<&Rules::drill>("drill"),
                                      opt<&Rules::hole_to_hole>("holeToHole"),
                                      opt<&Rules::hole_clearance>("holeClearance"),
                                      opt<&Rules::edge_clearance>("edgeClearance"),
                                      opt<&Rules::silk_width>("silkWidth"),
                                      opt<&Rules::silk_text_height>("silkTextHeight"),
                                      opt<&Rules::silk_clearance>("silkClearance"),
                                      opt<&Rules::mask_web>("maskWeb"),
                                      opt<&Rules::mask_expansion>("maskExpansion")};
constexpr FieldInfo VIA_SIZE_FIELDS[] = {req<&ViaSize::drill>("drill"),
                                         req<&ViaSize::diameter>("diameter")};
constexpr FieldInfo PAIR_SIZE_FIELDS[] = {req<&PairSize::width>("width"),
                                          req<&PairSize::gap>("gap"),
                                          opt<&PairSize::impedance>("impedance")};
constexpr FieldInfo NET_CLASS_FIELDS[] = {req<&NetClass::id>("id"),
                                          opt<&NetClass::width>("width"),
                                          opt<&NetClass::clearance>("clearance"),
                                          opt<&NetClass::via>("via"),
                                          opt<&NetClass::pair>("pair"),
                                          opt<&NetClass::impedance>("impedance"),
                                          omit_default(dflt<&NetClass::nets>("nets"))};
constexpr FieldInfo BOARD_FIELDS[] = {req<&Board::outline>("outline"),
                                      omit_default(dflt<&Board::cutouts>("cutouts")),
                                      omit_default(dflt<&Board::layers>("layers")),
                                      omit_default(dflt<&Board::thickness>("thickness")),
                                      omit_default(dflt<&Board::copper>("copper")),
                                      opt<&Board::process>("process"),
                                      omit_default(dflt<&Board::mask>("mask")),
                                      omit_default(dflt<&Board::silk>("silk")),
                                      omit_default(dflt<&Board::finish>("finish")),
                                      omit_default(dflt<&Board::castellated>("castellated")),
                                      omit_default(dflt<&Board::net_classes>("netClasses")),
                                      omit_default(dflt<&Board::rules>("rules"))};

constexpr FieldInfo PLACEMENT_FIELDS[] = {
    req<&Placement::at>("at"), omit_default(dflt<&Placement::rotate>("rotate")),
    omit_default(dflt<&Placement::side>("side")), omit_default(dflt<&Placement::locked>("locked"))};
constexpr FieldInfo DESIGNATOR_PLACEMENT_FIELDS[] = {
    opt<&DesignatorPlacement::offset>("offset"), opt<&DesignatorPlacement::rotate>("rotate"),
    opt<&DesignatorPlacement::size>("size"),
    omit_default(dflt<&DesignatorPlacement::hidden>("hidden"))};
constexpr FieldInfo LEGEND_PLACEMENT_FIELDS[] = {
    opt<&LegendPlacement::offset>("offset"), opt<&LegendPlacement::rotate>("rotate"),
    opt<&LegendPlacement::size>("size"), opt<&LegendPlacement::text>("text"),
    omit_default(dflt<&LegendPlacement::hidden>("hidden"))};
constexpr FieldInfo TRACK_FIELDS[] = {req<&Track::id>("id"),
                                      req<&Track::net>("net"),
                                      req<&Track::layer>("layer"),
                                      req<&Track::width>("width"),
                                      req<&Track::path>("path"),
                                      omit_default(dflt<&Track::auto_routed>("auto")),
                                      omit_default(dflt<&Track::locked>("locked"))};
constexpr FieldInfo VIA_FIELDS[] = {req<&Via::id>("id"),
                                    req<&Via::net>("net"),
                                    req<&Via::at>("at"),
                                    req<&Via::drill>("drill"),
                                    req<&Via::diameter>("diameter"),
                                    opt<&Via::layers>("layers"),
                                    omit_default(dflt<&Via::auto_routed>("auto")),
                                    omit_default(dflt<&Via::locked>("locked"))};
constexpr FieldInfo THERMAL_FIELDS[] = {opt<&Thermal::gap>("gap"), opt<&Thermal::spoke>("spoke")};
constexpr FieldInfo ZONE_FIELDS[] = {req<&Zone::id>("id"),
                                     req<&Zone::net>("net"),
                                     req<&Zone::layers>("layers"),
                                     opt<&Zone::outline>("outline"),
                                     omit_default(dflt<&Zone::priority>("priority")),
                                     opt<&Zone::clearance>("clearance"),
                                     opt<&Zone::min_width>("minWidth"),
                                     opt<&Zone::thermal>("thermal"),
                                     omit_default(dflt<&Zone::connect>("connect")),
                                     omit_default(dflt<&Zone::islands>("islands")),
                                     opt<&Zone::name>("name")};
constexpr FieldInfo KEEPOUT_FIELDS[] = {req<&Keepout::id>("id"), req<&Keepout::outline>("outline"),
                                        omit_default(dflt<&Keepout::layers>("layers")),
                                        omit_default(dflt<&Keepout::forbid>("forbid")),
                                        opt<&Keepout::name>("name")};
constexpr FieldInfo LAYOUT_FIELDS[] = {omit_default(dflt<&Layout::place>("place")),
                                       omit_default(dflt<&Layout::designators>("designators")),
                                       omit_default(dflt<&Layout::legends>("legends")),
                                       omit_default(dflt<&Layout::constraints>("constraints")),
                                       omit_default(dflt<&Layout::tracks>("tracks")),
                                       omit_default(dflt<&Layout::vias>("vias")),
                                       omit_default(dflt<&Layout::zones>("zones")),
                                       omit_default(dflt<&Layout::keepouts>("keepouts")),
                                       omit_default(dflt<&Layout::graphics>("graphics"))};

constexpr FieldInfo SYMBOL_STYLE_FIELDS[] = {opt<&SymbolStyle::rotate>("rotate"),
                                             omit_default(dflt<&SymbolStyle::mirror>("mirror"))};
constexpr FieldInfo SCHEMATIC_FIELDS[] = {opt<&Schematic::sheet>("sheet"),
                                          omit_default(dflt<&Schematic::at>("at")),
                                          omit_default(dflt<&Schematic::symbols>("symbols")),
                                          omit_default(dflt<&Schematic::draw>("draw"))};
constexpr FieldInfo ASSEMBLY_FIELDS[] = {omit_default(dflt<&Assembly::side>("side")),
                                         omit_default(dflt<&Assembly::exclude>("exclude")),
                                         omit_default(dflt<&Assembly::rotations>("rotations")),
                                         omit_default(dflt<&Assembly::offsets>("offsets"))};
constexpr FieldInfo WAIVER_FIELDS[] = {req<&Waiver::id>("id"), req<&Waiver::note>("note")};
constexpr FieldInfo CHECKS_FIELDS[] = {omit_default(dflt<&Checks::waived>("waived"))};

constexpr FieldInfo BRIEF_ITEM_FIELDS[] = {req<&BriefItem::id>("id"), req<&BriefItem::text>("text"),
                                           omit_default(dflt<&BriefItem::status>("status"))};
constexpr FieldInfo PARAMETER_FIELDS[] = {
    req<&Parameter::id>("id"),   req<&Parameter::label>("label"), req<&Parameter::value>("value"),
    req<&Parameter::min>("min"), req<&Parameter::max>("max"),     opt<&Parameter::step>("step")};
constexpr FieldInfo SOURCING_FIELDS[] = {opt<&Sourcing::lcsc>("lcsc"), opt<&Sourcing::mpn>("mpn"),
                                         opt<&Sourcing::manufacturer>("manufacturer")};
constexpr FieldInfo PART_FIELDS[] = {req<&Part::id>("id"),
                                     req<&Part::part>("part"),
                                     opt<&Part::value>("value"),
                                     opt<&Part::package>("package"),
                                     opt<&Part::name>("name"),
                                     opt<&Part::note>("note"),
                                     omit_default(dflt<&Part::dnp>("dnp")),
                                     omit_default(dflt<&Part::sourcing>("sourcing")),
                                     omit_default(dflt<&Part::attributes>("attributes"))};
constexpr FieldInfo PART_OVERRIDE_FIELDS[] = {
    opt<&PartOverride::part>("part"),
    opt<&PartOverride::value>("value"),
    opt<&PartOverride::package>("package"),
    opt<&PartOverride::name>("name"),
    opt<&PartOverride::note>("note"),
    opt<&PartOverride::dnp>("dnp"),
    opt<&PartOverride::sourcing>("sourcing"),
    omit_default(dflt<&PartOverride::attributes>("attributes"))};
constexpr FieldInfo BLOCK_FIELDS[] = {req<&Block::id>("id"),
                                      req<&Block::block>("block"),
                                      omit_default(dflt<&Block::params>("params")),
                                      omit_default(dflt<&Block::overrides>("overrides")),
                                      opt<&Block::name>("name"),
                                      opt<&Block::note>("note")};
constexpr FieldInfo DESIGN_FIELDS[] = {req<&Design::version>("version"),
                                       req<&Design::title>("title"),
                                       omit_default(dflt<&Design::brief>("brief")),
                                       omit_default(dflt<&Design::parameters>("parameters")),
                                       opt<&Design::board>("board"),
                                       omit_default(dflt<&Design::blocks>("blocks")),
                                       omit_default(dflt<&Design::parts>("parts")),
                                       omit_default(dflt<&Design::nets>("nets")),
                                       omit_default(dflt<&Design::pinmux>("pinmux")),
                                       omit_default(dflt<&Design::designators>("designators")),
                                       omit_default(dflt<&Design::layout>("layout")),
                                       omit_default(dflt<&Design::schematic>("schematic")),
                                       omit_default(dflt<&Design::assembly>("assembly")),
                                       omit_default(dflt<&Design::checks>("checks"))};

}  // namespace

#define KV_MODEL_RECORD(T, FIELDS)                                        \
  const RecordInfo& json_record(kv_json::Tag<T>) {                        \
    static constexpr auto ORDER = kv_json::key_order(FIELDS);             \
    static constexpr RecordInfo INFO{                                     \
        .expecting = "struct " #T, .fields = FIELDS, .key_order = ORDER}; \
    return INFO;                                                          \
  }
KV_MODEL_RECORD(Arc, ARC_FIELDS)
KV_MODEL_RECORD(TrackArc, TRACK_ARC_FIELDS)
KV_MODEL_RECORD(RectArea, RECT_AREA_FIELDS)
KV_MODEL_RECORD(CircleArea, CIRCLE_AREA_FIELDS)
KV_MODEL_RECORD(PolygonOutline, POLYGON_FIELDS)
KV_MODEL_RECORD(SlotArea, SLOT_AREA_FIELDS)
KV_MODEL_RECORD(RectOutline, RECT_OUTLINE_FIELDS)
KV_MODEL_RECORD(SvgOutline, SVG_OUTLINE_FIELDS)
KV_MODEL_RECORD(TextGraphic, TEXT_GRAPHIC_FIELDS)
KV_MODEL_RECORD(LineGraphic, LINE_GRAPHIC_FIELDS)
KV_MODEL_RECORD(RectGraphic, RECT_GRAPHIC_FIELDS)
KV_MODEL_RECORD(CircleGraphic, CIRCLE_GRAPHIC_FIELDS)
KV_MODEL_RECORD(PolygonGraphic, POLYGON_GRAPHIC_FIELDS)
KV_MODEL_RECORD(SvgGraphic, SVG_GRAPHIC_FIELDS)
KV_MODEL_RECORD(EdgeConstraint, EDGE_FIELDS)
KV_MODEL_RECORD(NearConstraint, NEAR_FIELDS)
KV_MODEL_RECORD(AwayConstraint, AWAY_FIELDS)
KV_MODEL_RECORD(SideConstraint, SIDE_FIELDS)
KV_MODEL_RECORD(GroupConstraint, GROUP_FIELDS)
KV_MODEL_RECORD(RegionConstraint, REGION_FIELDS)
KV_MODEL_RECORD(OrientConstraint, ORIENT_FIELDS)
KV_MODEL_RECORD(NamedNet, NAMED_NET_FIELDS)
KV_MODEL_RECORD(ConnectNet, CONNECT_NET_FIELDS)
KV_MODEL_RECORD(NcNet, NC_NET_FIELDS)
KV_MODEL_RECORD(Copper, COPPER_FIELDS)
KV_MODEL_RECORD(Rules, RULES_FIELDS)
KV_MODEL_RECORD(ViaSize, VIA_SIZE_FIELDS)
KV_MODEL_RECORD(PairSize, PAIR_SIZE_FIELDS)
KV_MODEL_RECORD(NetClass, NET_CLASS_FIELDS)
KV_MODEL_RECORD(Board, BOARD_FIELDS)
KV_MODEL_RECORD(Placement, PLACEMENT_FIELDS)
KV_MODEL_RECORD(DesignatorPlacement, DESIGNATOR_PLACEMENT_FIELDS)
KV_MODEL_RECORD(LegendPlacement, LEGEND_PLACEMENT_FIELDS)
KV_MODEL_RECORD(Track, TRACK_FIELDS)
KV_MODEL_RECORD(Via, VIA_FIELDS)
KV_MODEL_RECORD(Thermal, THERMAL_FIELDS)
KV_MODEL_RECORD(Zone, ZONE_FIELDS)
KV_MODEL_RECORD(Keepout, KEEPOUT_FIELDS)
KV_MODEL_RECORD(Layout, LAYOUT_FIELDS)
KV_MODEL_RECORD(SymbolStyle, SYMBOL_STYLE_FIELDS)
KV_MODEL_RECORD(Schematic, SCHEMATIC_FIELDS)
KV_MODEL_RECORD(Assembly, ASSEMBLY_FIELDS)
KV_MODEL_RECORD(Waiver, WAIVER_FIELDS)
KV_MODEL_RECORD(Checks, CHECKS_FIELDS)
KV_MODEL_RECORD(BriefItem, BRIEF_ITEM_FIELDS)
KV_MODEL_RECORD(Parameter, PARAMETER_FIELDS)
KV_MODEL_RECORD(Sourcing, SOURCING_FIELDS)
KV_MODEL_RECORD(Part, PART_FIELDS)
KV_MODEL_RECORD(PartOverride, PART_OVERRIDE_FIELDS)
KV_MODEL_RECORD(Block, BLOCK_FIELDS)
KV_MODEL_RECORD(Design, DESIGN_FIELDS)
#undef KV_MODEL_RECORD

}  // namespace kv_model
