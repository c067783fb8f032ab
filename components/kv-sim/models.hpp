// Number and text forms of the netlist, the device-model catalogue and the
// regulator subcircuits. Netlists must come out byte-identical from run to run,
// so every number the netlist holds goes through one of these forms.
#pragma once

#include <string>
#include <string_view>

namespace kv_sim {

// x rounded to n significant digits, half away from zero; zero and non-finite
// values are returned unchanged.
double round_significant(double x, int n);

// An element value or model parameter: about twelve significant digits with a
// SPICE scale suffix ("4.7u", "1k", "2.2Meg"); exponent form below ~1e-15 and from
// 1e15 up; zero, infinities and NaN all give "0", since ngspice reads no others.
std::string spice_number(double x);
// Drops trailing zeros (and then a trailing point) of a mantissa that has a
// point, and the "+" after an "e".
std::string trim_number(std::string_view s);
// A number inside a behavioural-source expression: shortest round-trip digits,
// plain from 0.001 up to 1e6, exponent form ("9e-4", "1e6") elsewhere.
std::string plain_number(double x);
// A value shown to people: three significant digits with an SI prefix, a space
// and the unit ("10 mA", "123 µA").
std::string quantity_text(double x, std::string_view unit);
// Plain ASCII for a netlist comment: line breaks become spaces and the few
// non-ASCII signs of values get ASCII spellings ("Ω" as "ohm"); the rest "?".
std::string ascii_text(std::string_view text);
// A model id as a piece of a SPICE name: "-" and "." become "_".
std::string model_name_part(std::string_view id);

}  // namespace kv_sim
