// One JSON text through every reading route, for the table tests of the
// library's records and forms.
//
// A case gives the text and what the tracked value route must give: "ok " and
// the compact text written back, or "<path> | <message>". The other routes are
// checked against it:
//   - value, untracked: the same message without its path;
//   - text, tracked: `text` when given (messages there end " at line L column
//     C"), else the value route's outcome;
//   - text, untracked: the text route's message without its path;
//   - buffered (the text held whole, then read): `buffered` when given, else
//     the value route's message without its path (nothing is tracked inside).
// Whatever reads is written, read back through the value route and must come
// out the same.
//
//   const RouteCase CASES[] = {
//       {R"({"pins":[{"number":-1}]})", "pins[0].number | pin numbers can't be negative",
//        "pins[0].number | pin numbers can't be negative at line 1 column 22"},
//   };
//   for (const RouteCase& c : CASES) check_routes(form_reader<Part>(), c);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "kv-json/buffered.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/routes.hpp"

namespace kv_library::testing {

// Reads one value from a source and writes what it read as compact text.
using FormReader =
    std::function<kv_json::ReadResult<std::string>(kv_json::Source&, const kv_json::Link&)>;

template <class T, class C = kv_json::Codec<T>>
FormReader form_reader() {
  return [](kv_json::Source& src, const kv_json::Link& link) -> kv_json::ReadResult<std::string> {
    T out{};
    if (auto ok = C::read(out, src, link); !ok) return std::unexpected(std::move(ok.error()));
    return kv_json::to_json_text<T, C>(out);
  };
}

enum class RouteKind { value, value_plain, text, text_plain, buffered };

inline std::string run_route(RouteKind route, std::string_view json, const FormReader& read) {
  kv_json::PathTracker track;
  const bool tracked = route == RouteKind::value || route == RouteKind::text;
  const auto outcome = [&](const kv_json::ReadResult<std::string>& r) -> std::string {
    if (r) return "ok " + *r;
    if (!tracked) return r.error().text();
    return kv_json::error_path_text(track.take()) + " | " + r.error().text();
  };
  switch (route) {
    case RouteKind::value:
    case RouteKind::value_plain: {
      auto v = kv_json::parse_json_value(json);
      if (!v) return "parse | " + v.error().text();
      kv_json::ValueSource src(*v, tracked ? &track : nullptr);
      // As the library reads its files and drafts (see kv_json::unindexed_points).
      src.set_unindexed_points(true);
      return outcome(read(src, kv_json::Link{}));
    }
    case RouteKind::text:
    case RouteKind::text_plain: {
      kv_json::Reader reader(json);
      kv_json::TextSource src(reader, tracked ? &track : nullptr);
      auto r = read(src, kv_json::Link{});
      if (r) {
        if (auto f = reader.finish(); !f) return (tracked ? ". | " : "") + f.error().text();
      }
      return outcome(r);
    }
    case RouteKind::buffered: {
      kv_json::Reader reader(json);
      kv_json::TextSource text(reader);
      auto held = kv_json::buffer_value(text, kv_json::Link{});
      if (!held) return "buffer | " + held.error().text();
      kv_json::BufferedSource src(*held);
      return outcome(read(src, kv_json::Link{}));
    }
  }
  return {};
}

struct RouteCase {
  std::string_view json;
  std::string_view value;  // the tracked value route's outcome
  std::string_view text = {};
  std::string_view buffered = {};
};

// "<path> | <message>" -> "<message>"; "ok ..." unchanged.
inline std::string without_path(std::string_view outcome) {
  if (outcome.starts_with("ok ")) return std::string(outcome);
  const std::size_t bar = outcome.find(" | ");
  return std::string(bar == std::string_view::npos ? outcome : outcome.substr(bar + 3));
}

inline void check_routes(const FormReader& read, const RouteCase& c) {
  SCOPED_TRACE(std::string("json: ") + std::string(c.json));
  const std::string value = run_route(RouteKind::value, c.json, read);
  EXPECT_EQ(value, c.value) << "value route";
  EXPECT_EQ(run_route(RouteKind::value_plain, c.json, read), without_path(c.value))
      << "untracked value route";
  const std::string_view text = c.text.empty() ? c.value : c.text;
  EXPECT_EQ(run_route(RouteKind::text, c.json, read), text) << "text route";
  EXPECT_EQ(run_route(RouteKind::text_plain, c.json, read), without_path(text))
      << "untracked text route";
  const std::string buffered = c.buffered.empty() ? without_path(c.value) : std::string(c.buffered);
  EXPECT_EQ(run_route(RouteKind::buffered, c.json, read), buffered) << "buffered route";
  if (value.starts_with("ok ")) {
    const std::string written = value.substr(3);
    EXPECT_EQ(run_route(RouteKind::value, written, read), value) << "read back";
  }
}

template <class T, class C = kv_json::Codec<T>>
void check_routes(std::span<const RouteCase> cases) {
  const FormReader read = form_reader<T, C>();
  for (const RouteCase& c : cases) check_routes(read, c);
}

}  // namespace kv_library::testing
