// Record tables of the board-house profile: each record's keys in declaration
// order (the order of its array form and of its unknown-field message), and
// whether a key is required (`req`), takes the member's default when left out
// (`dflt`: null there is an error of kind), or may be absent or null (`opt`).
// Defaults are the records' member initialisers.
#include "kv-fabs/profile_json.hpp"

namespace kv_fabs {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

constexpr FieldInfo CITED_FIELDS[] = {req<&Cited::value>("value"), req<&Cited::source>("source"),
                                      opt<&Cited::note>("note"),
                                      dflt<&Cited::verified>("verified")};
constexpr FieldInfo CITED_RANGE_FIELDS[] = {
    opt<&CitedRange::min>("min"), opt<&CitedRange::max>("max"), req<&CitedRange::source>("source"),
    opt<&CitedRange::note>("note"), dflt<&CitedRange::verified>("verified")};
constexpr FieldInfo RANGE_FIELDS[] = {opt<&Range::min>("min"), opt<&Range::max>("max")};
constexpr FieldInfo WHEN_FIELDS[] = {opt<&When::thickness>("thickness"),
                                     opt<&When::outer_copper>("outerCopper"),
                                     opt<&When::inner_copper>("innerCopper"),
                                     opt<&When::mask>("mask"),
                                     opt<&When::silk>("silk"),
                                     opt<&When::finish>("finish"),
                                     opt<&When::castellated>("castellated")};

constexpr FieldInfo SOURCE_FIELDS[] = {req<&Source::id>("id"), req<&Source::title>("title"),
                                       opt<&Source::url>("url"), req<&Source::checked>("checked"),
                                       opt<&Source::updated>("updated")};
constexpr FieldInfo UPLOAD_API_FIELDS[] = {
    req<&UploadApi::url>("url"), req<&UploadApi::field>("field"), req<&UploadApi::source>("source"),
    req<&UploadApi::note>("note")};
constexpr FieldInfo UPLOAD_FIELDS[] = {req<&Upload::page>("page"), req<&Upload::source>("source"),
                                       opt<&Upload::note>("note"), opt<&Upload::api>("api")};

constexpr FieldInfo PLACEHOLDER_FIELDS[] = {opt<&Placeholder::text>("text"),
                                            dflt<&Placeholder::sizes>("sizes")};
constexpr FieldInfo MARKING_CHOICE_FIELDS[] = {
    req<&MarkingChoice::id>("id"), req<&MarkingChoice::name>("name"),
    req<&MarkingChoice::fee>("fee"), opt<&MarkingChoice::placeholder>("placeholder"),
    opt<&MarkingChoice::note>("note")};
constexpr FieldInfo MARKING_FIELDS[] = {
    req<&Marking::added_by_default>("addedByDefault"), req<&Marking::choices>("choices"),
    req<&Marking::source>("source"), req<&Marking::note>("note")};
constexpr FieldInfo FORM_FIELD_FIELDS[] = {
    req<&FormField::id>("id"),        req<&FormField::section>("section"),
    req<&FormField::label>("label"),  opt<&FormField::from>("from"),
    opt<&FormField::value>("value"),  dflt<&FormField::values>("values"),
    opt<&FormField::note>("note"),    opt<&FormField::when>("when"),
    opt<&FormField::panel>("panel"),  opt<&FormField::min_layers>("minLayers"),
    opt<&FormField::source>("source")};
constexpr FieldInfo UPLOAD_FORM_FIELDS[] = {
    req<&UploadForm::checked>("checked"), req<&UploadForm::source>("source"),
    opt<&UploadForm::note>("note"), req<&UploadForm::fields>("fields")};

constexpr FieldInfo RULE_SET_FIELDS[] = {opt<&RuleSet::clearance>("clearance"),
                                         opt<&RuleSet::track_width>("trackWidth"),
                                         opt<&RuleSet::via_drill>("viaDrill"),
                                         opt<&RuleSet::via_diameter>("viaDiameter"),
                                         opt<&RuleSet::via_annular_ring>("viaAnnularRing"),
                                         opt<&RuleSet::annular_ring>("annularRing"),
                                         opt<&RuleSet::drill>("drill"),
                                         opt<&RuleSet::max_drill>("maxDrill"),
                                         opt<&RuleSet::npth_drill>("npthDrill"),
                                         opt<&RuleSet::slot_width>("slotWidth"),
                                         opt<&RuleSet::npth_slot_width>("npthSlotWidth"),
                                         opt<&RuleSet::hole_to_hole>("holeToHole"),
                                         opt<&RuleSet::via_to_via>("viaToVia"),
                                         opt<&RuleSet::hole_clearance>("holeClearance"),
                                         opt<&RuleSet::pth_hole_clearance>("pthHoleClearance"),
                                         opt<&RuleSet::pad_to_pad>("padToPad"),
                                         opt<&RuleSet::edge_clearance>("edgeClearance"),
                                         opt<&RuleSet::silk_width>("silkWidth"),
                                         opt<&RuleSet::silk_text_height>("silkTextHeight"),
                                         opt<&RuleSet::silk_clearance>("silkClearance"),
                                         opt<&RuleSet::mask_web>("maskWeb"),
                                         opt<&RuleSet::mask_expansion>("maskExpansion"),
                                         opt<&RuleSet::mask_to_trace>("maskToTrace"),
                                         opt<&RuleSet::inner_hole_clearance>("innerHoleClearance"),
                                         opt<&RuleSet::inner_pth_clearance>("innerPthClearance"),
                                         opt<&RuleSet::vscore_clearance>("vscoreClearance"),
                                         opt<&RuleSet::castellated_drill>("castellatedDrill"),
                                         opt<&RuleSet::castellated_spacing>("castellatedSpacing"),
                                         opt<&RuleSet::smd_pad>("smdPad"),
                                         opt<&RuleSet::bga_pad>("bgaPad")};
static_assert(std::size(RULE_SET_FIELDS) == RULE_COUNT);

constexpr FieldInfo ADJUST_FIELDS[] = {req<&Adjust::when>("when"), req<&Adjust::rules>("rules"),
                                       req<&Adjust::note>("note")};
constexpr FieldInfo CONSTRAINT_FIELDS[] = {
    req<&Constraint::id>("id"),           dflt<&Constraint::when>("when"),
    opt<&Constraint::require>("require"), opt<&Constraint::forbid>("forbid"),
    req<&Constraint::message>("message"), dflt<&Constraint::severity>("severity"),
    req<&Constraint::source>("source")};

template <class T>
constexpr FieldInfo CHOICE_FIELDS[] = {
    req<&Choice<T>::values>("values"), req<&Choice<T>::default_value>("default"),
    req<&Choice<T>::source>("source"), dflt<&Choice<T>::fixed>("fixed"),
    opt<&Choice<T>::note>("note"),     dflt<&Choice<T>::verified>("verified")};
constexpr FieldInfo AVAILABILITY_FIELDS[] = {req<&Availability::available>("available"),
                                             req<&Availability::source>("source"),
                                             opt<&Availability::note>("note")};
constexpr FieldInfo OPTION_SPECS_FIELDS[] = {req<&OptionSpecs::thickness>("thickness"),
                                             req<&OptionSpecs::outer_copper>("outerCopper"),
                                             opt<&OptionSpecs::inner_copper>("innerCopper"),
                                             req<&OptionSpecs::mask>("mask"),
                                             req<&OptionSpecs::silk>("silk"),
                                             req<&OptionSpecs::finish>("finish"),
                                             req<&OptionSpecs::castellated>("castellated")};
constexpr FieldInfo SIZE_LIMIT_FIELDS[] = {
    dflt<&SizeLimit::when>("when"), opt<&SizeLimit::min>("min"), opt<&SizeLimit::max>("max"),
    req<&SizeLimit::source>("source"), opt<&SizeLimit::note>("note")};
constexpr FieldInfo PROCESS_FIELDS[] = {req<&Process::id>("id"),
                                        req<&Process::name>("name"),
                                        req<&Process::layers>("layers"),
                                        req<&Process::summary>("summary"),
                                        dflt<&Process::impedance_control>("impedanceControl"),
                                        opt<&Process::dielectric>("dielectric"),
                                        dflt<&Process::stackups>("stackups"),
                                        req<&Process::rules>("rules"),
                                        dflt<&Process::recommended>("recommended"),
                                        dflt<&Process::adjust>("adjust"),
                                        req<&Process::board>("board"),
                                        req<&Process::options>("options"),
                                        dflt<&Process::constraints>("constraints")};

constexpr FieldInfo STACK_LAYER_FIELDS[] = {req<&StackLayer::kind>("kind"),
                                            opt<&StackLayer::layer>("layer"),
                                            opt<&StackLayer::material>("material"),
                                            req<&StackLayer::thickness>("thickness"),
                                            opt<&StackLayer::er>("er"),
                                            opt<&StackLayer::outer_trace>("outerTrace"),
                                            opt<&StackLayer::inner_trace>("innerTrace"),
                                            opt<&StackLayer::trace_source>("traceSource")};
constexpr FieldInfo MASK_COAT_FIELDS[] = {
    req<&MaskCoat::over_copper>("overCopper"), opt<&MaskCoat::over_laminate>("overLaminate"),
    opt<&MaskCoat::er>("er"), opt<&MaskCoat::source>("source"), opt<&MaskCoat::note>("note")};
constexpr FieldInfo TRACE_SHAPE_FIELDS[] = {
    req<&TraceShape::etch>("etch"), opt<&TraceShape::outer_thickness>("outerThickness"),
    req<&TraceShape::source>("source"), opt<&TraceShape::note>("note")};
constexpr FieldInfo STACKUP_FIELDS[] = {req<&Stackup::id>("id"),
                                        req<&Stackup::name>("name"),
                                        req<&Stackup::thickness>("thickness"),
                                        req<&Stackup::outer_copper>("outerCopper"),
                                        opt<&Stackup::inner_copper>("innerCopper"),
                                        req<&Stackup::layers>("layers"),
                                        opt<&Stackup::mask>("mask"),
                                        opt<&Stackup::trace>("trace"),
                                        req<&Stackup::source>("source"),
                                        opt<&Stackup::note>("note"),
                                        dflt<&Stackup::verified>("verified")};

constexpr FieldInfo DRILL_FORMAT_FIELDS[] = {
    req<&DrillFormat::units>("units"), req<&DrillFormat::slots>("slots"),
    req<&DrillFormat::source>("source"), req<&DrillFormat::note>("note")};
constexpr FieldInfo DETECTION_FIELDS[] = {req<&Detection::drill_extensions>("drillExtensions"),
                                          dflt<&Detection::only_outputs>("onlyOutputs"),
                                          req<&Detection::source>("source"),
                                          req<&Detection::note>("note")};
constexpr FieldInfo PACKAGE_FIELDS[] = {req<&Package::archive>("archive"),
                                        req<&Package::readme>("readme"),
                                        dflt<&Package::readme_in_archive>("readmeInArchive"),
                                        opt<&Package::detection>("detection"),
                                        req<&Package::source>("source"),
                                        req<&Package::note>("note")};
constexpr FieldInfo OUTPUTS_FIELDS[] = {
    req<&Outputs::source>("source"), req<&Outputs::note>("note"),
    req<&Outputs::x2>("x2"),         req<&Outputs::files>("files"),
    req<&Outputs::drill>("drill"),   req<&Outputs::package>("package")};

template <class F>
constexpr FieldInfo COLUMN_FIELDS[] = {req<&Column<F>::header>("header"),
                                       req<&Column<F>::field>("field")};
constexpr FieldInfo BOM_FORMAT_FIELDS[] = {
    req<&BomFormat::file>("file"),
    req<&BomFormat::columns>("columns"),
    req<&BomFormat::designator_separator>("designatorSeparator"),
    opt<&BomFormat::max_designators_per_line>("maxDesignatorsPerLine"),
    opt<&BomFormat::dnp>("dnp"),
    req<&BomFormat::source>("source"),
    req<&BomFormat::note>("note")};
constexpr FieldInfo CPL_FORMAT_FIELDS[] = {
    req<&CplFormat::file>("file"),         req<&CplFormat::columns>("columns"),
    req<&CplFormat::units>("units"),       req<&CplFormat::unit_suffix>("unitSuffix"),
    req<&CplFormat::top>("top"),           req<&CplFormat::bottom>("bottom"),
    req<&CplFormat::source>("source"),     req<&CplFormat::note>("note"),
    dflt<&CplFormat::verified>("verified")};
constexpr FieldInfo BOTTOM_RULE_FIELDS[] = {
    req<&BottomRule::rule>("rule"), req<&BottomRule::note>("note"),
    req<&BottomRule::source>("source"), dflt<&BottomRule::verified>("verified")};
constexpr FieldInfo ROTATION_OFFSET_FIELDS[] = {
    req<&RotationOffset::prefix>("prefix"), req<&RotationOffset::degrees>("degrees"),
    req<&RotationOffset::source>("source"), opt<&RotationOffset::note>("note")};
constexpr FieldInfo ROTATION_FIELDS[] = {req<&Rotation::zero>("zero"),
                                         req<&Rotation::summary>("summary"),
                                         opt<&Rotation::bottom>("bottom"),
                                         req<&Rotation::fab_corrects>("fabCorrects"),
                                         opt<&Rotation::fab_corrects_note>("fabCorrectsNote"),
                                         req<&Rotation::source>("source"),
                                         req<&Rotation::offsets>("offsets"),
                                         opt<&Rotation::offsets_note>("offsetsNote"),
                                         dflt<&Rotation::offsets_verified>("offsetsVerified")};

constexpr FieldInfo TIER_FIELDS[] = {req<&Tier::up_to>("upTo"), req<&Tier::rate>("rate")};
constexpr FieldInfo FEE_FIELDS[] = {req<&Fee::item>("item"),        req<&Fee::basis>("basis"),
                                    opt<&Fee::amount>("amount"),    dflt<&Fee::tiers>("tiers"),
                                    dflt<&Fee::classes>("classes"), opt<&Fee::over_cm2>("overCm2"),
                                    opt<&Fee::per_cm2>("perCm2"),   opt<&Fee::over>("over"),
                                    req<&Fee::source>("source"),    opt<&Fee::note>("note")};
constexpr FieldInfo ASSEMBLY_PROMO_FIELDS[] = {
    req<&AssemblyPromo::item>("item"),
    req<&AssemblyPromo::price>("price"),
    req<&AssemblyPromo::max_boards>("maxBoards"),
    req<&AssemblyPromo::max_parts_per_board>("maxPartsPerBoard"),
    req<&AssemblyPromo::max_parts>("maxParts"),
    req<&AssemblyPromo::max_unique_parts>("maxUniqueParts"),
    req<&AssemblyPromo::max_tht_joints>("maxThtJoints"),
    req<&AssemblyPromo::source>("source"),
    req<&AssemblyPromo::note>("note")};
constexpr FieldInfo QUANTITY_FIELDS[] = {req<&Quantity::min>("min"), opt<&Quantity::max>("max")};
constexpr FieldInfo COMBO_FIELDS[] = {
    req<&Combo::layers>("layers"), req<&Combo::thickness>("thickness"), req<&Combo::mask>("mask"),
    req<&Combo::finish>("finish"), req<&Combo::quantity>("quantity")};
constexpr FieldInfo UNPRICED_FEE_FIELDS[] = {req<&UnpricedFee::item>("item"),
                                             req<&UnpricedFee::source>("source"),
                                             req<&UnpricedFee::note>("note")};
constexpr FieldInfo SERVICE_FIELDS[] = {req<&Service::id>("id"),
                                        req<&Service::name>("name"),
                                        req<&Service::summary>("summary"),
                                        req<&Service::sides>("sides"),
                                        req<&Service::layers>("layers"),
                                        opt<&Service::thickness>("thickness"),
                                        req<&Service::board_min>("boardMin"),
                                        req<&Service::board_max>("boardMax"),
                                        opt<&Service::panel_max>("panelMax"),
                                        req<&Service::separations>("separations"),
                                        opt<&Service::separations_source>("separationsSource"),
                                        req<&Service::quantity>("quantity"),
                                        req<&Service::smallest_package>("smallestPackage"),
                                        req<&Service::min_pitch>("minPitch"),
                                        opt<&Service::min_bga_pitch>("minBgaPitch"),
                                        req<&Service::rails_required>("railsRequired"),
                                        req<&Service::fiducials_required>("fiducialsRequired"),
                                        req<&Service::castellated>("castellated"),
                                        dflt<&Service::through_hole>("throughHole"),
                                        opt<&Service::edge_clearance>("edgeClearance"),
                                        req<&Service::source>("source"),
                                        opt<&Service::note>("note"),
                                        dflt<&Service::combos>("combos"),
                                        opt<&Service::combos_source>("combosSource"),
                                        opt<&Service::combos_note>("combosNote"),
                                        dflt<&Service::combos_verified>("combosVerified"),
                                        opt<&Service::promo>("promo"),
                                        dflt<&Service::quote_only>("quoteOnly"),
                                        req<&Service::fees>("fees"),
                                        dflt<&Service::unpriced>("unpriced")};
constexpr FieldInfo PARTS_CATALOG_FIELDS[] = {
    req<&PartsCatalog::catalog>("catalog"), req<&PartsCatalog::classes>("classes"),
    req<&PartsCatalog::source>("source"), req<&PartsCatalog::note>("note")};
constexpr FieldInfo SPACING_FIELDS[] = {
    req<&Spacing::families>("families"), req<&Spacing::rows>("rows"),
    req<&Spacing::source>("source"), req<&Spacing::note>("note")};
constexpr FieldInfo PANEL_RULES_FIELDS[] = {
    opt<&PanelRules::rail_width>("railWidth"),
    opt<&PanelRules::tooling_hole>("toolingHole"),
    opt<&PanelRules::fiducial>("fiducial"),
    opt<&PanelRules::fiducial_inset>("fiducialInset"),
    opt<&PanelRules::board_spacing>("boardSpacing"),
    opt<&PanelRules::vscore_min_panel>("vscoreMinPanel"),
    opt<&PanelRules::vscore_max_panel>("vscoreMaxPanel"),
    opt<&PanelRules::vscore_min_pitch>("vscoreMinPitch"),
    opt<&PanelRules::vscore_thickness>("vscoreThickness"),
    opt<&PanelRules::vscore_max_lines>("vscoreMaxLines"),
    opt<&PanelRules::tab_min_width>("tabMinWidth"),
    opt<&PanelRules::mouse_bite_hole>("mouseBiteHole"),
    opt<&PanelRules::mouse_bite_spacing>("mouseBiteSpacing"),
    opt<&PanelRules::rails_when_copper_within>("railsWhenCopperWithin"),
    opt<&PanelRules::panelize_below>("panelizeBelow"),
    req<&PanelRules::source>("source"),
    req<&PanelRules::note>("note")};
constexpr FieldInfo ASSEMBLY_FIELDS[] = {
    req<&Assembly::services>("services"), opt<&Assembly::parts>("parts"),
    req<&Assembly::bom>("bom"),           req<&Assembly::cpl>("cpl"),
    req<&Assembly::rotation>("rotation"), opt<&Assembly::spacing>("spacing"),
    opt<&Assembly::panel>("panel")};

constexpr FieldInfo CHARGE_FIELDS[] = {req<&Charge::item>("item"),
                                       opt<&Charge::fixed>("fixed"),
                                       opt<&Charge::per_m2>("perM2"),
                                       opt<&Charge::per_board>("perBoard"),
                                       opt<&Charge::per_board_m2>("perBoardM2"),
                                       opt<&Charge::over_board_m2>("overBoardM2"),
                                       opt<&Charge::small_side>("smallSide")};
constexpr FieldInfo ADDER_FIELDS[] = {
    dflt<&Adder::when>("when"),    dflt<&Adder::tiers>("tiers"),
    req<&Adder::charge>("charge"), req<&Adder::source>("source"),
    opt<&Adder::note>("note"),     dflt<&Adder::verified>("verified")};
constexpr FieldInfo PROMO_FIELDS[] = {req<&Promo::item>("item"),
                                      req<&Promo::price>("price"),
                                      opt<&Promo::max_size>("maxSize"),
                                      dflt<&Promo::quantities>("quantities"),
                                      opt<&Promo::max_quantity>("maxQuantity"),
                                      opt<&Promo::max_order_m2>("maxOrderM2"),
                                      dflt<&Promo::when>("when"),
                                      req<&Promo::source>("source"),
                                      opt<&Promo::note>("note")};
constexpr FieldInfo UNPRICED_FIELDS[] = {req<&Unpriced::when>("when"),
                                         req<&Unpriced::note>("note")};
constexpr FieldInfo PRICE_TIER_FIELDS[] = {req<&PriceTier::id>("id"),
                                           req<&PriceTier::name>("name"),
                                           opt<&PriceTier::min_quantity>("minQuantity"),
                                           opt<&PriceTier::max_quantity>("maxQuantity"),
                                           opt<&PriceTier::multiple_of>("multipleOf"),
                                           opt<&PriceTier::min_order_m2>("minOrderM2"),
                                           req<&PriceTier::charges>("charges"),
                                           req<&PriceTier::source>("source"),
                                           opt<&PriceTier::note>("note")};
constexpr FieldInfo BOARD_PRICING_FIELDS[] = {req<&BoardPricing::processes>("processes"),
                                              dflt<&BoardPricing::quantities>("quantities"),
                                              opt<&BoardPricing::min_quantity>("minQuantity"),
                                              dflt<&BoardPricing::promos>("promos"),
                                              req<&BoardPricing::tiers>("tiers"),
                                              dflt<&BoardPricing::adders>("adders"),
                                              dflt<&BoardPricing::unpriced>("unpriced")};
constexpr FieldInfo PRICING_FIELDS[] = {
    req<&Pricing::currency>("currency"), req<&Pricing::checked>("checked"),
    req<&Pricing::source>("source"), req<&Pricing::notes>("notes"),
    req<&Pricing::boards>("boards")};

constexpr FieldInfo PROFILE_FIELDS[] = {req<&Profile::format>("format"),
                                        req<&Profile::id>("id"),
                                        req<&Profile::name>("name"),
                                        req<&Profile::website>("website"),
                                        req<&Profile::last_checked>("lastChecked"),
                                        req<&Profile::about>("about"),
                                        req<&Profile::upload>("upload"),
                                        req<&Profile::sources>("sources"),
                                        req<&Profile::processes>("processes"),
                                        dflt<&Profile::stackups>("stackups"),
                                        req<&Profile::outputs>("outputs"),
                                        opt<&Profile::assembly>("assembly"),
                                        opt<&Profile::pricing>("pricing"),
                                        opt<&Profile::marking>("marking"),
                                        opt<&Profile::upload_form>("uploadForm")};

}  // namespace

