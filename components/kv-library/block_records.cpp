// Record tables of the block document. Keys in declaration order are the order
// of the writer, of the array form and of the unknown-field message. Lists and
// maps left out read as empty and are written only when they hold something;
// a block's `ports`, `parts` and `layout`, a placement's `rotate` and an `nc`
// entry's `pins` are always written, because the snapshot hashes this form.
#include "kv-json/codec.hpp"
#include "kv-library/block.hpp"
#include "kv-library/forms.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

// A byte of a register write may be left out, but null is not a byte.
template <auto M>
constexpr FieldInfo byte_field(std::string_view key) {
  return kv_json::field<M, NonNull<HexByteCodec>, kv_json::detail::SkipRule::Absent>(
      key, kv_json::Presence::Optional);
}

constexpr FieldInfo SETTING_PARAM_FIELDS[] = {req<&SettingParam::param>("param")};
constexpr RecordInfo SETTING_PARAM_INFO{"struct variant Setting::Param", SETTING_PARAM_FIELDS,
                                        kv_json::UnknownKeys::Skip};
constexpr kv_json::Untagged SETTING{"Setting"};

constexpr FieldInfo PARAMETER_FIELDS[] = {req<&Parameter::id>("id"),
                                          req<&Parameter::label>("label"),
                                          req<&Parameter::kind>("kind"),
                                          dflt<&Parameter::choices>("choices").skip_empty(),
                                          opt<&Parameter::unit>("unit"),
                                          req<&Parameter::default_>("default"),
                                          opt<&Parameter::description>("description")};
constexpr RecordInfo PARAMETER{"struct Parameter", PARAMETER_FIELDS};

constexpr FieldInfo PORT_FIELDS[] = {req<&Port::id>("id"),
                                     req<&Port::description>("description"),
                                     opt<&Port::interface>("interface"),
                                     opt<&Port::role>("role"),
                                     opt<&Port::exports>("exports"),
                                     dflt<&Port::signals>("signals").skip_empty(),
                                     opt<&Port::direction>("direction"),
                                     opt<&Port::voltage>("voltage"),
                                     opt<&Port::when>("when")};
constexpr RecordInfo PORT{"struct Port", PORT_FIELDS};

constexpr FieldInfo BLOCK_PART_FIELDS[] = {req<&BlockPart::id>("id"),
                                           opt<&BlockPart::part>("part"),
                                           opt<&BlockPart::block>("block"),
                                           opt<&BlockPart::value>("value"),
                                           opt<&BlockPart::package>("package"),
                                           dflt<&BlockPart::params>("params").skip_empty(),
                                           opt<&BlockPart::name>("name"),
                                           dflt<&BlockPart::dnp>("dnp").skip_false(),
                                           opt<&BlockPart::note>("note"),
                                           opt<&BlockPart::extended>("extended"),
                                           dflt<&BlockPart::legend>("legend").skip_empty(),
                                           opt<&BlockPart::when>("when")};
constexpr RecordInfo BLOCK_PART{"struct BlockPart", BLOCK_PART_FIELDS};

constexpr FieldInfo BLOCK_NET_FIELDS[] = {
    opt<&BlockNet::name>("name"), dflt<&BlockNet::pins>("pins").skip_empty(),
    dflt<&BlockNet::connect>("connect").skip_empty(), opt<&BlockNet::when>("when")};
constexpr RecordInfo BLOCK_NET{"struct BlockNet", BLOCK_NET_FIELDS};

constexpr FieldInfo BLOCK_NC_FIELDS[] = {req<&BlockNc::pins>("pins"), opt<&BlockNc::when>("when"),
                                         opt<&BlockNc::note>("note")};
constexpr RecordInfo BLOCK_NC{"struct BlockNc", BLOCK_NC_FIELDS};

constexpr FieldInfo PLACEMENT_FIELDS[] = {req<&Placement::at>("at"),
                                          dflt<&Placement::rotate>("rotate")};
constexpr RecordInfo PLACEMENT{"struct Placement", PLACEMENT_FIELDS};

constexpr FieldInfo NEAR_FIELDS[] = {req<&Near::part>("part"), req<&Near::to>("to"),
                                     req<&Near::max>("max")};
constexpr RecordInfo NEAR{"struct Near", NEAR_FIELDS};

constexpr FieldInfo GROUP_FIELDS[] = {req<&Group::parts>("parts"), req<&Group::max>("max"),
                                      opt<&Group::note>("note")};
constexpr RecordInfo GROUP{"struct Group", GROUP_FIELDS};

constexpr FieldInfo ISOLATION_FIELDS[] = {
    req<&BlockIsolation::barrier>("barrier"), req<&BlockIsolation::field>("field"),
    req<&BlockIsolation::gap>("gap"), opt<&BlockIsolation::note>("note"),
    opt<&BlockIsolation::when>("when")};
constexpr RecordInfo ISOLATION{"struct BlockIsolation", ISOLATION_FIELDS};

