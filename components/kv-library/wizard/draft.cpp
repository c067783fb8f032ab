// Draft records and the traffic between drafts and library parts. The draft
// tables follow the part's keys in the part's order (less "verification",
// "version" in front, "notes" at the end); nothing is required, lists and
// flags left out read as empty or false, and null reads as absent in every
// optional member.
#include "kv-library/wizard/draft.hpp"

#include <utility>

#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/wizard/schema.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

constexpr FieldInfo DRAFT_DATASHEET_FIELDS[] = {
    opt<&DraftDatasheet::title>("title"),      opt<&DraftDatasheet::revision>("revision"),
    opt<&DraftDatasheet::url>("url"),          opt<&DraftDatasheet::file>("file"),
    opt<&DraftDatasheet::sha256>("sha256"),    dflt<&DraftDatasheet::pages>("pages").skip_empty(),
    opt<&DraftDatasheet::sections>("sections")};
constexpr RecordInfo DRAFT_DATASHEET{"struct DraftDatasheet", DRAFT_DATASHEET_FIELDS};

constexpr FieldInfo DRAFT_PACKAGE_FIELDS[] = {opt<&DraftPackage::name>("name"),
                                              dflt<&DraftPackage::aliases>("aliases").skip_empty(),
                                              opt<&DraftPackage::description>("description"),
                                              opt<&DraftPackage::footprint>("footprint"),
                                              opt<&DraftPackage::body>("body"),
                                              opt<&DraftPackage::symbol>("symbol"),
                                              opt<&DraftPackage::page>("page")};
constexpr RecordInfo DRAFT_PACKAGE{"struct DraftPackage", DRAFT_PACKAGE_FIELDS};

constexpr FieldInfo DRAFT_PIN_FIELDS[] = {opt<&DraftPin::number, PinNumberCodec>("number"),
                                          opt<&DraftPin::name>("name"),
                                          opt<&DraftPin::type>("type"),
                                          dflt<&DraftPin::aliases>("aliases").skip_empty(),
                                          dflt<&DraftPin::active_low>("activeLow").skip_false(),
                                          dflt<&DraftPin::functions>("functions").skip_empty(),
                                          opt<&DraftPin::group>("group"),
                                          opt<&DraftPin::description>("description"),
                                          opt<&DraftPin::pull>("pull"),
                                          dflt<&DraftPin::levels>("levels").skip_empty(),
                                          opt<&DraftPin::led_current>("ledCurrent"),
                                          opt<&DraftPin::confidence>("confidence"),
                                          opt<&DraftPin::page>("page")};
static_assert(std::size(DRAFT_PIN_FIELDS) == 13);
constexpr RecordInfo DRAFT_PIN{"struct DraftPin", DRAFT_PIN_FIELDS};

constexpr FieldInfo DRAFT_PART_FIELDS[] = {
    opt<&DraftPart::version>("version"),
    opt<&DraftPart::id>("id"),
    opt<&DraftPart::name>("name"),
    opt<&DraftPart::description>("description"),
    opt<&DraftPart::category>("category"),
    dflt<&DraftPart::keywords>("keywords").skip_empty(),
    opt<&DraftPart::manufacturer>("manufacturer"),
    dflt<&DraftPart::mpns>("mpns").skip_empty(),
    opt<&DraftPart::reference>("reference"),
    opt<&DraftPart::value>("value"),
    dflt<&DraftPart::pins>("pins").skip_empty(),
    opt<&DraftPart::pins_from_footprint>("pinsFromFootprint"),
    dflt<&DraftPart::interfaces>("interfaces").skip_empty(),
    dflt<&DraftPart::bootloaders>("bootloaders").skip_empty(),
    dflt<&DraftPart::power>("power").skip_empty(),
    dflt<&DraftPart::absolute_maximum>("absoluteMaximum").skip_empty(),
    dflt<&DraftPart::checks>("checks").skip_empty(),
    opt<&DraftPart::crystal>("crystal"),
    dflt<&DraftPart::packages>("packages").skip_empty(),
    opt<&DraftPart::default_package>("defaultPackage"),
    dflt<&DraftPart::thermal>("thermal").skip_empty(),
    opt<&DraftPart::temperature>("temperature"),
    opt<&DraftPart::ratings>("ratings"),
    dflt<&DraftPart::tvs>("tvs").skip_empty(),
    opt<&DraftPart::symbol>("symbol"),
    opt<&DraftPart::sourcing>("sourcing"),
    opt<&DraftPart::lifecycle>("lifecycle"),
    opt<&DraftPart::datasheet>("datasheet"),
    opt<&DraftPart::provenance>("provenance"),
    dflt<&DraftPart::notes>("notes").skip_empty()};
static_assert(std::size(DRAFT_PART_FIELDS) == 30);
constexpr RecordInfo DRAFT_PART{"struct DraftPart", DRAFT_PART_FIELDS};

constexpr FieldInfo EDIT_FIELDS[] = {req<&Edit::path>("path"), req<&Edit::value>("value")};
constexpr RecordInfo EDIT{"struct Edit", EDIT_FIELDS};

constexpr FieldInfo ISSUE_FIELDS[] = {req<&Issue::severity>("severity"),
                                      req<&Issue::code>("code"),
                                      req<&Issue::path>("path"),
                                      req<&Issue::message>("message"),
                                      dflt<&Issue::fix>("fix").skip_empty(),
                                      opt<&Issue::schema>("schema")};
constexpr RecordInfo ISSUE{"struct Issue", ISSUE_FIELDS};

bool is_empty_sourcing(const Sourcing& s) {
  return s.lcsc.empty() && s.alternates.empty() && s.equivalents.empty() && !s.extended;
}

