// Record tables of the part document. Keys in declaration order are the order
// of the writers, of the array form and of the unknown-field message. Lists,
// maps and flags left out read as empty or false and are written only when
// they hold something; optional members read null as absent, except the
// crystal's quantities, which are read from quantity texts only.
#include "kv-json/codec.hpp"
#include "kv-library/address.hpp"
#include "kv-library/checks.hpp"
#include "kv-library/part.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/quantity.hpp"
#include "kv-library/range.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

template <auto M, Unit U>
constexpr FieldInfo quantity(std::string_view key) {
  return kv_json::field<M, NonNull<UnitValueCodec<U>>, kv_json::detail::SkipRule::Absent>(
      key, kv_json::Presence::Optional);
}

// A value spec's `required` is written only when false.
bool is_true(const void* m) {
  return *static_cast<const bool*>(m);
}
constexpr kv_json::FieldOps REQUIRED_OPS{&kv_json::detail::codec_read<kv_json::Codec<bool>>,
                                         &kv_json::detail::codec_write<kv_json::Codec<bool>>,
                                         &is_true};
constexpr FieldInfo value_required_field() {
  FieldInfo f = dflt<&ValueSpec::required>("required");
  f.ops = &REQUIRED_OPS;
  return f;
}

using Pins = std::vector<std::string>;

// ---- range, pins ----

constexpr FieldInfo RANGE_FIELDS[] = {opt<&Range::min>("min"), opt<&Range::typ>("typ"),
                                      opt<&Range::max>("max")};
constexpr RecordInfo RANGE{"struct Range", RANGE_FIELDS};

constexpr FieldInfo PULL_FIELDS[] = {
    req<&Pull::direction>("direction"), opt<&Pull::ohms>("ohms"), opt<&Pull::current>("current"),
    dflt<&Pull::configurable>("configurable").skip_false(), opt<&Pull::note>("note")};
constexpr RecordInfo PULL{"struct Pull", PULL_FIELDS};

constexpr FieldInfo SUPPLY_POINT_FIELDS[] = {req<&SupplyPoint::pin>("pin"),
                                             req<&SupplyPoint::volts>("volts")};
constexpr RecordInfo SUPPLY_POINT{"struct SupplyPoint", SUPPLY_POINT_FIELDS};

constexpr FieldInfo LOGIC_LEVELS_FIELDS[] = {
    opt<&LogicLevels::at>("at"),   opt<&LogicLevels::vil>("vil"),  opt<&LogicLevels::vih>("vih"),
    opt<&LogicLevels::vol>("vol"), opt<&LogicLevels::voh>("voh"),  opt<&LogicLevels::iol>("iol"),
    opt<&LogicLevels::ioh>("ioh"), opt<&LogicLevels::note>("note")};
constexpr RecordInfo LOGIC_LEVELS{"struct LogicLevels", LOGIC_LEVELS_FIELDS};

constexpr FieldInfo PIN_FIELDS[] = {req<&Pin::number, PinNumberCodec>("number"),
                                    req<&Pin::name>("name"),
                                    req<&Pin::type>("type"),
                                    dflt<&Pin::aliases>("aliases").skip_empty(),
                                    dflt<&Pin::active_low>("activeLow").skip_false(),
                                    dflt<&Pin::functions>("functions").skip_empty(),
                                    opt<&Pin::group>("group"),
                                    opt<&Pin::description>("description"),
                                    opt<&Pin::pull>("pull"),
                                    dflt<&Pin::levels>("levels").skip_empty(),
                                    opt<&Pin::led_current>("ledCurrent")};
constexpr RecordInfo PIN{"struct Pin", PIN_FIELDS};

// ---- datasheet rules ----

constexpr FieldInfo CONNECT_FIELDS[] = {req<&rule::Connect::pins>("pins")};
constexpr RecordInfo CONNECT{"struct variant Rule::Connect", CONNECT_FIELDS};
constexpr FieldInfo TIE_FIELDS[] = {req<&rule::Tie::pins>("pins"), req<&rule::Tie::to>("to")};
constexpr RecordInfo TIE{"struct variant Rule::Tie", TIE_FIELDS};
constexpr FieldInfo CAPACITOR_FIELDS[] = {req<&rule::Capacitor::pins>("pins"),
                                          req<&rule::Capacitor::value>("value"),
                                          dflt<&rule::Capacitor::per>("per")};