constexpr FieldInfo LAYOUT_FIELDS[] = {opt<&LayoutTemplate::anchor>("anchor"),
                                       dflt<&LayoutTemplate::place>("place").skip_empty(),
                                       dflt<&LayoutTemplate::near>("near").skip_empty(),
                                       dflt<&LayoutTemplate::groups>("groups").skip_empty(),
                                       opt<&LayoutTemplate::isolation>("isolation")};
constexpr RecordInfo LAYOUT{"struct LayoutTemplate", LAYOUT_FIELDS};

constexpr FieldInfo NOTE_FIELDS[] = {req<&Note::text>("text"), opt<&Note::cite>("cite")};
constexpr RecordInfo NOTE{"struct Note", NOTE_FIELDS};

constexpr FieldInfo REGISTER_WRITE_FIELDS[] = {
    req<&RegisterWrite::register_, HexBytesCodec>("register"),
    byte_field<&RegisterWrite::set>("set"), byte_field<&RegisterWrite::clear>("clear"),
    byte_field<&RegisterWrite::value>("value")};
constexpr RecordInfo REGISTER_WRITE{"struct RegisterWrite", REGISTER_WRITE_FIELDS};

constexpr FieldInfo PIN_LEVEL_FIELDS[] = {req<&PinLevel::pin>("pin"),
                                          req<&PinLevel::level>("level")};
constexpr RecordInfo PIN_LEVEL{"struct PinLevel", PIN_LEVEL_FIELDS};

constexpr FieldInfo FIRMWARE_FIELDS[] = {
    opt<&FirmwareStep::part>("part"), req<&FirmwareStep::text>("text"),
    req<&FirmwareStep::cite>("cite"), opt<&FirmwareStep::i2c>("i2c"),
    opt<&FirmwareStep::gpio>("gpio"), opt<&FirmwareStep::wait_us>("waitUs"),
    opt<&FirmwareStep::when>("when")};
constexpr RecordInfo FIRMWARE{"struct FirmwareStep", FIRMWARE_FIELDS};

constexpr FieldInfo BLOCK_FIELDS[] = {req<&Block::id>("id"),
                                      req<&Block::name>("name"),
                                      req<&Block::description>("description"),
                                      req<&Block::category>("category"),
                                      dflt<&Block::keywords>("keywords").skip_empty(),
                                      dflt<&Block::parameters>("parameters").skip_empty(),
                                      req<&Block::ports>("ports"),
                                      req<&Block::parts>("parts"),
                                      dflt<&Block::nets>("nets").skip_empty(),
                                      dflt<&Block::nc>("nc").skip_empty(),
                                      dflt<&Block::layout>("layout"),
                                      dflt<&Block::notes>("notes").skip_empty(),
                                      dflt<&Block::firmware>("firmware").skip_empty(),
                                      req<&Block::provenance>("provenance"),
                                      req<&Block::verification>("verification")};
constexpr RecordInfo BLOCK{"struct Block", BLOCK_FIELDS};

}  // namespace

const kv_json::Untagged& json_untagged(Tag<Setting>) {
  return SETTING;
}
const RecordInfo& json_record(Tag<SettingParam>) {
  return SETTING_PARAM_INFO;
}
const RecordInfo& json_record(Tag<Parameter>) {
  return PARAMETER;
}
const RecordInfo& json_record(Tag<Port>) {
  return PORT;
}
const RecordInfo& json_record(Tag<BlockPart>) {
  return BLOCK_PART;
}
const RecordInfo& json_record(Tag<BlockNet>) {
  return BLOCK_NET;
}
const RecordInfo& json_record(Tag<BlockNc>) {
  return BLOCK_NC;
}
const RecordInfo& json_record(Tag<Placement>) {
  return PLACEMENT;
}
const RecordInfo& json_record(Tag<Near>) {
  return NEAR;
}
const RecordInfo& json_record(Tag<Group>) {
  return GROUP;
}
const RecordInfo& json_record(Tag<BlockIsolation>) {
  return ISOLATION;
}
const RecordInfo& json_record(Tag<LayoutTemplate>) {
  return LAYOUT;
}
const RecordInfo& json_record(Tag<Note>) {
  return NOTE;
}
const RecordInfo& json_record(Tag<RegisterWrite>) {
  return REGISTER_WRITE;
}
const RecordInfo& json_record(Tag<PinLevel>) {
  return PIN_LEVEL;
}
const RecordInfo& json_record(Tag<FirmwareStep>) {
  return FIRMWARE;
}
const RecordInfo& json_record(Tag<Block>) {
  return BLOCK;
}

kv_json::PathReadResult<Block> Block::read_with_path(const kv_json::Value& value) {
  return kv_json::from_value_with_path<Block>(value);
}

kv_json::Value Block::to_value() const {
  return kv_json::to_json_value(*this);
}

}  // namespace kv_library
