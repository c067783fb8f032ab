// The JSON forms the front end receives: a prepared simulation (the
// netlist-only answer) and a failure.
#pragma once

#include <string>

#include "kv-json/record_io.hpp"
#include "kv-sim/netlist.hpp"
#include "kv-sim/run.hpp"

namespace kv_sim {

const kv_json::EnumInfo& json_enum(kv_json::Tag<PartStatus>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PartEntry>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SourceRecord>);
// "title", "text", "parts", "sources", "undriven", "analyses", "notes"; the
// vector labels and count stay behind.
const kv_json::RecordInfo& json_record(kv_json::Tag<PreparedSimulation>);

// {"kind", "message" (the sentence), then the kind's own fields}.
void write_sim_error(const SimError& error, kv_json::Sink& sink);
std::string sim_error_json(const SimError& error);

struct SimResult;
// {"values", "plots", "messages"}; numbers that aren't finite as null, a trace's
// absent measures left out ({} when none is there).
void write_sim_result(const SimResult& result, kv_json::Sink& sink);
std::string sim_result_json(const SimResult& result);

}  // namespace kv_sim
