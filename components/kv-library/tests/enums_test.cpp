// Every library enumeration on every route: each accepted name reads and is
// written under its one written name; the refusals list the names in order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kv-json/tagged.hpp"
#include "kv-library/enums.hpp"
#include "route_harness.hpp"

namespace kv_library {
namespace {

using testing::RouteCase;

// The names as the library documents them, in list order: values separated by
// blanks, the names of one value by "/", its written name marked "*".
struct Expected {
  std::string_view name;
  std::string_view values;
};
constexpr Expected EXPECTED[] = {
    {"Align", "left center right"},
    {"BarrelJackModel", "PJ-002A"},
    {"BodyFamily",
     "chip melf molded-body gull-wing no-lead dpak crystal-smd crystal-hc49 electrolytic "
     "power-inductor tactile-switch pin-header pin-socket shrouded screw-terminal usb-c "
     "usb-micro-b usb-a barrel-jack modular-jack rotary-encoder card-socket coaxial d-sub none"},
    {"BodyOutline", "rect d-shape"},
    {"BootLevel", "high low"},
    {"Category",
     "mcu memory interface power protection connector passive discrete led crystal switch sensor "
     "analog logic mechanical module other"},
    {"ChipKind", "resistor capacitor inductor ferrite-bead led diode fuse"},
    {"ConverterTopology", "buck boost buckBoost inverting"},
    {"Corner", "topLeft topRight bottomLeft bottomRight"},
    {"Density", "A/most* B/nominal* C/least*"},
    {"Direction", "in out bidirectional openDrain passive powerIn powerOut"},
    {"ElectricalType",
     "input output bidirectional tri-state passive power-in power-out open-collector "
     "open-emitter no-connect unspecified"},
    {"EncoderModel", "EC11E EC11E-switch"},
    {"GeneratorName",
     "chip sod melf molded-body sot sot223 sot89 dpak small-outline qfp no-lead bga crystal-smd "
     "crystal-hc49-smd power-inductor electrolytic tactile-switch pin-header jst screw-terminal "
     "usb-c usb-micro-b usb-a barrel-jack rj45 rotary-encoder micro-sd sma d-sub mounting-hole "
     "test-point fiducial tag-connect solder-jumper land-pattern explicit"},
    {"HeaderStyle", "vertical horizontal smd"},
    {"HoleStyle", "npth plated platedVias"},
    {"ItemOrigin", "curated user"},
    {"JlcClass", "basic preferred extended"},
    {"JstSeries", "PH XH SH GH"},
    {"Layer",
     "F.Cu B.Cu *.Cu F.Mask B.Mask *.Mask F.Paste B.Paste F.SilkS/F.Silkscreen* "
     "B.SilkS/B.Silkscreen* F.Fab B.Fab F.Courtyard*/F.CrtYd B.Courtyard*/B.CrtYd "
     "F.Adhes/F.Adhesive* Edge.Cuts Dwgs.User/User.Drawings*"},
    {"LifecycleStatus", "active nrnd eol"},
    {"MelfPackage", "LL-34/MiniMELF*/SOD-80 LL-41/MELF*/SOD-87"},
    {"MicroSdModel", "DM3AT-SF-PEJM5"},
    {"Mount", "smd throughHole unspecified"},
    {"PadProperty", "heatsink fiducialGlobal fiducialLocal testPoint mechanical castellated"},
    {"PadShape", "circle rect roundrect oval chamferedRect trapezoid custom"},
    {"PadType", "smd tht npth connector"},
    {"ParameterKind", "choice flag value"},
    {"PatternPadKind", "smd tht npth"},
    {"Pin1Mark", "left top bar none"},
    {"PowerKind", "input output"},
    {"PullDirection", "up down"},
    {"Pulse", "8/20 10/1000"},
    {"ReferredTo", "ground output"},
    {"Regulation", "linear switching"},
    {"Rj45Model", "HR911105A"},
    {"Severity", "error warning info"},
    {"Side", "left right top bottom"},
    {"SmaModel", "BWSMA-KWE-Z001"},
    {"SotPackage",
     "SOT-23*/SOT-23-3/TO-236 SOT-23-5*/SOT-25 SOT-23-6*/SOT-26 SC-70-5*/SOT-353 "
     "SC-70-6*/SOT-363"},
    {"StandardSymbol",
     "resistor potentiometer capacitor capacitor-polarized inductor ferrite-bead diode led zener "
     "schottky tvs tvs-bidirectional crystal crystal-gnd24 fuse push-button connector npn pnp "
     "nmos pmos opamp regulator test-point mounting-hole fiducial solder-jumper relay "
     "optocoupler switch-spdt"},
    {"Topology", "pointToPoint bus"},
    {"Unit", "ohm farad henry hertz volt ampere watt"},
    {"UsbAModel", "DS1095-WNR0"},
    {"UsbCModel", "HRO-TYPE-C-31-M-12"},
    {"UsbMicroBModel", "XKB-U254-051T-4BH83-F1S"},
    {"Verification", "verified kicad catalog user unverified"},
    {"ZoneConnection", "solid thermal none"},
    {"TieTo", "ground supply"},
    {"StrapLevel", "high low"},
    {"Per", "pin net"},
    {"Fill", "none outline background"},
    {"FootprintGraphicKind", "line arc circle rect polygon text"},
    {"SymbolGraphicKind", "polyline rect circle arc text"},
    {"RuleKind",
     "connect tie capacitor capacitorBetween series pull crystal attached driven notConnected "
     "strap filtered"},
    {"RequirementKind", "pullUp termination differentialPair"},
};

struct Name {
  std::string name;
  std::size_t variant;
  std::string written;
};

// The accepted names of one enumeration in list order.
std::vector<Name> names_of(std::string_view values) {
  std::vector<Name> out;
  std::istringstream groups{std::string(values)};
  std::string group;
  for (std::size_t variant = 0; groups >> group; ++variant) {
    std::vector<std::string> names;
    std::string written;
    std::istringstream parts(group);
    // "8/20" is one name: only a group with a starred name holds several.
    const bool several = group.find('*') != std::string::npos;
    for (std::string n; std::getline(parts, n, several ? '/' : '\n');) {
      if (n.ends_with('*')) {
        n.pop_back();
        written = n;
      }
      names.push_back(n);
    }
    if (written.empty()) written = names.front();
    for (const std::string& n : names) out.push_back({n, variant, written});
  }
  return out;
}

// Reads {"e": <enumeration value>} and writes it back, so that paths show.
testing::FormReader holder_reader(const kv_json::EnumInfo& info) {
  return
      [&info](kv_json::Source& src, const kv_json::Link& link) -> kv_json::ReadResult<std::string> {
        if (auto ok = src.begin_object(); !ok) return std::unexpected(ok.error());
        auto key = src.next_key();
        if (!key || !*key) return std::unexpected(src.error("test holder needs one key"));
        const std::string k(**key);
        if (auto ok = src.enter_value(); !ok) return std::unexpected(ok.error());
        auto v = kv_json::read_enum(info, src, link.entry(k));
        if (!v) return std::unexpected(v.error());
        auto more = src.next_key();
        if (!more) return std::unexpected(more.error());
        if (auto ok = src.end_object(); !ok) return std::unexpected(ok.error());
        std::string out;
        kv_json::CompactWriter w(out);
        w.begin_object();
        w.key(k);
        kv_json::write_enum(info, *v, w);
        w.end_object();
        return out;
      };
}

std::string expected_list(const std::vector<Name>& names) {
  std::vector<std::string_view> views;
  for (const Name& n : names) views.push_back(n.name);
  return kv_json::expected_list(views);
}

TEST(LibraryEnums, EveryEnumerationHasItsNamesInOrder) {
  const auto all = library_enums();
  ASSERT_EQ(all.size(), std::size(EXPECTED));
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(EXPECTED[i].name);
    EXPECT_EQ(all[i].name, EXPECTED[i].name);
    std::vector<std::string> list;
    for (const std::string_view n : all[i].info->name_list()) list.emplace_back(n);
    std::vector<std::string> want;
    std::size_t variants = 0;
    for (const Name& n : names_of(EXPECTED[i].values)) {
      want.push_back(n.name);
      variants = n.variant + 1;
      // The written name of the variant, where the variant number is the ordinal.
      EXPECT_EQ(all[i].info->written[n.variant], n.written);
    }
    EXPECT_EQ(list, want);
    EXPECT_EQ(all[i].info->variant_count(), variants);
  }
}

TEST(LibraryEnums, EveryNameReadsOnEveryRouteAndWritesItsWrittenName) {
  for (std::size_t i = 0; i < std::size(EXPECTED); ++i) {
    const kv_json::EnumInfo& info = *library_enums()[i].info;
    const std::vector<Name> names = names_of(EXPECTED[i].values);
    const testing::FormReader read = holder_reader(info);
    const std::string list = expected_list(names);
    for (const Name& n : names) {
      const std::string ok = R"(ok {"e":")" + n.written + "\"}";
      const std::string word = R"({"e":")" + n.name + "\"}";
      const std::string object = R"({"e":{")" + n.name + R"(":null}})";
      testing::check_routes(read, {word, ok});
      testing::check_routes(read, {object, ok});
    }
    // A name outside the list, refused with the whole list on every route; the
    // text route places it at the word's closing quote.
    const std::string unknown = "e | unknown variant `?`, expected " + list;
    testing::check_routes(read, {R"({"e":"?"})", unknown, unknown + " at line 1 column 8"});
  }
}

