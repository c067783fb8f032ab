// A library part: one JSON document describing one component (identity, pin
// table, packages with footprints and symbols, electrical data, datasheet
// rules, buses, sourcing, provenance), read strictly on every route and
// written in its keys' own order without what is absent, empty or default:
//   auto part = kv_library::parse_part_json(text);                // from text
//   auto read = kv_library::Part::read_with_path(value);          // path of a refusal
//   std::string out; part->write_json(out);                       // compact text
//   kv_json::Value v = part->to_value();                          // the same members
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/address.hpp"
#include "kv-library/checks.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/range.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {

// ---- power, protection, crystal, thermal and value data ----

struct Feedback {
  std::string pin;
  std::optional<Range> reference;  // volts
  ReferredTo referred_to = ReferredTo::ground;
  friend bool operator==(const Feedback&, const Feedback&) = default;
};

struct PowerSpec {
  std::vector<std::string> pins;
  PowerKind kind = PowerKind::input;
  Range voltage;
  std::optional<Range> current;
  std::vector<std::string> source;
  std::optional<Regulation> regulator;
  std::optional<double> dropout;
  std::optional<ConverterTopology> topology;
  std::optional<Feedback> feedback;
  std::optional<double> efficiency;
  std::optional<double> frequency;
  std::optional<double> supply;
  std::optional<std::string> note;
  friend bool operator==(const PowerSpec&, const PowerSpec&) = default;
};

struct ClampPoint {
  double volts = 0.0;
  double amps = 0.0;
  Pulse pulse = Pulse::us_8_20;
  friend bool operator==(const ClampPoint&, const ClampPoint&) = default;
};

struct PulsePower {
  double watts = 0.0;
  Pulse pulse = Pulse::us_8_20;
  friend bool operator==(const PulsePower&, const PulsePower&) = default;
};

struct TvsReverse {
  double standoff = 0.0;
  std::optional<Range> breakdown;
  std::vector<ClampPoint> clamp;
  friend bool operator==(const TvsReverse&, const TvsReverse&) = default;
};

struct Tvs {
  std::vector<std::string> pins;
  std::string to;
  bool bidirectional = false;
  double standoff = 0.0;
  std::optional<Range> breakdown;
  std::vector<ClampPoint> clamp;
  std::optional<PulsePower> power;
  std::optional<TvsReverse> reverse;
  std::optional<std::string> note;
  std::string cite;

  // The clamp point of that waveform with the most amps (the last of equal
  // ones), or none.
  std::optional<ClampPoint> peak_clamp(Pulse pulse) const;

  friend bool operator==(const Tvs&, const Tvs&) = default;
};

// Quantities in their field's unit, read from quantity texts only.
struct CrystalSpec {
  double frequency = 0.0;  // hertz
  std::optional<double> load_capacitance;
  std::optional<double> esr;
  std::optional<double> shunt_capacitance;
  std::optional<double> drive_level;  // watts
  std::optional<double> tolerance_ppm;
  std::optional<double> stability_ppm;
  std::vector<std::string> terminals;
  friend bool operator==(const CrystalSpec&, const CrystalSpec&) = default;
};

struct Ratings {
  std::optional<double> current;
  std::optional<double> saturation;
  std::optional<double> trip;
  std::optional<double> voltage;
  std::optional<double> power;
  std::optional<std::string> note;
  friend bool operator==(const Ratings&, const Ratings&) = default;
};

struct Thermal {
  std::vector<std::string> packages;  // empty: every package
  std::optional<double> theta_ja;
  std::optional<double> theta_jc;
  std::optional<double> max_junction;
  std::optional<double> max_dissipation;
  std::optional<std::string> note;
  friend bool operator==(const Thermal&, const Thermal&) = default;
};

// The power the package may dissipate at that ambient temperature (°C): the
// lower of the junction limit and the linear derating of maxDissipation above
// 25 °C; nothing when the entry allows no figure. A free function: the entry's
// own member of that name holds the datasheet figure.
std::optional<double> max_dissipation(const Thermal& thermal, double ambient);

struct ValueSpec {
  std::string label;
  std::optional<Unit> unit;
  std::vector<std::string> choices;
  bool required = true;
  friend bool operator==(const ValueSpec&, const ValueSpec&) = default;
};

// ---- interfaces, identity and bootloaders ----

struct Identity {
  std::vector<std::uint8_t> write;
  std::vector<std::uint8_t> expect;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> reset;
  std::optional<std::uint32_t> reset_us;
  std::string cite;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct PartInterface {
  std::string id;
  std::string type;
  std::string role;
  std::optional<std::string> peripheral;
  std::map<std::string, std::string> signals;
  std::optional<std::string> description;
  std::optional<InterfaceAddress> address;
  std::optional<Range> speed;
  std::optional<Identity> identity;
  std::optional<std::string> mode_of;

  // The pins that carry the signal, in table order: by the peripheral's
  // function when the interface names one, else by the pin reference the
  // signal maps to. None for a signal the interface doesn't list.
  PinRefs signal_pins(std::string_view signal, const std::vector<Pin>& pins) const;

  friend bool operator==(const PartInterface&, const PartInterface&) = default;
};

struct Bootloader {
  std::string interface;
  std::map<std::string, std::string> pins;
  std::optional<std::string> protocol;
  std::map<std::string, StrapLevel> straps;
  std::optional<std::string> entry;
  std::string cite;
  friend bool operator==(const Bootloader&, const Bootloader&) = default;
};

// ---- packages, symbol choice, sourcing, lifecycle, provenance ----

struct SideLayout {
  std::vector<std::string> left;
  std::vector<std::string> right;
  std::vector<std::string> top;
  std::vector<std::string> bottom;
  friend bool operator==(const SideLayout&, const SideLayout&) = default;
};

struct SymbolSpec {
  std::optional<StandardSymbol> standard;
  std::map<std::string, std::string> map;  // a role of the symbol to a pin reference
  std::optional<SideLayout> layout;
  friend bool operator==(const SymbolSpec&, const SymbolSpec&) = default;
};

struct Package {
  std::string name;
  std::vector<std::string> aliases;
  FootprintGenerator footprint;
  std::optional<Body> body;
  std::optional<SymbolSpec> symbol;

