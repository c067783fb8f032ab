// The placement and routing option records: both forms, the members' conversions, the
// untagged board fitting, and what no JSON may set.
#include <gtest/gtest.h>

#include <limits>
#include <span>

#include "jobs/frame.hpp"
#include "jobs/requests.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace korvane::jobs {
namespace {

template <class T>
std::expected<T, std::string> requests_read(std::string_view json) {
  auto value = kv_json::parse_json_value(json);
  EXPECT_TRUE(value.has_value()) << json;
  if (!value) return std::unexpected(std::string("not JSON"));
  auto record = kv_json::from_value<T>(*value);
  if (!record) return std::unexpected(record.error().text());
  return std::move(*record);
}

// An accepted record writes and reads back equal, in the object form.
template <class T>
void requests_round_trip(const T& record) {
  const std::string text = kv_json::to_json_text(record);
  auto again = requests_read<T>(text);
  ASSERT_TRUE(again.has_value()) << text << ": " << again.error();
  EXPECT_EQ(*again, record) << text;
}

template <class T>
struct RequestsRow {
  const char* json;
  std::expected<T, std::string> expect;
};

template <class T>
void check_rows(std::span<const RequestsRow<T>> rows) {
  for (const RequestsRow<T>& row : rows) {
    SCOPED_TRACE(row.json);
    auto got = requests_read<T>(row.json);
    if (row.expect) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *row.expect);
      requests_round_trip(*got);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), row.expect.error());
    }
  }
}

std::unexpected<std::string> fails(std::string text) {
  return std::unexpected(std::move(text));
}

const std::string REQUEST_KEYS =
    "expected one of `parts`, `seed`, `effort`, `starts`, `allowBottom`, `keepPlaced`, "
    "`fitBoard`, `aspect`, `planPins`, `reroute`, `note`";
const std::string UNTAGGED = "data did not match any variant of untagged enum FitBoard";

Request with(auto&& change) {
  Request r;
  change(r);
  return r;
}

TEST(RequestReader, ObjectAndArrayForms) {
  const RequestsRow<Request> rows[] = {
      {"{}", Request{}},
      {"[]", Request{}},
      {R"({"parts":null})", fails("invalid type: null, expected a sequence")},
      {R"({"allowBottom":null})", fails("invalid type: null, expected a boolean")},
      {R"({"keepPlaced":null})", fails("invalid type: null, expected a boolean")},
      {R"({"planPins":null,"seed":null,"note":null,"fitBoard":null,"effort":null})", Request{}},
      {R"({"parts":["U1","usb","U1"]})", with([](Request& r) { r.parts = {"U1", "usb", "U1"}; })},
      {R"({"parts":["U1",2]})", fails("invalid type: integer `2`, expected a string")},
      {R"({"parts":"U1"})", fails("invalid type: string \"U1\", expected a sequence")},
      {R"({"seed":18446744073709551615})",
       with([](Request& r) { r.seed = std::numeric_limits<std::uint64_t>::max(); })},
      {R"({"seed":0})", with([](Request& r) { r.seed = 0; })},
      {R"({"seed":-1})", fails("invalid value: integer `-1`, expected u64")},
      {R"({"seed":7.0})", fails("invalid type: floating point `7.0`, expected u64")},
      {R"({"seed":"7"})", fails("invalid type: string \"7\", expected u64")},
      {R"({"starts":0})", with([](Request& r) { r.starts = 0; })},
      {R"({"starts":100})", with([](Request& r) { r.starts = 100; })},
      {R"({"starts":-1})", fails("invalid value: integer `-1`, expected usize")},
      {R"({"starts":4e0})", fails("invalid type: floating point `4.0`, expected usize")},
      {R"({"effort":5})", with([](Request& r) { r.effort = 5.0; })},
      {R"({"effort":-1})", with([](Request& r) { r.effort = -1.0; })},
      {R"({"effort":"x"})", fails("invalid type: string \"x\", expected f64")},
      {R"({"aspect":0,"reroute":false})", with([](Request& r) {
         r.aspect = 0.0;
         r.reroute = false;
       })},
      {R"({"planPins":1})", fails("invalid type: integer `1`, expected a boolean")},
      {R"({"note":"for the enclosure"})", with([](Request& r) { r.note = "for the enclosure"; })},
      {R"({"note":3})", fails("invalid type: integer `3`, expected a string")},
      {R"({"allowBottom":true,"keepPlaced":true})", with([](Request& r) {
         r.allow_bottom = true;
         r.keep_placed = true;
       })},
      {R"({"Parts":[]})", fails("unknown field `Parts`, " + REQUEST_KEYS)},
      {R"({"room":"more"})", fails("unknown field `room`, " + REQUEST_KEYS)},
      {R"({"extraRoom":0.5})", fails("unknown field `extraRoom`, " + REQUEST_KEYS)},
      {R"("fast")", fails("invalid type: string \"fast\", expected struct Request")},
      {"null", fails("invalid type: null, expected struct Request")},
      {"7", fails("invalid type: integer `7`, expected struct Request")},
      // The array form: the members in declaration order, trailing ones left off.
      {R"([["U1"],7])", with([](Request& r) {
         r.parts = {"U1"};
         r.seed = 7;
       })},
      {R"([null])", fails("invalid type: null, expected a sequence")},
      {R"([[],null])", Request{}},
      {R"([[],null,null,null,null])", fails("invalid type: null, expected a boolean")},
      {R"([[],1,0.5,2,true,false,{"width":50},1.5,false,true,"n"])", with([](Request& r) {
         r.seed = 1;
         r.effort = 0.5;
         r.starts = 2;
         r.allow_bottom = true;
         r.fit_board = FitSide{50.0, std::nullopt, std::nullopt};
         r.aspect = 1.5;
         r.plan_pins = false;
         r.reroute = true;
         r.note = "n";
       })},
      {R"([[],1,2,3,false,false,null,null,null,null,null,1])",
       fails("invalid length 12, expected fewer elements in array")},
      // A bad element among the first eleven is answered before the length.
      {R"([[],-1,2,3,false,false,null,null,null,null,null,1])",
       fails("invalid value: integer `-1`, expected u64")},
  };
  check_rows<Request>(rows);
}

