// The JSON rows of the package's assembly summary that the front end reads: the bill
// of materials line, the hand-soldered line, and the rotation correction every
// placement row carries with the family rule it applied. Every key is always there,
// an absent value as null, a number that isn't finite as null.
//
//   std::string out;
//   kv_json::CompactWriter sink(out);
//   write_rotation_correction(row.correction, sink);
//   // {"placed":90.0,"bottom":null,"family":null,"part":null,"shift":null,"unknownZero":false}
#pragma once

#include "kv-fab/assembly_plan.hpp"
#include "kv-json/sink.hpp"

namespace korvane {

// "dnp", "excluded", "side" or "throughHole": the plan's reasons for leaving a part
// off, of which a hand-soldered line carries the last three.
using HandSolderedReason = kv_fab::LeaveReason;

void write_bom_row(const kv_fab::BomLine& line, kv_json::Sink& sink);
void write_hand_soldered_row(const kv_fab::HandSolderedLine& line, kv_json::Sink& sink);
void write_rotation_family(const kv_fab::FamilyOffset& family, kv_json::Sink& sink);
void write_rotation_correction(const kv_fab::RotationCorrection& correction, kv_json::Sink& sink);

}  // namespace korvane