constexpr RecordInfo CAPACITOR{"struct variant Rule::Capacitor", CAPACITOR_FIELDS};
constexpr FieldInfo CAPACITOR_BETWEEN_FIELDS[] = {
    req<&rule::CapacitorBetween::pins>("pins"), req<&rule::CapacitorBetween::value>("value"),
    opt<&rule::CapacitorBetween::min>("min"), opt<&rule::CapacitorBetween::max>("max")};
constexpr RecordInfo CAPACITOR_BETWEEN{"struct variant Rule::CapacitorBetween",
                                       CAPACITOR_BETWEEN_FIELDS};
constexpr FieldInfo SERIES_FIELDS[] = {req<&rule::Series::pins>("pins"),
                                       req<&rule::Series::value>("value")};
constexpr RecordInfo SERIES{"struct variant Rule::Series", SERIES_FIELDS};
constexpr FieldInfo RULE_PULL_FIELDS[] = {req<&rule::Pull::pins>("pins"),
                                          req<&rule::Pull::direction>("direction"),
                                          opt<&rule::Pull::value>("value")};
constexpr RecordInfo RULE_PULL{"struct variant Rule::Pull", RULE_PULL_FIELDS};
constexpr FieldInfo RULE_CRYSTAL_FIELDS[] = {req<&rule::Crystal::pins>("pins"),
                                             req<&rule::Crystal::frequency>("frequency"),
                                             opt<&rule::Crystal::built_in_load>("builtInLoad")};
constexpr RecordInfo RULE_CRYSTAL{"struct variant Rule::Crystal", RULE_CRYSTAL_FIELDS};
constexpr FieldInfo ATTACHED_FIELDS[] = {req<&rule::Attached::interface>("interface")};
constexpr RecordInfo ATTACHED{"struct variant Rule::Attached", ATTACHED_FIELDS};
constexpr FieldInfo DRIVEN_FIELDS[] = {req<&rule::Driven::pins>("pins")};
constexpr RecordInfo DRIVEN{"struct variant Rule::Driven", DRIVEN_FIELDS};
constexpr FieldInfo NOT_CONNECTED_FIELDS[] = {req<&rule::NotConnected::pins>("pins")};
constexpr RecordInfo NOT_CONNECTED{"struct variant Rule::NotConnected", NOT_CONNECTED_FIELDS};
constexpr FieldInfo STRAP_FIELDS[] = {req<&rule::Strap::pins>("pins"),
                                      req<&rule::Strap::level>("level")};
constexpr RecordInfo STRAP{"struct variant Rule::Strap", STRAP_FIELDS};
constexpr FieldInfo FILTERED_FIELDS[] = {req<&rule::Filtered::pins>("pins"),
                                         req<&rule::Filtered::from>("from")};
constexpr RecordInfo FILTERED{"struct variant Rule::Filtered", FILTERED_FIELDS};

constexpr FieldInfo CHECK_FIELDS[] = {
    req<&Check::id>("id"),
    req<&Check::rule>("rule"),
    req<&Check::severity>("severity"),
    req<&Check::message>("message"),
    opt<&Check::cite>("cite"),
    dflt<&Check::only_if_connected>("onlyIfConnected").skip_false()};
constexpr RecordInfo CHECK{"struct Check", CHECK_FIELDS};

constexpr FieldInfo LIMIT_FIELDS[] = {req<&Limit::pins>("pins"), opt<&Limit::min>("min"),
                                      opt<&Limit::max>("max"), opt<&Limit::note>("note")};
constexpr RecordInfo LIMIT{"struct Limit", LIMIT_FIELDS};

// ---- power, protection, crystal, thermal, value ----

constexpr FieldInfo FEEDBACK_FIELDS[] = {req<&Feedback::pin>("pin"),
                                         opt<&Feedback::reference>("reference"),
                                         dflt<&Feedback::referred_to>("referredTo").skip_default()};
constexpr RecordInfo FEEDBACK{"struct Feedback", FEEDBACK_FIELDS};