TEST(FitBoardReader, UntaggedForms) {
  auto fit = [](FitBoard f) { return with([&](Request& r) { r.fit_board = f; }); };
  const RequestsRow<Request> rows[] = {
      {R"({"fitBoard":true})", fit(true)},
      {R"({"fitBoard":false})", fit(false)},
      {R"({"fitBoard":{"width":50}})", fit(FitSide{50.0, std::nullopt, std::nullopt})},
      {R"({"fitBoard":{"height":30,"room":"more"}})", fit(FitSide{std::nullopt, 30.0, Room::more})},
      {R"({"fitBoard":{"room":"more"}})", fit(FitSide{std::nullopt, std::nullopt, Room::more})},
      {R"({"fitBoard":{"room":{"more":null}}})", fit(FitSide{std::nullopt, std::nullopt, Room::more})},
      {R"({"fitBoard":{}})", fit(FitSide{})},
      {R"({"fitBoard":[]})", fit(FitSide{})},
      {R"({"fitBoard":[40,30,"more"]})", fit(FitSide{40.0, 30.0, Room::more})},
      {R"({"fitBoard":{"width":50,"height":null}})", fit(FitSide{50.0, std::nullopt, std::nullopt})},
      {R"({"fitBoard":[40,30,"more",1]})", fails(UNTAGGED)},
      {R"({"fitBoard":{"room":"less"}})", fails(UNTAGGED)},
      {R"({"fitBoard":{"room":{"more":1}}})", fails(UNTAGGED)},
      {R"({"fitBoard":{"depth":5}})", fails(UNTAGGED)},
      {R"({"fitBoard":{"width":"50"}})", fails(UNTAGGED)},
      {R"({"fitBoard":50})", fails(UNTAGGED)},
      {R"({"fitBoard":"yes"})", fails(UNTAGGED)},
  };
  check_rows<Request>(rows);
}