TEST(LibraryEnums, OneTwoAndManyNamesAreListedApart) {
  const auto message = [](const kv_json::EnumInfo& info, std::string_view word) {
    return kv_json::unknown_variant(word, info.name_list());
  };
  EXPECT_EQ(message(json_enum(kv_json::Tag<UsbCModel>{}), "HRO-TYPE-C-31-M-12 "),
            "unknown variant `HRO-TYPE-C-31-M-12 `, expected `HRO-TYPE-C-31-M-12`");
  EXPECT_EQ(message(json_enum(kv_json::Tag<BootLevel>{}), "medium"),
            "unknown variant `medium`, expected `high` or `low`");
  EXPECT_EQ(message(json_enum(kv_json::Tag<Density>{}), "D"),
            "unknown variant `D`, expected one of `A`, `most`, `B`, `nominal`, `C`, `least`");
  EXPECT_EQ(message(json_enum(kv_json::Tag<Mount>{}), ""),
            "unknown variant ``, expected one of `smd`, `throughHole`, `unspecified`");
}

// The forms of one enumeration value, on each route.
const RouteCase FORM_CASES[] = {
    {R"({"e":{"smd":1}})", "e.smd | invalid type: integer `1`, expected unit",
     "e.smd | invalid type: integer `1`, expected unit at line 1 column 13"},
    // A held unit may have become an empty object on its way through a buffer.
    {R"({"e":{"smd":{}}})", "e.smd | invalid type: map, expected unit",
     "e.smd | invalid type: map, expected unit at line 1 column 12", R"(ok {"e":"smd"})"},
    {R"({"e":{}})", "e | invalid value: map, expected map with a single key",
     "e | expected value at line 1 column 7"},
    {R"({"e":{"smd":null,"tht":null}})", "e | invalid value: map, expected map with a single key",
     "e | expected value at line 1 column 16"},
    {R"({"e":{"Smd":null}})",
     "e | unknown variant `Smd`, expected one of `smd`, `tht`, `npth`, `connector`",
     "e | unknown variant `Smd`, expected one of `smd`, `tht`, `npth`, `connector` at line 1 "
     "column 11"},
    {R"({"e":null})", "e | invalid type: null, expected string or map",
     "e | expected value at line 1 column 6"},
    {R"({"e":true})", "e | invalid type: boolean `true`, expected string or map",
     "e | expected value at line 1 column 6"},
    {R"({"e":3})", "e | invalid type: integer `3`, expected string or map",
     "e | expected value at line 1 column 6"},
    {R"({"e":["smd"]})", "e | invalid type: sequence, expected string or map",
     "e | expected value at line 1 column 6"},
    {R"({"e": { "\u0073md" : null } })", R"(ok {"e":"smd"})"},
};

