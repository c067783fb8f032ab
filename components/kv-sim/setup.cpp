#include "kv-sim/setup.hpp"

#include "kv-json/codec.hpp"
#include "kv-json/enum.hpp"

namespace kv_sim {

using kv_json::dflt;
using kv_json::EnumInfo;
using kv_json::FieldInfo;
using kv_json::InternallyTagged;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

namespace {

// A present `analyses` replaces the default operating point, even when empty;
// the list reader alone would append to it.
struct AnalysesCodec {
  using type = std::vector<Analysis>;
  static kv_json::ReadStatus read(type& out, kv_json::Source& src, const kv_json::Link& link) {
    out.clear();
    return kv_json::Codec<type>::read(out, src, link);
  }
  static void write(const type& in, kv_json::Sink& sink) { kv_json::Codec<type>::write(in, sink); }
};

constexpr std::string_view SCOPE_WORDS[] = {"circuit", "block", "net", "parts"};
constexpr EnumInfo SCOPE_KINDS{SCOPE_WORDS};
constexpr InternallyTagged SCOPE{"kind", "internally tagged enum Scope", &SCOPE_KINDS};
constexpr RecordInfo SCOPE_CIRCUIT{"struct variant Scope::Circuit", {}};
constexpr FieldInfo SCOPE_BLOCK_FIELDS[] = {req<&scope::Block::path>("path")};
constexpr RecordInfo SCOPE_BLOCK{"struct variant Scope::Block", SCOPE_BLOCK_FIELDS};
constexpr FieldInfo SCOPE_NET_FIELDS[] = {req<&scope::Net::net>("net"),
                                          dflt<&scope::Net::depth>("depth")};
constexpr RecordInfo SCOPE_NET{"struct variant Scope::Net", SCOPE_NET_FIELDS};
constexpr FieldInfo SCOPE_PARTS_FIELDS[] = {req<&scope::Parts::parts>("parts")};
constexpr RecordInfo SCOPE_PARTS{"struct variant Scope::Parts", SCOPE_PARTS_FIELDS};

constexpr FieldInfo PART_SETTINGS_FIELDS[] = {
    dflt<&PartSettings::exclude>("exclude").skip_false(),
    opt<&PartSettings::resistance>("resistance"),
    opt<&PartSettings::closed>("closed"),
    dflt<&PartSettings::contacts>("contacts").skip_empty(),
    opt<&PartSettings::model>("model"),
    opt<&PartSettings::position>("position"),
};
constexpr RecordInfo PART_SETTINGS{"struct PartSettings", PART_SETTINGS_FIELDS};

constexpr std::string_view PROBE_WORDS[] = {"voltage", "current"};
constexpr EnumInfo PROBE_KINDS{PROBE_WORDS};
constexpr InternallyTagged PROBE{"kind", "internally tagged enum Probe", &PROBE_KINDS};
constexpr FieldInfo PROBE_VOLTAGE_FIELDS[] = {req<&probe::Voltage::net>("net")};
constexpr RecordInfo PROBE_VOLTAGE{"struct variant Probe::Voltage", PROBE_VOLTAGE_FIELDS};
constexpr FieldInfo PROBE_CURRENT_FIELDS[] = {req<&probe::Current::pin>("pin")};
constexpr RecordInfo PROBE_CURRENT{"struct variant Probe::Current", PROBE_CURRENT_FIELDS};

constexpr std::string_view WAVE_WORDS[] = {"dc", "step", "pulse", "sine", "pwl"};
constexpr EnumInfo WAVE_KINDS{WAVE_WORDS};
constexpr InternallyTagged WAVE{"kind", "internally tagged enum Waveform", &WAVE_KINDS};
constexpr FieldInfo DC_FIELDS[] = {req<&waveform::Dc::value>("value")};
constexpr RecordInfo DC{"struct variant Waveform::Dc", DC_FIELDS};
constexpr FieldInfo STEP_FIELDS[] = {
    dflt<&waveform::Step::from>("from"),
    req<&waveform::Step::to>("to"),
    dflt<&waveform::Step::at>("at"),
    opt<&waveform::Step::rise>("rise"),
};
constexpr RecordInfo STEP{"struct variant Waveform::Step", STEP_FIELDS};
constexpr FieldInfo PULSE_FIELDS[] = {
    dflt<&waveform::Pulse::low>("low"),      req<&waveform::Pulse::high>("high"),
    dflt<&waveform::Pulse::delay>("delay"),  opt<&waveform::Pulse::rise>("rise"),
    opt<&waveform::Pulse::fall>("fall"),     req<&waveform::Pulse::width>("width"),
    req<&waveform::Pulse::period>("period"),
};
constexpr RecordInfo PULSE{"struct variant Waveform::Pulse", PULSE_FIELDS};
constexpr FieldInfo SINE_FIELDS[] = {
    dflt<&waveform::Sine::offset>("offset"),
    req<&waveform::Sine::amplitude>("amplitude"),
    req<&waveform::Sine::frequency>("frequency"),
    dflt<&waveform::Sine::delay>("delay"),
};
constexpr RecordInfo SINE{"struct variant Waveform::Sine", SINE_FIELDS};
constexpr FieldInfo PWL_FIELDS[] = {req<&waveform::Pwl::points>("points")};
constexpr RecordInfo PWL{"struct variant Waveform::Pwl", PWL_FIELDS};

constexpr std::string_view SOURCE_KIND_WORDS[] = {"voltage", "current"};
constexpr EnumInfo SOURCE_KIND{SOURCE_KIND_WORDS};

constexpr FieldInfo SIM_SOURCE_FIELDS[] = {
    req<&SimSource::net>("net"),
    opt<&SimSource::minus>("minus"),
    dflt<&SimSource::kind>("kind"),
    req<&SimSource::wave>("wave"),
    opt<&SimSource::resistance>("resistance"),
    opt<&SimSource::ac>("ac"),
};
constexpr RecordInfo SIM_SOURCE{"struct SimSource", SIM_SOURCE_FIELDS};

constexpr std::string_view SWEEP_WORDS[] = {"source", "temperature"};
constexpr EnumInfo SWEEP_KINDS{SWEEP_WORDS};
constexpr InternallyTagged SWEEP{"kind", "internally tagged enum Sweep", &SWEEP_KINDS};
constexpr FieldInfo SWEEP_SOURCE_FIELDS[] = {req<&sweep::Source::net>("net")};
constexpr RecordInfo SWEEP_SOURCE{"struct variant Sweep::Source", SWEEP_SOURCE_FIELDS};
constexpr RecordInfo SWEEP_TEMPERATURE{"struct variant Sweep::Temperature", {}};

constexpr std::string_view ANALYSIS_WORDS[] = {"op", "tran", "ac", "dc"};
constexpr EnumInfo ANALYSIS_KINDS{ANALYSIS_WORDS};
constexpr InternallyTagged ANALYSIS{"kind", "internally tagged enum Analysis", &ANALYSIS_KINDS};
constexpr RecordInfo OP{"struct variant Analysis::Op", {}};
constexpr FieldInfo TRAN_FIELDS[] = {
    opt<&analysis::Tran::stop>("stop"),
    opt<&analysis::Tran::step>("step"),
    opt<&analysis::Tran::start>("start"),
    opt<&analysis::Tran::max_step>("maxStep"),
};
constexpr RecordInfo TRAN{"struct variant Analysis::Tran", TRAN_FIELDS};
constexpr FieldInfo AC_FIELDS[] = {
    opt<&analysis::Ac::start>("start"),
    opt<&analysis::Ac::stop>("stop"),
    opt<&analysis::Ac::points_per_decade>("pointsPerDecade"),
};
constexpr RecordInfo AC{"struct variant Analysis::Ac", AC_FIELDS};
constexpr FieldInfo DC_SWEEP_FIELDS[] = {
    req<&analysis::Dc::sweep>("sweep"),
    req<&analysis::Dc::start>("start"),
    req<&analysis::Dc::stop>("stop"),
    req<&analysis::Dc::step>("step"),
};
constexpr RecordInfo DC_SWEEP{"struct variant Analysis::Dc", DC_SWEEP_FIELDS};

constexpr std::string_view LOAD_WORDS[] = {"resistor", "current"};
constexpr EnumInfo LOAD_KINDS{LOAD_WORDS};
constexpr InternallyTagged LOAD{"kind", "internally tagged enum Load", &LOAD_KINDS};
constexpr FieldInfo LOAD_RESISTOR_FIELDS[] = {
    req<&load::Resistor::net>("net"),
    opt<&load::Resistor::minus>("minus"),
    req<&load::Resistor::ohms>("ohms"),
};
constexpr RecordInfo LOAD_RESISTOR{"struct variant Load::Resistor", LOAD_RESISTOR_FIELDS};
constexpr FieldInfo LOAD_CURRENT_FIELDS[] = {
    req<&load::Current::net>("net"),
    opt<&load::Current::minus>("minus"),
    req<&load::Current::wave>("wave"),
};
constexpr RecordInfo LOAD_CURRENT{"struct variant Load::Current", LOAD_CURRENT_FIELDS};

constexpr FieldInfo SETUP_FIELDS[] = {
    dflt<&Setup::scope>("scope"),
    dflt<&Setup::sources>("sources"),
    dflt<&Setup::loads>("loads"),
    dflt<&Setup::probes>("probes"),
    dflt<&Setup::parts>("parts"),
    dflt<&Setup::analyses, AnalysesCodec>("analyses"),
    opt<&Setup::temperature>("temperature"),
    dflt<&Setup::rail_sources>("railSources"),
    dflt<&Setup::supply_loads>("supplyLoads"),
};
constexpr RecordInfo SETUP{"struct Setup", SETUP_FIELDS};

}  // namespace

namespace scope {
const RecordInfo& json_record(Tag<Circuit>) {
  return SCOPE_CIRCUIT;
}
const RecordInfo& json_record(Tag<Block>) {
  return SCOPE_BLOCK;
}
const RecordInfo& json_record(Tag<Net>) {
  return SCOPE_NET;
}
const RecordInfo& json_record(Tag<Parts>) {
  return SCOPE_PARTS;
}
const InternallyTagged& json_tagged(Tag<Scope>) {
  return SCOPE;
}
}  // namespace scope

const RecordInfo& json_record(Tag<PartSettings>) {
  return PART_SETTINGS;
}

namespace probe {
const RecordInfo& json_record(Tag<Voltage>) {
  return PROBE_VOLTAGE;
}
const RecordInfo& json_record(Tag<Current>) {
  return PROBE_CURRENT;
}
const InternallyTagged& json_tagged(Tag<Probe>) {
  return PROBE;
}
}  // namespace probe

namespace waveform {
const RecordInfo& json_record(Tag<Dc>) {
  return DC;
}
const RecordInfo& json_record(Tag<Step>) {
  return STEP;
}
const RecordInfo& json_record(Tag<Pulse>) {
  return PULSE;
}
const RecordInfo& json_record(Tag<Sine>) {
  return SINE;
}
const RecordInfo& json_record(Tag<Pwl>) {
  return PWL;
}
const InternallyTagged& json_tagged(Tag<Waveform>) {
  return WAVE;
}
}  // namespace waveform

const EnumInfo& json_enum(Tag<SourceKind>) {
  return SOURCE_KIND;
}
const RecordInfo& json_record(Tag<SimSource>) {
  return SIM_SOURCE;
}

namespace sweep {
const RecordInfo& json_record(Tag<Source>) {
  return SWEEP_SOURCE;
}
const RecordInfo& json_record(Tag<Temperature>) {
  return SWEEP_TEMPERATURE;
}
const InternallyTagged& json_tagged(Tag<Sweep>) {
  return SWEEP;
}
}  // namespace sweep

namespace analysis {
const RecordInfo& json_record(Tag<Op>) {
  return OP;
}
const RecordInfo& json_record(Tag<Tran>) {
  return TRAN;
}
const RecordInfo& json_record(Tag<Ac>) {
  return AC;
}
const RecordInfo& json_record(Tag<Dc>) {
  return DC_SWEEP;
}
const InternallyTagged& json_tagged(Tag<Analysis>) {
  return ANALYSIS;
}
}  // namespace analysis

namespace load {
const RecordInfo& json_record(Tag<Resistor>) {
  return LOAD_RESISTOR;
}
const RecordInfo& json_record(Tag<Current>) {
  return LOAD_CURRENT;
}
const InternallyTagged& json_tagged(Tag<Load>) {
  return LOAD;
}
}  // namespace load

const RecordInfo& json_record(Tag<Setup>) {
  return SETUP;
}

std::vector<Analysis> default_analyses() {
  return {analysis::Op{}};
}

kv_json::ReadResult<Setup> read_setup(std::string_view json) {
  return kv_json::from_text<Setup>(json);
}

kv_json::ReadResult<Setup> read_setup_value(const kv_json::Value& value) {
  return kv_json::from_value<Setup>(value);
}

}  // namespace kv_sim
