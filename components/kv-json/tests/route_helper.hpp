// Runs one reader over one JSON text on a chosen route and sums the outcome up
// as one line: "ok <compact text of what was read>" or "<path> | <error text>".
#pragma once

#include <string>
#include <string_view>

#include "kv-json/buffered.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/path.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/routes.hpp"

namespace fixture {

enum class Via { Value, Text, Buffered };

template <class T>
std::string outcome(Via via, std::string_view json) {
  auto failed = [](const kv_json::PathReadError& e) {
    return kv_json::error_path_text(e.path) + " | " + e.error.text();
  };
  switch (via) {
    case Via::Value: {
      auto v = kv_json::parse_json_value(json);
      if (!v) return "parse | " + v.error().text();
      auto r = kv_json::from_value_with_path<T>(*v);
      return r ? "ok " + kv_json::to_json_text(*r) : failed(r.error());
    }
    case Via::Text: {
      kv_json::Reader reader(json);
      auto r = kv_json::from_text_with_path<T>(reader);
      if (!r) return failed(r.error());
      if (auto f = reader.finish(); !f) return ". | " + f.error().text();
      return "ok " + kv_json::to_json_text(*r);
    }
    case Via::Buffered: {
      kv_json::Reader reader(json);
      kv_json::TextSource text(reader);
      auto held = kv_json::buffer_value(text, kv_json::Link{});
      if (!held) return "buffer | " + held.error().text();
      auto r = kv_json::from_buffered<T>(*held);
      return r ? "ok " + kv_json::to_json_text(*r) : "| " + r.error().text();
    }
  }
  return "";
}

struct Case {
  std::string (*run)(Via, std::string_view);
  Via via;
  std::string_view json;
  std::string_view expected;
};

}  // namespace fixture