constexpr FieldInfo POWER_FIELDS[] = {req<&PowerSpec::pins>("pins"),
                                      req<&PowerSpec::kind>("kind"),
                                      req<&PowerSpec::voltage>("voltage"),
                                      opt<&PowerSpec::current>("current"),
                                      dflt<&PowerSpec::source>("source").skip_empty(),
                                      opt<&PowerSpec::regulator>("regulator"),
                                      opt<&PowerSpec::dropout>("dropout"),
                                      opt<&PowerSpec::topology>("topology"),
                                      opt<&PowerSpec::feedback>("feedback"),
                                      opt<&PowerSpec::efficiency>("efficiency"),
                                      opt<&PowerSpec::frequency>("frequency"),
                                      opt<&PowerSpec::supply>("supply"),
                                      opt<&PowerSpec::note>("note")};
constexpr RecordInfo POWER{"struct PowerSpec", POWER_FIELDS};

constexpr FieldInfo CLAMP_FIELDS[] = {req<&ClampPoint::volts>("volts"),
                                      req<&ClampPoint::amps>("amps"),
                                      req<&ClampPoint::pulse>("pulse")};
constexpr RecordInfo CLAMP{"struct ClampPoint", CLAMP_FIELDS};

constexpr FieldInfo PULSE_POWER_FIELDS[] = {req<&PulsePower::watts>("watts"),
                                            req<&PulsePower::pulse>("pulse")};
constexpr RecordInfo PULSE_POWER{"struct PulsePower", PULSE_POWER_FIELDS};

constexpr FieldInfo TVS_REVERSE_FIELDS[] = {req<&TvsReverse::standoff>("standoff"),
                                            opt<&TvsReverse::breakdown>("breakdown"),
                                            req<&TvsReverse::clamp>("clamp")};
constexpr RecordInfo TVS_REVERSE{"struct TvsReverse", TVS_REVERSE_FIELDS};

constexpr FieldInfo TVS_FIELDS[] = {req<&Tvs::pins>("pins"),
                                    req<&Tvs::to>("to"),
                                    dflt<&Tvs::bidirectional>("bidirectional").skip_false(),
                                    req<&Tvs::standoff>("standoff"),
                                    opt<&Tvs::breakdown>("breakdown"),
                                    req<&Tvs::clamp>("clamp"),
                                    opt<&Tvs::power>("power"),
                                    opt<&Tvs::reverse>("reverse"),
                                    opt<&Tvs::note>("note"),
                                    req<&Tvs::cite>("cite")};
constexpr RecordInfo TVS{"struct Tvs", TVS_FIELDS};

constexpr FieldInfo CRYSTAL_FIELDS[] = {
    req<&CrystalSpec::frequency, UnitValueCodec<Unit::hertz>>("frequency"),
    quantity<&CrystalSpec::load_capacitance, Unit::farad>("loadCapacitance"),
    quantity<&CrystalSpec::esr, Unit::ohm>("esr"),
    quantity<&CrystalSpec::shunt_capacitance, Unit::farad>("shuntCapacitance"),
    quantity<&CrystalSpec::drive_level, Unit::watt>("driveLevel"),
    opt<&CrystalSpec::tolerance_ppm>("tolerancePpm"),
    opt<&CrystalSpec::stability_ppm>("stabilityPpm"),
    dflt<&CrystalSpec::terminals>("terminals").skip_empty()};
constexpr RecordInfo CRYSTAL{"struct CrystalSpec", CRYSTAL_FIELDS};

constexpr FieldInfo RATINGS_FIELDS[] = {
    opt<&Ratings::current>("current"), opt<&Ratings::saturation>("saturation"),
    opt<&Ratings::trip>("trip"),       opt<&Ratings::voltage>("voltage"),
    opt<&Ratings::power>("power"),     opt<&Ratings::note>("note")};
constexpr RecordInfo RATINGS{"struct Ratings", RATINGS_FIELDS};

constexpr FieldInfo THERMAL_FIELDS[] = {dflt<&Thermal::packages>("packages").skip_empty(),
                                        opt<&Thermal::theta_ja>("thetaJA"),
                                        opt<&Thermal::theta_jc>("thetaJC"),
                                        opt<&Thermal::max_junction>("maxJunction"),
                                        opt<&Thermal::max_dissipation>("maxDissipation"),
                                        opt<&Thermal::note>("note")};
constexpr RecordInfo THERMAL{"struct Thermal", THERMAL_FIELDS};

