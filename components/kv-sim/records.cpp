#include "kv-sim/records.hpp"

#include "kv-json/codec.hpp"
#include "kv-json/enum.hpp"

namespace kv_sim {

using kv_json::FieldInfo;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

namespace {

constexpr std::string_view STATUS_WORDS[] = {"modeled", "approximated", "leftOut"};
constexpr kv_json::EnumInfo STATUS{STATUS_WORDS};

constexpr FieldInfo PART_ENTRY_FIELDS[] = {
    req<&PartEntry::path>("path"),
    req<&PartEntry::designator>("designator"),
    req<&PartEntry::status>("status"),
    req<&PartEntry::note>("note"),
    kv_json::dflt<&PartEntry::elements>("elements").skip_empty(),
};
constexpr RecordInfo PART_ENTRY{"struct PartEntry", PART_ENTRY_FIELDS};

constexpr FieldInfo SOURCE_FIELDS[] = {
    req<&SourceRecord::element>("element"),
    req<&SourceRecord::net>("net"),
    req<&SourceRecord::description>("description"),
    req<&SourceRecord::automatic>("automatic"),
};
constexpr RecordInfo SOURCE{"struct SourceRecord", SOURCE_FIELDS};

constexpr FieldInfo PREPARED_FIELDS[] = {
    req<&PreparedSimulation::title>("title"),       req<&PreparedSimulation::text>("text"),
    req<&PreparedSimulation::parts>("parts"),       req<&PreparedSimulation::sources>("sources"),
    req<&PreparedSimulation::undriven>("undriven"), req<&PreparedSimulation::analyses>("analyses"),
    req<&PreparedSimulation::notes>("notes"),
};
constexpr RecordInfo PREPARED{"struct PreparedSimulation", PREPARED_FIELDS};

}  // namespace

const kv_json::EnumInfo& json_enum(Tag<PartStatus>) {
  return STATUS;
}
const RecordInfo& json_record(Tag<PartEntry>) {
  return PART_ENTRY;
}
const RecordInfo& json_record(Tag<SourceRecord>) {
  return SOURCE;
}
const RecordInfo& json_record(Tag<PreparedSimulation>) {
  return PREPARED;
}

void write_sim_error(const SimError& e, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("kind");
  sink.string(sim_error_kind_name(e.kind));
  sink.key("message");
  sink.string(sim_error_text(e));
  switch (e.kind) {
    case SimErrorKind::timedOut:
      sink.key("seconds");
      sink.f64(e.seconds);
      break;
    case SimErrorKind::tooMuchOutput:
      sink.key("what");
      sink.string(e.what);
      sink.key("limit");
      sink.u64(e.limit);
      break;
    case SimErrorKind::tooLarge:
      sink.key("estimate");
      sink.u64(e.estimate);
      sink.key("limit");
      sink.u64(e.limit);
      break;
    case SimErrorKind::failed:
      sink.key("messages");
      sink.begin_array(e.messages.size());
      for (const auto& m : e.messages) {
        sink.begin_object();
        sink.key("level");
        sink.string(message_level_name(m.level));
        sink.key("text");
        sink.string(m.text);
        sink.end_object();
      }
      sink.end_array();
      break;
    default:
      break;
  }
  sink.end_object();
}

std::string sim_error_json(const SimError& e) {
  std::string out;
  kv_json::CompactWriter w(out);
  write_sim_error(e, w);
  return out;
}

}  // namespace kv_sim
