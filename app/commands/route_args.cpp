#include "commands/route_args.hpp"

#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"

namespace kv_interactive {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

const FieldInfo VIA_SIZE_FIELDS[] = {
    req<&ViaSizeMm::drill>("drill"),
    req<&ViaSizeMm::diameter>("diameter"),
};
const RecordInfo VIA_SIZE{"struct ViaSize", VIA_SIZE_FIELDS};

// The array form's positions are the keys' order: zone, pitch, area, via, stagger.
const FieldInfo STITCH_FIELDS[] = {
    req<&Stitch::zone>("zone"),
    req<&Stitch::pitch>("pitch"),
    opt<&Stitch::area>("area"),
    opt<&Stitch::via>("via"),
    dflt<&Stitch::stagger>("stagger").skip_false(),
};
const RecordInfo STITCH{"struct Stitch", STITCH_FIELDS};

constexpr std::string_view MODE_WORDS[] = {"walkaround", "shove", "ignore"};
constexpr kv_json::EnumInfo MODE{MODE_WORDS};
constexpr std::string_view POSTURE_WORDS[] = {"diagonalFirst", "straightFirst"};
constexpr kv_json::EnumInfo POSTURE{POSTURE_WORDS};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<ViaSizeMm>) {
  return VIA_SIZE;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Stitch>) {
  return STITCH;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Mode>) {
  return MODE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Posture>) {
  return POSTURE;
}

}  // namespace kv_interactive

namespace korvane {

kv_json::ReadResult<kv_interactive::Posture> read_posture(const kv_json::Value& value) {
  return kv_json::from_value<kv_interactive::Posture>(value);
}

}  // namespace korvane
