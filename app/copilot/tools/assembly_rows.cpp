#include "copilot/tools/assembly_rows.hpp"

#include <cmath>

#include "kv-json/record_io.hpp"

namespace korvane {

namespace {

// The sinks already write a non-finite number as null; saying so here keeps the
// contract independent of the sink handed in.
void finite_or_null(double x, kv_json::Sink& sink) {
  if (std::isfinite(x))
    sink.f64(x);
  else
    sink.null();
}

}  // namespace

// The plan's own record tables hold the keys, their order and the nulls.
void write_bom_row(const kv_fab::BomLine& line, kv_json::Sink& sink) {
  kv_json::write_json(line, sink);
}

void write_hand_soldered_row(const kv_fab::HandSolderedLine& line, kv_json::Sink& sink) {
  kv_json::write_json(line, sink);
}

void write_rotation_family(const kv_fab::FamilyOffset& family, kv_json::Sink& sink) {
  sink.begin_object(5);
  sink.key("name");
  sink.string(family.name);
  sink.key("prefix");
  sink.string(family.prefix);
  sink.key("degrees");
  finite_or_null(family.degrees, sink);
  sink.key("source");
  sink.string(family.source);
  sink.key("verified");
  sink.boolean(family.verified);
  sink.end_object();
}

void write_rotation_correction(const kv_fab::RotationCorrection& correction, kv_json::Sink& sink) {
  sink.begin_object(6);
  sink.key("placed");
  finite_or_null(correction.placed, sink);
  sink.key("bottom");
  switch (correction.bottom) {
    case 0: sink.string(kv_fabs::word(kv_fabs::BottomAngles::FromTop)); break;
    case 1: sink.string(kv_fabs::word(kv_fabs::BottomAngles::FromBelow)); break;
    default: sink.null(); break;
  }
  sink.key("family");
  if (correction.family)
    write_rotation_family(*correction.family, sink);
  else
    sink.null();
  sink.key("part");
  if (correction.part)
    finite_or_null(*correction.part, sink);
  else
    sink.null();
  sink.key("shift");
  if (correction.shift) {
    sink.begin_array(2);
    finite_or_null((*correction.shift)[0], sink);
    finite_or_null((*correction.shift)[1], sink);
    sink.end_array();
  } else {
    sink.null();
  }
  sink.key("unknownZero");
  sink.boolean(correction.unknown_zero);
  sink.end_object();
}

}  // namespace korvane