TEST(LibraryEnums, FormsAndTheirRefusals) {
  const testing::FormReader read = holder_reader(json_enum(kv_json::Tag<PadType>{}));
  for (const RouteCase& c : FORM_CASES) testing::check_routes(read, c);
}

TEST(LibraryEnums, TextRouteSyntaxOfTheObjectForm) {
  const testing::FormReader read = holder_reader(json_enum(kv_json::Tag<LifecycleStatus>{}));
  const auto text = [&](std::string_view json) {
    return testing::run_route(testing::RouteKind::text, json, read);
  };
  // The word is matched before the colon is looked for.
  EXPECT_EQ(text(R"({"e":{"x" 1}})"),
            "e | unknown variant `x`, expected one of `active`, `nrnd`, `eol` at line 1 column 9");
  EXPECT_EQ(text(R"({"e":{"eol" null}})"), "e | expected `:` at line 1 column 13");
  EXPECT_EQ(text(R"({"e":{"eol": nul}})"), "e.eol | expected ident at line 1 column 17");
  EXPECT_EQ(text(R"({"e":{5: null}})"), "e | key must be a string at line 1 column 7");
}

// A tag, and the generator's name opening the array form, take a string only,
// while the same name under "generator" takes the object form too.
TEST(LibraryEnums, TagsTakeAStringOnly) {
  const kv_json::EnumInfo& generators = json_enum(kv_json::Tag<GeneratorName>{});
  const testing::FormReader tag =
      [&](kv_json::Source& src, const kv_json::Link& link) -> kv_json::ReadResult<std::string> {
    auto v = kv_json::read_variant_identifier(generators, src, link);
    if (!v) return std::unexpected(v.error());
    return std::string(generators.written[*v]);
  };
  for (const testing::RouteKind route : {testing::RouteKind::value, testing::RouteKind::text}) {
    EXPECT_EQ(testing::run_route(route, R"("sot")", tag), "ok sot");
    const std::string refused = testing::run_route(route, R"({"sot": null})", tag);
    EXPECT_TRUE(refused.starts_with(". | invalid type: map, expected variant identifier"))
        << refused;
  }
  EXPECT_EQ(testing::run_route(testing::RouteKind::value, R"({"e":{"sot":null}})",
                               holder_reader(generators)),
            R"(ok {"e":"sot"})");
}