  // The name or an alias equals the text, ASCII case aside.
  bool answers_to(std::string_view text) const noexcept;

  friend bool operator==(const Package&, const Package&) = default;
};

struct Package;

// What a design asks of an LCSC entry: a value (its number when the part's
// unit reads it) in a package (none: any).
struct LcscRequest {
  std::optional<Unit> unit;
  std::string_view text;
  std::optional<double> number;
  const Package* package = nullptr;
};

struct Lcsc {
  std::string number;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::optional<std::string> package;
  std::optional<std::string> value;
  std::optional<JlcClass> jlc;
  std::optional<std::string> checked;

  // The entry sells that value (the same number within 1e-9 relative, or the
  // same search key without a unit) in that package.
  bool offers(const LcscRequest& request) const;

  friend bool operator==(const Lcsc&, const Lcsc&) = default;
};

struct Sourcing {
  std::vector<Lcsc> lcsc;
  std::vector<std::string> alternates;
  std::vector<std::string> equivalents;
  std::optional<std::string> extended;
  friend bool operator==(const Sourcing&, const Sourcing&) = default;
};

struct Lifecycle {
  LifecycleStatus status = LifecycleStatus::active;
  std::optional<std::string> since;
  std::optional<std::string> cite;
  std::optional<std::string> note;
  friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
};

struct Citation {
  std::string title;
  std::optional<std::string> revision;
  std::optional<std::string> url;
  std::optional<std::string> sections;
  std::optional<std::string> covers;
  std::optional<std::string> file;
  std::optional<std::string> sha256;
  std::vector<std::uint32_t> pages;
  friend bool operator==(const Citation&, const Citation&) = default;
};

struct Provenance {
  std::vector<Citation> sources;
  std::vector<std::string> cross_checks;
  std::vector<std::string> notes;
  std::optional<std::string> checked;
  friend bool operator==(const Provenance&, const Provenance&) = default;
};

// ---- the part ----

struct Part {
  std::string id;
  std::string name;
  std::string description;
  Category category = Category::other;
  std::vector<std::string> keywords;
  std::optional<std::string> manufacturer;
  std::vector<std::string> mpns;
  std::string reference;
  std::optional<ValueSpec> value;
  std::vector<Pin> pins;
  std::optional<ElectricalType> pins_from_footprint;
  std::vector<PartInterface> interfaces;
  std::vector<Bootloader> bootloaders;
  std::vector<PowerSpec> power;
  std::vector<Limit> absolute_maximum;
  std::vector<Check> checks;
  std::optional<CrystalSpec> crystal;
  std::vector<Package> packages;
  std::optional<std::string> default_package;
  std::vector<Thermal> thermal;
  std::optional<Range> temperature;  // °C
  std::optional<Ratings> ratings;
  std::vector<Tvs> tvs;
  SymbolSpec symbol;
  Sourcing sourcing;
  std::optional<Lifecycle> lifecycle;
  std::optional<std::string> datasheet;
  Provenance provenance;
  Verification verification = Verification::unverified;

  // Reads a parsed part document, naming the place of a refused value.
  static kv_json::PathReadResult<Part> read_with_path(const kv_json::Value& value);
  kv_json::Value to_value() const;
  void write_json(std::string& out) const;

  // The package a name chooses (its name or an alias, ASCII case aside), else
  // the default package, else the only one; or the sentence against it.
  std::expected<const Package*, std::string> package(std::optional<std::string_view> name) const;
  std::string no_such_package(std::string_view name) const;

  // The interface of that id (exactly, case counts), or none.
  const PartInterface* interface(std::string_view id) const;
  // The thermal entry of the package that name chooses (the first entry for
  // every package or naming it), or none; the default package is not used.
  const Thermal* thermal_for(std::string_view package) const;
  // The LCSC entries that sell that value in that package (none: any), basic
  // first, then preferred, extended and unclassed, else in listed order.
  // Empty on a part without `value`.
  std::vector<const Lcsc*> lcsc_offers(std::string_view value,
                                       std::optional<std::string_view> package) const;

  friend bool operator==(const Part&, const Part&) = default;
};

// A part read from JSON text; only white space may follow it.
kv_json::ReadResult<Part> parse_part_json(std::string_view text);

// One package of a part as built at load.
struct Resolved {
  std::string name;
  Footprint footprint;
  std::vector<Pin> pins;
  Symbol symbol;

  kv_json::Value to_value() const;

  friend bool operator==(const Resolved&, const Resolved&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<Feedback>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PowerSpec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ClampPoint>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PulsePower>);
const kv_json::RecordInfo& json_record(kv_json::Tag<TvsReverse>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Tvs>);
const kv_json::RecordInfo& json_record(kv_json::Tag<CrystalSpec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Ratings>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Thermal>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ValueSpec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Identity>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PartInterface>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Bootloader>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SideLayout>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SymbolSpec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Package>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Lcsc>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Sourcing>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Lifecycle>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Citation>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Provenance>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Part>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Resolved>);

}  // namespace kv_library

// Read from a parsed value (a library file, a draft), a bad number inside a point
// or triple is reported at the point, not at its index.
template <>
inline constexpr bool kv_json::unindexed_points<kv_library::Part> = true;