// The first citation, or the part's link alone, as the draft's datasheet.
std::optional<DraftDatasheet> datasheet_of(const Part& part) {
  const auto& sources = part.provenance.sources;
  if (sources.empty()) {
    if (!part.datasheet) return std::nullopt;
    DraftDatasheet d;
    d.url = part.datasheet;
    return d;
  }
  const Citation& c = sources.front();
  DraftDatasheet d;
  d.title = c.title;
  d.revision = c.revision;
  d.url = c.url ? c.url : part.datasheet;
  d.file = c.file;
  d.sha256 = c.sha256;
  d.pages = c.pages;
  d.sections = c.sections;
  return d;
}

std::optional<Provenance> provenance_of(const Part& part) {
  const Provenance& p = part.provenance;
  Provenance out;
  if (p.sources.size() > 1) out.sources.assign(p.sources.begin() + 1, p.sources.end());
  out.cross_checks = p.cross_checks;
  out.notes = p.notes;
  if (out.sources.empty() && out.cross_checks.empty() && out.notes.empty()) return std::nullopt;
  return out;
}

}  // namespace

const RecordInfo& json_record(Tag<DraftDatasheet>) {
  return DRAFT_DATASHEET;
}
const RecordInfo& json_record(Tag<DraftPackage>) {
  return DRAFT_PACKAGE;
}
const RecordInfo& json_record(Tag<DraftPin>) {
  return DRAFT_PIN;
}
const RecordInfo& json_record(Tag<DraftPart>) {
  return DRAFT_PART;
}
const RecordInfo& json_record(Tag<Edit>) {
  return EDIT;
}
const RecordInfo& json_record(Tag<Issue>) {
  return ISSUE;
}

kv_json::PathReadResult<DraftPart> DraftPart::read_with_path(const kv_json::Value& value) {
  return kv_json::from_value_with_path<DraftPart>(value);
}

kv_json::Value DraftPart::to_value() const {
  return kv_json::to_json_value(*this);
}

Issue Issue::make(Severity severity, std::string code, std::string path, std::string message) {
  Issue issue;
  issue.severity = severity;
  issue.code = std::move(code);
  issue.path = std::move(path);
  issue.message = std::move(message);
  return issue;
}

Issue Issue::with_schema() const {
  Issue out = *this;
  out.schema = draft_schema_piece(path);
  return out;
}

std::vector<DraftPackage> draft_packages(const std::vector<Package>& packages) {
  std::vector<DraftPackage> out;
  out.reserve(packages.size());
  for (const Package& p : packages) {
    DraftPackage d;
    d.name = p.name;
    d.aliases = p.aliases;
    d.footprint = p.footprint;
    d.body = p.body;
    d.symbol = p.symbol;
    out.push_back(std::move(d));
  }
  return out;
}

DraftPin draft_pin_from_pin(const Pin& pin) {
  DraftPin d;
  d.number = pin.number;
  d.name = pin.name;
  d.type = pin.type;
  d.aliases = pin.aliases;
  d.active_low = pin.active_low;
  d.functions = pin.functions;
  d.group = pin.group;
  d.description = pin.description;
  d.pull = pin.pull;
  d.levels = pin.levels;
  d.led_current = pin.led_current;
  return d;
}

std::optional<Pin> pin_from_draft_pin(const DraftPin& d) {
  if (!d.number || !d.name || !d.type) return std::nullopt;
  Pin pin = Pin::make(*d.number, *d.name, *d.type);
  pin.aliases = d.aliases;
  pin.active_low = d.active_low;
  pin.functions = d.functions;
  pin.group = d.group;
  pin.description = d.description;
  pin.pull = d.pull;
  pin.levels = d.levels;
  pin.led_current = d.led_current;
  return pin;
}

DraftPart draft_from_part(const Part& part) {
  DraftPart d;
  d.version = 1;
  d.id = part.id;
  d.name = part.name;
  d.description = part.description;
  d.category = part.category;
  d.keywords = part.keywords;
  d.manufacturer = part.manufacturer;
  d.mpns = part.mpns;
  d.reference = part.reference;
  d.value = part.value;
  d.pins.reserve(part.pins.size());
  for (const Pin& pin : part.pins) d.pins.push_back(draft_pin_from_pin(pin));
  d.pins_from_footprint = part.pins_from_footprint;
  d.interfaces = part.interfaces;
  d.bootloaders = part.bootloaders;
  d.power = part.power;
  d.absolute_maximum = part.absolute_maximum;
  d.checks = part.checks;
  d.crystal = part.crystal;
  d.packages = draft_packages(part.packages);
  d.default_package = part.default_package;
  d.thermal = part.thermal;
  d.temperature = part.temperature;
  d.ratings = part.ratings;
  d.tvs = part.tvs;
  if (part.symbol != SymbolSpec{}) d.symbol = part.symbol;
  if (!is_empty_sourcing(part.sourcing)) d.sourcing = part.sourcing;
  d.lifecycle = part.lifecycle;
  d.datasheet = datasheet_of(part);
  d.provenance = provenance_of(part);
  return d;
}

std::expected<DraftPart, Issue> parse_draft(const kv_json::Value& value) {
  auto read = DraftPart::read_with_path(value);
  if (read) return std::move(*read);
  std::string path = kv_json::error_path_text(read.error().path);
  if (path == ".") path.clear();
  Issue issue = Issue::make(Severity::error, "parse", path, read.error().error.message);
  issue.schema = part_draft_field_schema(issue.path);
  return std::unexpected(std::move(issue));
}

}  // namespace kv_library