// A two-kind stand-in for a tagged family: the tagging is the family's own.
struct EnumsConnect {};
constexpr kv_json::RecordInfo CONNECT{"struct variant Rule::Connect", {}};
constexpr const kv_json::RecordInfo& json_record(kv_json::Tag<EnumsConnect>) {
  return CONNECT;
}
struct Tie {
  TieTo to = TieTo::ground;
};
constexpr kv_json::FieldInfo TIE_FIELDS[] = {kv_json::req<&Tie::to>("to")};
constexpr kv_json::RecordInfo TIE{"struct variant Rule::Tie", TIE_FIELDS};
constexpr const kv_json::RecordInfo& json_record(kv_json::Tag<Tie>) {
  return TIE;
}
using TwoRules = std::variant<EnumsConnect, Tie>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<TwoRules>) {
  return rule_tagging();
}

TEST(LibraryEnums, TaggedFamiliesNameThemselves) {
  const RouteCase cases[] = {
      {R"({"to":"supply","kind":"tie"})", R"(ok {"kind":"tie","to":"supply"})"},
      {"3", ". | invalid type: integer `3`, expected internally tagged enum Rule",
       ". | invalid type: integer `3`, expected internally tagged enum Rule at line 1 column 1"},
      {R"({"kind":"Tie"})",
       "kind | unknown variant `Tie`, expected one of `connect`, `tie`, `capacitor`, "
       "`capacitorBetween`, `series`, `pull`, `crystal`, `attached`, `driven`, `notConnected`, "
       "`strap`, `filtered`",
       "kind | unknown variant `Tie`, expected one of `connect`, `tie`, `capacitor`, "
       "`capacitorBetween`, `series`, `pull`, `crystal`, `attached`, `driven`, `notConnected`, "
       "`strap`, `filtered` at line 1 column 13"},
  };
  testing::check_routes<TwoRules>(cases);
  EXPECT_EQ(footprint_graphic_tagging().expecting, "internally tagged enum Graphic");
  EXPECT_EQ(symbol_graphic_tagging().words->written[0], "polyline");
  EXPECT_EQ(kv_json::unknown_variant("pullup", requirement_tagging().words->name_list()),
            "unknown variant `pullup`, expected one of `pullUp`, `termination`, "
            "`differentialPair`");
}

TEST(LibraryEnums, NamesConvertBothWays) {
  EXPECT_EQ(enum_name(Layer::f_silkscreen), "F.Silkscreen");
  EXPECT_EQ(enum_from_name<Layer>("F.SilkS"), Layer::f_silkscreen);
  EXPECT_EQ(enum_from_name<SotPackage>("TO-236"), SotPackage::sot_23);
  EXPECT_EQ(enum_from_name<Unit>("V"), std::nullopt);
  EXPECT_EQ(enum_from_name<Unit>("Volt"), std::nullopt);
  EXPECT_EQ(enum_from_name<Unit>("volt"), Unit::volt);
  EXPECT_EQ(enum_name(Pulse::us_10_1000), "10/1000");
}

}  // namespace
}  // namespace kv_library