// The expectation names the record as the document knows it: both kinds of
// choice are "struct Choice", both kinds of column "struct Column".
#define KV_FABS_RECORD(T, NAME, FIELDS)                                     \
  const RecordInfo& json_record(kv_json::Tag<T>) {                          \
    static constexpr auto ORDER = kv_json::key_order(FIELDS);               \
    static constexpr RecordInfo INFO{                                       \
        .expecting = "struct " NAME, .fields = FIELDS, .key_order = ORDER}; \
    return INFO;                                                            \
  }
KV_FABS_RECORD(Cited, "Cited", CITED_FIELDS)
KV_FABS_RECORD(CitedRange, "CitedRange", CITED_RANGE_FIELDS)
KV_FABS_RECORD(Range, "Range", RANGE_FIELDS)
KV_FABS_RECORD(When, "When", WHEN_FIELDS)
KV_FABS_RECORD(Source, "Source", SOURCE_FIELDS)
KV_FABS_RECORD(UploadApi, "UploadApi", UPLOAD_API_FIELDS)
KV_FABS_RECORD(Upload, "Upload", UPLOAD_FIELDS)
KV_FABS_RECORD(Placeholder, "Placeholder", PLACEHOLDER_FIELDS)
KV_FABS_RECORD(MarkingChoice, "MarkingChoice", MARKING_CHOICE_FIELDS)
KV_FABS_RECORD(Marking, "Marking", MARKING_FIELDS)
KV_FABS_RECORD(FormField, "FormField", FORM_FIELD_FIELDS)
KV_FABS_RECORD(UploadForm, "UploadForm", UPLOAD_FORM_FIELDS)
KV_FABS_RECORD(RuleSet, "RuleSet", RULE_SET_FIELDS)
KV_FABS_RECORD(Adjust, "Adjust", ADJUST_FIELDS)
KV_FABS_RECORD(Constraint, "Constraint", CONSTRAINT_FIELDS)
KV_FABS_RECORD(NumberChoice, "Choice", CHOICE_FIELDS<double>)
KV_FABS_RECORD(TextChoice, "Choice", CHOICE_FIELDS<std::string>)
KV_FABS_RECORD(Availability, "Availability", AVAILABILITY_FIELDS)
KV_FABS_RECORD(OptionSpecs, "OptionSpecs", OPTION_SPECS_FIELDS)
KV_FABS_RECORD(SizeLimit, "SizeLimit", SIZE_LIMIT_FIELDS)
KV_FABS_RECORD(Process, "Process", PROCESS_FIELDS)
KV_FABS_RECORD(StackLayer, "StackLayer", STACK_LAYER_FIELDS)
KV_FABS_RECORD(MaskCoat, "MaskCoat", MASK_COAT_FIELDS)
KV_FABS_RECORD(TraceShape, "TraceShape", TRACE_SHAPE_FIELDS)
KV_FABS_RECORD(Stackup, "Stackup", STACKUP_FIELDS)
KV_FABS_RECORD(DrillFormat, "DrillFormat", DRILL_FORMAT_FIELDS)
KV_FABS_RECORD(Detection, "Detection", DETECTION_FIELDS)
KV_FABS_RECORD(Package, "Package", PACKAGE_FIELDS)
KV_FABS_RECORD(Outputs, "Outputs", OUTPUTS_FIELDS)
KV_FABS_RECORD(BomColumn, "Column", COLUMN_FIELDS<BomField>)
KV_FABS_RECORD(CplColumn, "Column", COLUMN_FIELDS<CplField>)
KV_FABS_RECORD(BomFormat, "BomFormat", BOM_FORMAT_FIELDS)
KV_FABS_RECORD(CplFormat, "CplFormat", CPL_FORMAT_FIELDS)
KV_FABS_RECORD(BottomRule, "BottomRule", BOTTOM_RULE_FIELDS)
KV_FABS_RECORD(RotationOffset, "RotationOffset", ROTATION_OFFSET_FIELDS)
KV_FABS_RECORD(Rotation, "Rotation", ROTATION_FIELDS)
KV_FABS_RECORD(Tier, "Tier", TIER_FIELDS)
KV_FABS_RECORD(Fee, "Fee", FEE_FIELDS)
KV_FABS_RECORD(AssemblyPromo, "AssemblyPromo", ASSEMBLY_PROMO_FIELDS)
KV_FABS_RECORD(Quantity, "Quantity", QUANTITY_FIELDS)
KV_FABS_RECORD(Combo, "Combo", COMBO_FIELDS)
KV_FABS_RECORD(UnpricedFee, "UnpricedFee", UNPRICED_FEE_FIELDS)
KV_FABS_RECORD(Service, "Service", SERVICE_FIELDS)
KV_FABS_RECORD(PartsCatalog, "PartsCatalog", PARTS_CATALOG_FIELDS)
KV_FABS_RECORD(Spacing, "Spacing", SPACING_FIELDS)
KV_FABS_RECORD(PanelRules, "PanelRules", PANEL_RULES_FIELDS)
KV_FABS_RECORD(Assembly, "Assembly", ASSEMBLY_FIELDS)
KV_FABS_RECORD(Charge, "Charge", CHARGE_FIELDS)
KV_FABS_RECORD(Adder, "Adder", ADDER_FIELDS)
KV_FABS_RECORD(Promo, "Promo", PROMO_FIELDS)
KV_FABS_RECORD(Unpriced, "Unpriced", UNPRICED_FIELDS)
KV_FABS_RECORD(PriceTier, "PriceTier", PRICE_TIER_FIELDS)
KV_FABS_RECORD(BoardPricing, "BoardPricing", BOARD_PRICING_FIELDS)
KV_FABS_RECORD(Pricing, "Pricing", PRICING_FIELDS)
KV_FABS_RECORD(Profile, "Profile", PROFILE_FIELDS)
#undef KV_FABS_RECORD

}  // namespace kv_fabs