constexpr FieldInfo VALUE_FIELDS[] = {
    req<&ValueSpec::label>("label"), opt<&ValueSpec::unit>("unit"),
    dflt<&ValueSpec::choices>("choices").skip_empty(), value_required_field()};
constexpr RecordInfo VALUE{"struct ValueSpec", VALUE_FIELDS};

// ---- interfaces, identity, bootloaders ----

constexpr FieldInfo RAW_ADDRESS_FIELDS[] = {
    dflt<&RawAddress::fixed, kv_json::ListOf<I2cAddressCodec>>("fixed").skip_empty(),
    dflt<&RawAddress::one_of, kv_json::ListOf<I2cAddressCodec>>("oneOf").skip_empty(),
    opt<&RawAddress::base, I2cAddressCodec>("base"),
    dflt<&RawAddress::bits>("bits").skip_empty(),
    opt<&RawAddress::pin>("pin"),
    dflt<&RawAddress::pins>("pins").skip_empty(),
    dflt<&RawAddress::map, kv_json::MapOf<I2cAddressCodec>>("map").skip_empty(),
    opt<&RawAddress::note>("note")};
constexpr RecordInfo RAW_ADDRESS{"struct RawAddress", RAW_ADDRESS_FIELDS};

constexpr FieldInfo IDENTITY_FIELDS[] = {
    dflt<&Identity::write, HexBytesCodec>("write").skip_empty(),
    req<&Identity::expect, HexBytesCodec>("expect"),
    dflt<&Identity::mask, HexBytesCodec>("mask").skip_empty(),
    dflt<&Identity::reset, HexBytesCodec>("reset").skip_empty(),
    opt<&Identity::reset_us>("resetUs"),
    req<&Identity::cite>("cite")};
constexpr RecordInfo IDENTITY{"struct Identity", IDENTITY_FIELDS};

constexpr FieldInfo PART_INTERFACE_FIELDS[] = {
    req<&PartInterface::id>("id"),
    req<&PartInterface::type>("type"),
    req<&PartInterface::role>("role"),
    opt<&PartInterface::peripheral>("peripheral"),
    req<&PartInterface::signals>("signals"),
    opt<&PartInterface::description>("description"),
    opt<&PartInterface::address, InterfaceAddressCodec>("address"),
    opt<&PartInterface::speed>("speed"),
    opt<&PartInterface::identity>("identity"),
    opt<&PartInterface::mode_of>("modeOf")};
constexpr RecordInfo PART_INTERFACE{"struct PartInterface", PART_INTERFACE_FIELDS};

constexpr FieldInfo BOOTLOADER_FIELDS[] = {
    req<&Bootloader::interface>("interface"), dflt<&Bootloader::pins>("pins").skip_empty(),
    opt<&Bootloader::protocol>("protocol"),   dflt<&Bootloader::straps>("straps").skip_empty(),
    opt<&Bootloader::entry>("entry"),         req<&Bootloader::cite>("cite")};
constexpr RecordInfo BOOTLOADER{"struct Bootloader", BOOTLOADER_FIELDS};

// ---- packages, symbol choice, sourcing, lifecycle, provenance ----

constexpr FieldInfo SIDE_LAYOUT_FIELDS[] = {
    dflt<&SideLayout::left>("left"), dflt<&SideLayout::right>("right"),
    dflt<&SideLayout::top>("top"), dflt<&SideLayout::bottom>("bottom")};
constexpr RecordInfo SIDE_LAYOUT{"struct SideLayout", SIDE_LAYOUT_FIELDS};

constexpr FieldInfo SYMBOL_SPEC_FIELDS[] = {opt<&SymbolSpec::standard>("standard"),
                                            dflt<&SymbolSpec::map>("map").skip_empty(),
                                            opt<&SymbolSpec::layout>("layout")};
constexpr RecordInfo SYMBOL_SPEC{"struct SymbolSpec", SYMBOL_SPEC_FIELDS};

constexpr FieldInfo PACKAGE_FIELDS[] = {
    req<&Package::name>("name"), dflt<&Package::aliases>("aliases").skip_empty(),
    req<&Package::footprint>("footprint"), opt<&Package::body>("body"),
    opt<&Package::symbol>("symbol")};
constexpr RecordInfo PACKAGE{"struct Package", PACKAGE_FIELDS};