// The extra-room fraction is the tool's to fill: no input sets it, and it is never
// written.
TEST(RequestReader, ExtraRoomIsNeverRead) {
  for (const char* json : {R"({"fitBoard":{"room":"more"}})", R"([[],1,1,1,true,true,{"room":"more"},2])",
                           "{}"}) {
    auto r = requests_read<Request>(json);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->extra_room.has_value());
  }
  Request filled;
  filled.extra_room = 0.25;
  EXPECT_EQ(kv_json::to_json_text(filled), "{}");
}

TEST(RouteRequestReader, ObjectAndArrayForms) {
  auto with_route = [](auto&& change) {
    RouteRequest r;
    change(r);
    return r;
  };
  const std::string keys =
      "expected one of `nets`, `keepExisting`, `timeLimit`, `grid`, `note`";
  const RequestsRow<RouteRequest> rows[] = {
      {"{}", RouteRequest{}},
      {"[]", RouteRequest{}},
      {R"({"nets":null})", fails("invalid type: null, expected a sequence")},
      {R"({"keepExisting":null})", fails("invalid type: null, expected a boolean")},
      {R"({"timeLimit":null,"grid":null,"note":null})", RouteRequest{}},
      {R"({"nets":["GND","USB_D+"]})", with_route([](RouteRequest& r) { r.nets = {"GND", "USB_D+"}; })},
      {R"({"nets":["GND",5]})", fails("invalid type: integer `5`, expected a string")},
      {R"({"nets":"GND"})", fails("invalid type: string \"GND\", expected a sequence")},
      {R"({"timeLimit":45})", with_route([](RouteRequest& r) { r.time_limit = 45.0; })},
      {R"({"timeLimit":0,"grid":2})", with_route([](RouteRequest& r) {
         r.time_limit = 0.0;
         r.grid = 2.0;
       })},
      {R"({"timeLimit":"45"})", fails("invalid type: string \"45\", expected f64")},
      {R"({"grid":0.1})", with_route([](RouteRequest& r) { r.grid = 0.1; })},
      {R"({"KeepExisting":true})", fails("unknown field `KeepExisting`, " + keys)},
      {R"({"seed":1})", fails("unknown field `seed`, " + keys)},
      {R"("all")", fails("invalid type: string \"all\", expected struct RouteRequest")},
      {R"([["GND"],true,20])", with_route([](RouteRequest& r) {
         r.nets = {"GND"};
         r.keep_existing = true;
         r.time_limit = 20.0;
       })},
      {R"([["GND"],null])", fails("invalid type: null, expected a boolean")},
      {R"([[],false,1,2,null,3])", fails("invalid length 6, expected fewer elements in array")},
  };
  check_rows<RouteRequest>(rows);
}

// The jobs' "options": missing or null are the defaults; a fault names the argument.
TEST(JobOptions, MissingNullAndFaults) {
  struct Case {
    const char* command;
    const char* body;
    std::string expect;  // "" when the defaults are read
  };
  const Case cases[] = {
      {"autoplace", R"({"id":"p"})", ""},
      {"autoplace", R"({"id":"p","options":null})", ""},
      {"autoplace", R"({"id":"p","options":[]})", ""},
      {"autoplace", R"({"id":"p","options":"fast"})",
       "invalid args `options` for command `autoplace`: invalid type: string \"fast\", expected "
       "struct Request"},
      {"autoroute", R"({"id":"p","options":"all"})",
       "invalid args `options` for command `autoroute`: invalid type: string \"all\", expected "
       "struct RouteRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Invocation invocation;
    invocation.command = c.command;
    invocation.payload.body = c.body;
    auto call = Call::open(invocation);
    ASSERT_TRUE(call.has_value());
    std::string got;
    if (std::string_view(c.command) == "autoplace") {
      auto requests_read = job_options<Request>(*call);
      got = requests_read ? (*requests_read == Request{} ? "" : "not the defaults") : requests_read.error();
    } else {
      auto requests_read = job_options<RouteRequest>(*call);
      got = requests_read ? (*requests_read == RouteRequest{} ? "" : "not the defaults") : requests_read.error();
    }
    EXPECT_EQ(got, c.expect);
  }
}

}  // namespace
}  // namespace korvane::jobs
