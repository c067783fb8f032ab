// A test driver for the python oracles: one JSON request a line on standard
// input, one JSON answer a line on standard output.
//
// Requests: {"kind": "board", "profile": file, "process": key, "options": Options,
// "size": [w, h], "quantity": n}; {"kind": "assembly" or "check", ..., "order": {...}};
// {"kind": "microstrip", "inputs": [w, h, t, er]}; {"kind": "pair", "inputs":
// [w, s, h, t, er]}; {"kind": "solve-microstrip", "inputs": [z, h, t, er]};
// {"kind": "solve-pair", "inputs": [z, s, h, t, er]}. Numbers that JSON can't
// hold are the texts "NaN", "inf" and "-inf".
//
// Answers: {"estimate": Estimate} or {"message": text}; {"problems": [[field,
// message, source or null, severity]]}; impedances as their fields in order.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <span>
#include <string>

#include "kv-fabs/impedance.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/read.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace {

using kv_json::Value;

double number(const Value* v) {
  if (v == nullptr || v->is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (v->is_string()) {
    if (v->string() == "inf") return std::numeric_limits<double>::infinity();
    if (v->string() == "-inf") return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
  }
  return v->number_as_f64();
}

std::uint32_t count(const Value* v) {
  return v == nullptr ? 0 : static_cast<std::uint32_t>(v->as_u64());
}

std::string text_of(double x) {
  if (std::isnan(x)) return "\"NaN\"";
  if (std::isinf(x)) return x > 0 ? "\"inf\"" : "\"-inf\"";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

std::string quoted(const std::string& s) {
  return kv_json::to_json_text(s);
}

kv_fabs::AssemblyOrder read_order(const Value& v) {
  const kv_json::Object& o = v.object();
  kv_fabs::AssemblyOrder order;
  if (const Value* p = o.find("minPitch")) order.min_pitch = number(p);
  if (const Value* p = o.find("minBgaPitch")) order.min_bga_pitch = number(p);
  if (const Value* p = o.find("smallestPackage")) order.smallest_package = p->string();
  order.service = o.find("service")->string();
  for (const Value& side : o.find("sides")->array()) {
    order.sides.push_back(side.string() == "top" ? kv_fabs::Side::Top : kv_fabs::Side::Bottom);
  }
  const kv_json::Array& size = o.find("size")->array();
  order.size = {number(&size[0]), number(&size[1])};
  order.boards = count(o.find("boards"));
  order.smt_joints = count(o.find("smtJoints"));
  order.tht_joints = count(o.find("thtJoints"));
  order.parts = count(o.find("parts"));
  const kv_json::Array& unique = o.find("uniqueParts")->array();
  for (std::size_t i = 0; i < 3; ++i) order.unique_parts[i] = count(&unique[i]);
  order.xray_parts = count(o.find("xrayParts"));
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: estimate_driver <profiles folder>\n";
    return 2;
  }
  std::map<std::string, kv_fabs::Profile> profiles;
  const auto profile = [&](const std::string& file) -> const kv_fabs::Profile& {
    auto found = profiles.find(file);
    if (found != profiles.end()) return found->second;
    std::ifstream in(std::string(argv[1]) + "/" + file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = kv_fabs::parse_profile(text);
    if (!read) {
      std::cerr << file << ": " << kv_fabs::to_string(read.error()) << "\n";
      std::exit(2);
    }
    return profiles.emplace(file, std::move(*read)).first->second;
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    auto parsed = kv_json::parse_json_value(line);
    if (!parsed) {
      std::cerr << "unreadable request: " << line << "\n";
      return 2;
    }
    const kv_json::Object& r = parsed->object();
    const std::string kind = r.find("kind")->string();
    const auto inputs = [&](std::size_t i) { return number(&r.find("inputs")->array()[i]); };
    if (kind == "board" || kind == "assembly" || kind == "check") {
      const kv_fabs::Profile& p = profile(r.find("profile")->string());
      auto ref = kv_fabs::find_process(std::span<const kv_fabs::Profile>(&p, 1),
                                       r.find("process")->string());
      auto options = kv_json::from_value<kv_fabs::Options>(*r.find("options"));
      if (!ref || !options) {
        std::cerr << "bad process or options: " << line << "\n";
        return 2;
      }
      if (kind == "board") {
        const kv_json::Array& size = r.find("size")->array();
        auto e = kv_fabs::board_price(*ref, *options, {number(&size[0]), number(&size[1])},
                                      count(r.find("quantity")));
        std::cout << (e ? "{\"estimate\":" + kv_json::to_json_text(*e) + "}"
                        : "{\"message\":" + quoted(e.error()) + "}");
      } else if (kind == "assembly") {
        auto e =
            kv_fabs::assembly_estimate(p, *ref->process, *options, read_order(*r.find("order")));
        std::cout << (e ? "{\"estimate\":" + kv_json::to_json_text(*e) + "}"
                        : "{\"message\":" + quoted(e.error()) + "}");
      } else {
        std::cout << "{\"problems\":[";
        bool first = true;
        for (const auto& problem : kv_fabs::Service::check_order(p, *ref->process, *options,
                                                                 read_order(*r.find("order")))) {
          std::cout << (first ? "" : ",") << "[" << quoted(problem.field) << ","
                    << quoted(problem.message) << ","
                    << (problem.source ? quoted(*problem.source) : "null") << ","
                    << (problem.severity == kv_fabs::Severity::Error ? "\"error\"" : "\"warning\"")
                    << "]";
          first = false;
        }
        std::cout << "]}";
      }
    } else if (kind == "microstrip") {
      auto z = kv_fabs::microstrip_impedance({inputs(0), inputs(1), inputs(2), inputs(3)});
      if (z) {
        std::cout << "{\"values\":[" << text_of(z->z0) << "," << text_of(z->effective_er) << ","
                  << (z->in_range ? "true" : "false") << "]}";
      } else {
        std::cout << "{\"message\":" << quoted(z.error()) << "}";
      }
    } else if (kind == "pair") {
      auto z = kv_fabs::coupled_microstrip_impedance(
          {inputs(0), inputs(1), inputs(2), inputs(3), inputs(4)});
      if (z) {
        std::cout << "{\"values\":[" << text_of(z->differential) << "," << text_of(z->common) << ","
                  << text_of(z->odd) << "," << text_of(z->even) << "," << text_of(z->odd_er) << ","
                  << text_of(z->even_er) << "," << (z->in_range ? "true" : "false") << "]}";
      } else {
        std::cout << "{\"message\":" << quoted(z.error()) << "}";
      }
    } else if (kind == "solve-microstrip" || kind == "solve-pair") {
      auto w =
          kind == "solve-microstrip"
              ? kv_fabs::solve_microstrip_width(inputs(0), inputs(1), inputs(2), inputs(3))
              : kv_fabs::solve_pair_width(inputs(0), inputs(1), inputs(2), inputs(3), inputs(4));
      std::cout << (w ? "{\"width\":" + text_of(*w) + "}"
                      : "{\"message\":" + quoted(w.error()) + "}");
    } else {
      std::cerr << "unknown kind: " << kind << "\n";
      return 2;
    }
    std::cout << "\n";
  }
  return 0;
}