constexpr FieldInfo LCSC_FIELDS[] = {req<&Lcsc::number>("number"),
                                     opt<&Lcsc::mpn>("mpn"),
                                     opt<&Lcsc::manufacturer>("manufacturer"),
                                     opt<&Lcsc::package>("package"),
                                     opt<&Lcsc::value>("value"),
                                     opt<&Lcsc::jlc>("jlc"),
                                     opt<&Lcsc::checked>("checked")};
constexpr RecordInfo LCSC{"struct Lcsc", LCSC_FIELDS};

constexpr FieldInfo SOURCING_FIELDS[] = {dflt<&Sourcing::lcsc>("lcsc").skip_empty(),
                                         dflt<&Sourcing::alternates>("alternates").skip_empty(),
                                         dflt<&Sourcing::equivalents>("equivalents").skip_empty(),
                                         opt<&Sourcing::extended>("extended")};
constexpr RecordInfo SOURCING{"struct Sourcing", SOURCING_FIELDS};

constexpr FieldInfo LIFECYCLE_FIELDS[] = {
    req<&Lifecycle::status>("status"), opt<&Lifecycle::since>("since"),
    opt<&Lifecycle::cite>("cite"), opt<&Lifecycle::note>("note")};
constexpr RecordInfo LIFECYCLE{"struct Lifecycle", LIFECYCLE_FIELDS};

constexpr FieldInfo CITATION_FIELDS[] = {
    req<&Citation::title>("title"),   opt<&Citation::revision>("revision"),
    opt<&Citation::url>("url"),       opt<&Citation::sections>("sections"),
    opt<&Citation::covers>("covers"), opt<&Citation::file>("file"),
    opt<&Citation::sha256>("sha256"), dflt<&Citation::pages>("pages").skip_empty()};
constexpr RecordInfo CITATION{"struct Citation", CITATION_FIELDS};

constexpr FieldInfo PROVENANCE_FIELDS[] = {
    dflt<&Provenance::sources>("sources"),
    dflt<&Provenance::cross_checks>("crossChecks").skip_empty(),
    dflt<&Provenance::notes>("notes").skip_empty(), opt<&Provenance::checked>("checked")};
constexpr RecordInfo PROVENANCE{"struct Provenance", PROVENANCE_FIELDS};

// ---- the part ----

constexpr FieldInfo PART_FIELDS[] = {req<&Part::id>("id"),
                                     req<&Part::name>("name"),
                                     req<&Part::description>("description"),
                                     req<&Part::category>("category"),
                                     dflt<&Part::keywords>("keywords").skip_empty(),
                                     opt<&Part::manufacturer>("manufacturer"),
                                     dflt<&Part::mpns>("mpns").skip_empty(),
                                     req<&Part::reference>("reference"),
                                     opt<&Part::value>("value"),
                                     dflt<&Part::pins>("pins").skip_empty(),
                                     opt<&Part::pins_from_footprint>("pinsFromFootprint"),
                                     dflt<&Part::interfaces>("interfaces").skip_empty(),
                                     dflt<&Part::bootloaders>("bootloaders").skip_empty(),
                                     dflt<&Part::power>("power").skip_empty(),
                                     dflt<&Part::absolute_maximum>("absoluteMaximum").skip_empty(),
                                     dflt<&Part::checks>("checks").skip_empty(),
                                     opt<&Part::crystal>("crystal"),
                                     req<&Part::packages>("packages"),
                                     opt<&Part::default_package>("defaultPackage"),
                                     dflt<&Part::thermal>("thermal").skip_empty(),
                                     opt<&Part::temperature>("temperature"),
                                     opt<&Part::ratings>("ratings"),
                                     dflt<&Part::tvs>("tvs").skip_empty(),
                                     dflt<&Part::symbol>("symbol"),
                                     dflt<&Part::sourcing>("sourcing"),
                                     opt<&Part::lifecycle>("lifecycle"),
                                     opt<&Part::datasheet>("datasheet"),
                                     req<&Part::provenance>("provenance"),
                                     req<&Part::verification>("verification")};
static_assert(std::size(PART_FIELDS) == 29);
constexpr RecordInfo PART{"struct Part", PART_FIELDS};

