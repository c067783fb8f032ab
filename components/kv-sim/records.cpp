#include "kv-sim/records.hpp"

#include "kv-json/codec.hpp"
#include "kv-json/enum.hpp"
#include "kv-sim/results.hpp"

#include <cmath>
#include <utility>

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

void write_messages(const std::vector<Message>& messages, kv_json::Sink& sink) {
  sink.begin_array(messages.size());
  for (const auto& m : messages) {
    sink.begin_object();
    sink.key("level");
    sink.string(message_level_name(m.level));
    sink.key("text");
    sink.string(m.text);
    sink.end_object();
  }
  sink.end_array();
}

// JSON has no infinities or NaN: those are written as null.
void number(double x, kv_json::Sink& sink) {
  if (std::isfinite(x)) {
    sink.f64(x);
  } else {
    sink.null();
  }
}

void numbers(const std::vector<double>& xs, kv_json::Sink& sink) {
  sink.begin_array(xs.size());
  for (const double x : xs) number(x, sink);
  sink.end_array();
}

void write_measures(const TraceMeasures& m, kv_json::Sink& sink) {
  const std::pair<const char*, const std::optional<double>*> fields[] = {
      {"initial", &m.initial},
      {"finalValue", &m.final_value},
      {"min", &m.min},
      {"max", &m.max},
      {"peakAt", &m.peak_at},
      {"average", &m.average},
      {"riseTime", &m.rise_time},
      {"settlingTime", &m.settling_time},
      {"overshoot", &m.overshoot},
      {"ripple", &m.ripple},
      {"peakGain", &m.peak_gain},
      {"peakFrequency", &m.peak_frequency},
      {"cutoffLow", &m.cutoff_low},
      {"cutoffHigh", &m.cutoff_high},
  };
  sink.begin_object();
  for (const auto& [key, value] : fields) {
    if (!*value) continue;
    sink.key(key);
    number(**value, sink);
  }
  sink.end_object();
}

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
      write_messages(e.messages, sink);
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

void write_sim_result(const SimResult& result, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("values");
  sink.begin_array(result.values.size());
  for (const OpValue& v : result.values) {
    sink.begin_object();
    sink.key("name");
    sink.string(v.name);
    sink.key("quantity");
    sink.string(sim_quantity_name(v.quantity));
    sink.key("unit");
    sink.string(v.unit);
    sink.key("value");
    number(v.value, sink);
    sink.end_object();
  }
  sink.end_array();
  sink.key("plots");
  sink.begin_array(result.plots.size());
  for (const SimPlot& p : result.plots) {
    sink.begin_object();
    sink.key("kind");
    sink.string(plot_kind_name(p.kind));
    sink.key("title");
    sink.string(p.title);
    sink.key("xLabel");
    sink.string(p.x_label);
    sink.key("xUnit");
    sink.string(p.x_unit);
    sink.key("logX");
    sink.boolean(p.log_x);
    sink.key("traces");
    sink.begin_array(p.traces.size());
    for (const SimTrace& t : p.traces) {
      sink.begin_object();
      sink.key("name");
      sink.string(t.name);
      sink.key("quantity");
      sink.string(sim_quantity_name(t.quantity));
      sink.key("unit");
      sink.string(t.unit);
      sink.key("points");
      sink.u64(t.points);
      sink.key("x");
      numbers(t.envelope.x, sink);
      sink.key("min");
      numbers(t.envelope.min, sink);
      sink.key("max");
      numbers(t.envelope.max, sink);
      sink.key("measures");
      write_measures(t.measures, sink);
      sink.end_object();
    }
    sink.end_array();
    sink.end_object();
  }
  sink.end_array();
  sink.key("messages");
  write_messages(result.messages, sink);
  sink.end_object();
}

std::string sim_result_json(const SimResult& result) {
  std::string out;
  kv_json::CompactWriter w(out);
  write_sim_result(result, w);
  return out;
}

}  // namespace kv_sim