constexpr FieldInfo RESOLVED_FIELDS[] = {
    req<&Resolved::name>("name"), req<&Resolved::footprint>("footprint"),
    req<&Resolved::pins>("pins"), req<&Resolved::symbol>("symbol")};
constexpr RecordInfo RESOLVED{"struct Resolved", RESOLVED_FIELDS};

}  // namespace

const RecordInfo& json_record(Tag<Range>) {
  return RANGE;
}
const RecordInfo& json_record(Tag<Pull>) {
  return PULL;
}
const RecordInfo& json_record(Tag<SupplyPoint>) {
  return SUPPLY_POINT;
}
const RecordInfo& json_record(Tag<LogicLevels>) {
  return LOGIC_LEVELS;
}
const RecordInfo& json_record(Tag<Pin>) {
  return PIN;
}
namespace rule {
const RecordInfo& json_record(Tag<Connect>) {
  return CONNECT;
}
const RecordInfo& json_record(Tag<Tie>) {
  return TIE;
}
const RecordInfo& json_record(Tag<Capacitor>) {
  return CAPACITOR;
}
const RecordInfo& json_record(Tag<CapacitorBetween>) {
  return CAPACITOR_BETWEEN;
}
const RecordInfo& json_record(Tag<Series>) {
  return SERIES;
}
const RecordInfo& json_record(Tag<Pull>) {
  return RULE_PULL;
}
const RecordInfo& json_record(Tag<Crystal>) {
  return RULE_CRYSTAL;
}
const RecordInfo& json_record(Tag<Attached>) {
  return ATTACHED;
}
const RecordInfo& json_record(Tag<Driven>) {
  return DRIVEN;
}
const RecordInfo& json_record(Tag<NotConnected>) {
  return NOT_CONNECTED;
}
const RecordInfo& json_record(Tag<Strap>) {
  return STRAP;
}
const RecordInfo& json_record(Tag<Filtered>) {
  return FILTERED;
}
}  // namespace rule

const RecordInfo& json_record(Tag<Check>) {
  return CHECK;
}
const RecordInfo& json_record(Tag<Limit>) {
  return LIMIT;
}
const RecordInfo& json_record(Tag<Feedback>) {
  return FEEDBACK;
}
const RecordInfo& json_record(Tag<PowerSpec>) {
  return POWER;
}
const RecordInfo& json_record(Tag<ClampPoint>) {
  return CLAMP;
}
const RecordInfo& json_record(Tag<PulsePower>) {
  return PULSE_POWER;
}
const RecordInfo& json_record(Tag<TvsReverse>) {
  return TVS_REVERSE;
}
const RecordInfo& json_record(Tag<Tvs>) {
  return TVS;
}
const RecordInfo& json_record(Tag<CrystalSpec>) {
  return CRYSTAL;
}
const RecordInfo& json_record(Tag<Ratings>) {
  return RATINGS;
}
const RecordInfo& json_record(Tag<Thermal>) {
  return THERMAL;
}
const RecordInfo& json_record(Tag<ValueSpec>) {
  return VALUE;
}
const RecordInfo& json_record(Tag<RawAddress>) {
  return RAW_ADDRESS;
}
const RecordInfo& json_record(Tag<Identity>) {
  return IDENTITY;
}
const RecordInfo& json_record(Tag<PartInterface>) {
  return PART_INTERFACE;
}
const RecordInfo& json_record(Tag<Bootloader>) {
  return BOOTLOADER;
}
const RecordInfo& json_record(Tag<SideLayout>) {
  return SIDE_LAYOUT;
}
const RecordInfo& json_record(Tag<SymbolSpec>) {
  return SYMBOL_SPEC;
}
const RecordInfo& json_record(Tag<Package>) {
  return PACKAGE;
}
const RecordInfo& json_record(Tag<Lcsc>) {
  return LCSC;
}
const RecordInfo& json_record(Tag<Sourcing>) {
  return SOURCING;
}
const RecordInfo& json_record(Tag<Lifecycle>) {
  return LIFECYCLE;
}
const RecordInfo& json_record(Tag<Citation>) {
  return CITATION;
}
const RecordInfo& json_record(Tag<Provenance>) {
  return PROVENANCE;
}
const RecordInfo& json_record(Tag<Part>) {
  return PART;
}
const RecordInfo& json_record(Tag<Resolved>) {
  return RESOLVED;
}

}  // namespace kv_library
