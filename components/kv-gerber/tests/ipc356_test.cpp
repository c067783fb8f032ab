// The IPC-D-356A netlist: exact records and header, aliases, number conversions, the
// writer's and reader's messages, every reader variation, and write -> read round trips
// held by an independent column checker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kv-gerber/ipc356.hpp"

namespace kv_gerber {
namespace {

constexpr Coord IPC356_MM = 1'000'000;

std::string pad80(std::string line) {
  line.resize(80, ' ');
  return line + "\n";
}

const std::string HEADER = pad80("P  JOB   board") + pad80("P  CODE  00") +
                           pad80("P  UNITS CUST 0") + pad80("P  arrayDim   N") +
                           pad80("P  VER   IPC-D-356A") + pad80("P  IMAGE PRIMARY");

// Runs the column checker over the text; its output, empty when the file passes.
std::string column_faults(const std::string& text) {
  static int counter = 0;
  const auto path =
      std::filesystem::temp_directory_path() /
      ("kv-ipc356-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".ipc");
  { std::ofstream(path, std::ios::binary) << text; }
  const std::string command = "python3 " KV_TEST_DATA_DIR "/ipc356_columns.py " + path.string();
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "could not run the checker";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  if (status != 0 && out.empty()) out = "checker failed";
  return out;
}

std::string write(const std::vector<TestPoint>& points, std::string job = "board") {
  auto text =
      write_ipc356({.job = std::move(job), .points = points, .designator_aliases = {}}, "0.1.0");
  EXPECT_TRUE(text) << text.error().text();
  if (!text) return {};
  EXPECT_EQ(column_faults(*text), "");
  return *text;
}

// The test records of a written file (between the comment and "999"), trailing blanks cut.
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line[0] == '3') out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return out;
}

std::vector<std::string> nname_records(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find("P  NNAME", at)) != std::string::npos) {
    std::string line = text.substr(at, 80);
    out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    at += 80;
  }
  return out;
}

TestPoint pad(std::string net, Coord x = 0, Coord y = 0) {
  TestPoint p;
  p.net = std::move(net);
  p.designator = "R1";
  p.pin = "1";
  p.access = 1;
  p.x = x;
  p.y = y;
  p.size_x = IPC356_MM;
  p.size_y = IPC356_MM;
  return p;
}

TEST(Ipc356Writer, WorkedExampleAndWholeFile) {
  TestPoint p = pad("VCC", 25'400'000, -1'270'000);
  p.size_x = IPC356_MM;
  p.size_y = IPC356_MM / 2;
  p.top_mask_open = true;
  const std::string text = write({p});
  EXPECT_EQ(
      text,
      HEADER + pad80("C  IPC-D-356A netlist written by Korvane 0.1.0") +
          pad80("327VCC              R1    -1          A01X+010000Y-000500X0394Y0197R000 S2") +
          pad80("999"));
  // Columns 33-38 blank, 39 on the access field, 75-80 blank.
  const std::string record = text.substr(7 * 81, 80);
  EXPECT_EQ(record.substr(32, 6), "      ");
  EXPECT_EQ(record.substr(38, 36), "A01X+010000Y-000500X0394Y0197R000 S2");
  EXPECT_EQ(record.substr(74), "      ");

  // No points still gives the header, the comment and the end.
  EXPECT_EQ(write({}),
            HEADER + pad80("C  IPC-D-356A netlist written by Korvane 0.1.0") + pad80("999"));
}

TEST(Ipc356Writer, JobAndVersionText) {
  const std::string job(70, 'j');
  const std::string text = write({}, job);
  EXPECT_EQ(text.substr(0, 81), "P  JOB   " + std::string(63, 'j') + std::string(8, ' ') + "\n");
  auto odd = write_ipc356({.job = "b\xc3\xbc\tx", .points = {}, .designator_aliases = {}},
                          "1\xe2\x82\xac");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->substr(0, 13), "P  JOB   b??x");
  EXPECT_NE(odd->find("Korvane 1?  "), std::string::npos);
}

TEST(Ipc356Writer, Aliases) {
  struct Case {
    std::vector<std::string> nets;
    std::vector<std::string> fields;  // net field of each net's record, in net order given
    std::vector<std::string> nnames;
  };
  const std::string long15 = "ABCDEFGHIJKLMNO";
  const std::string long70a = std::string(12, 'A') + std::string(58, 'Z');
  const std::string long70b = std::string(12, 'B') + std::string(58, 'Z');
  const Case cases[] = {
      {{"VCC"}, {"VCC"}, {}},
      {{"Vcc"}, {"N0000"}, {"P  NNAMEN0000 Vcc"}},
      {{"GND 1"}, {"N0000"}, {"P  NNAMEN0000 GND 1"}},
      {{long15}, {"N0000"}, {"P  NNAMEN0000 " + long15}},
      {{"ABCDEFGHIJKLMN"}, {"ABCDEFGHIJKLMN"}, {}},
      {{"\xc3\x9c"
        "1"},
       {"N0000"},
       {"P  NNAMEN0000 ?1"}},
      {{"N/C"}, {"N0000"}, {"P  NNAMEN0000 N/C"}},
      {{""}, {"N/C"}, {}},
      {{"N0000", "a"}, {"N0000", "N0001"}, {"P  NNAMEN0001 a"}},
      // Byte order of the names decides the aliases, not the points' order.
      {{"b", "a"}, {"N0001", "N0000"}, {"P  NNAMEN0000 a", "P  NNAMEN0001 b"}},
      {{long70a, long70b},
       {"N0000", "N0001"},
       {"P  NNAMEN0000 " + std::string(58, 'Z'), "P  NNAMEN0001 " + std::string(58, 'Z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nets.front());
    std::vector<TestPoint> points;
    for (std::size_t i = 0; i < c.nets.size(); ++i) {
      points.push_back(pad(c.nets[i]));
      points.back().designator = "U" + std::to_string(i);
    }
    const std::string text = write(points);
    EXPECT_EQ(nname_records(text), c.nnames);
    const std::vector<std::string> recs = records(text);
    ASSERT_EQ(recs.size(), c.nets.size());
    for (std::size_t i = 0; i < c.nets.size(); ++i) {
      bool found = false;
      for (const std::string& r : recs)
        if (r.substr(20, 6) == "U" + std::to_string(i) + "    ")
          found = found || r.substr(3, 14) == (c.fields[i] + std::string(14, ' ')).substr(0, 14);
      EXPECT_TRUE(found) << i;
    }
  }
}

TEST(Ipc356Writer, Numbers) {
  struct Case {
    TestPoint point;
    std::string hole;  // columns 33-38
    std::string tail;  // columns 39-74
  };
  const auto at = [](Coord x, Coord y) {
    TestPoint p = pad("VCC", x, y);
    p.size_x = 0;
    p.size_y = 0;
    return p;
  };
  const auto holed = [&](Coord d, bool plated) {
    TestPoint p = at(0, 0);
    p.hole = TestHole{d, plated};
    return p;
  };
  const auto turned = [&](double r) {
    TestPoint p = at(0, 0);
    p.rotation = r;
    return p;
  };
  const auto sized = [&](Coord w, Coord h) {
    TestPoint p = at(0, 0);
    p.size_x = w;
    p.size_y = h;
    return p;
  };
  TestPoint through = at(0, 0);
  through.access.reset();
  through.top_mask_open = true;
  through.bottom_mask_open = true;
  TestPoint bottom_open = at(0, 0);
  bottom_open.bottom_mask_open = true;
  const Case cases[] = {
      {at(1270, 0), "      ", "A01X+000001Y+000000X0000Y0000R000 S3"},
      {at(-1270, 0), "      ", "A01X-000001Y+000000X0000Y0000R000 S3"},
      {at(1269, -1269), "      ", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {at(3 * IPC356_MM, -3810), "      ", "A01X+001181Y-000002X0000Y0000R000 S3"},
      {at(3000 * IPC356_MM, -3000 * IPC356_MM), "      ", "A01X+999999Y-999999X0000Y0000R000 S3"},
      {holed(IPC356_MM, true), "D0394P", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {holed(3'200'000, false), "D1260U", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {holed(100 * IPC356_MM, true), "D9999P", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {turned(359.6), "      ", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {turned(-90), "      ", "A01X+000000Y+000000X0000Y0000R270 S3"},
      {turned(45.5), "      ", "A01X+000000Y+000000X0000Y0000R046 S3"},
      {turned(720.2), "      ", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {turned(std::nan("")), "      ", "A01X+000000Y+000000X0000Y0000R000 S3"},
      {sized(1270, 1269), "      ", "A01X+000000Y+000000X0001Y0000R000 S3"},
      {sized(30 * IPC356_MM, 0), "      ", "A01X+000000Y+000000X9999Y0000R000 S3"},
      {through, "      ", "A00X+000000Y+000000X0000Y0000R000 S0"},
      {bottom_open, "      ", "A01X+000000Y+000000X0000Y0000R000 S1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::vector<std::string> recs = records(write({c.point}));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].substr(32, 6), c.hole);
    EXPECT_EQ(recs[0].substr(38), c.tail);
    EXPECT_EQ(recs[0].substr(0, 3), !c.point.hole ? "327" : c.point.hole->plated ? "317" : "367");
  }
}

TEST(Ipc356Writer, Fields) {
  TestPoint via = pad("GND");
  via.designator = "";
  via.pin = "";
  via.mid_point = true;
  via.hole = TestHole{300'000, true};
  TestPoint utf = pad("GND");
  utf.designator =
      "\xc3\x9c"
      "1";
  EXPECT_EQ(records(write({via}))[0].substr(0, 38), "317GND" + std::string(25, ' ') + "MD0118P");
  EXPECT_EQ(records(write({utf}))[0].substr(17, 14), "   ?1    -1   ");
}

TEST(Ipc356Writer, Messages) {
  struct Case {
    TestPoint point;
    std::string message;
  };
  const auto with = [](auto change) {
    TestPoint p = pad("VCC");
    change(p);
    return p;
  };
  const Case cases[] = {
      {with([](TestPoint& p) { p.designator = "U 1"; }),
       "IPC-D-356 reference designators \"U 1\" must be at most 6 characters without spaces"},
      {with([](TestPoint& p) { p.designator = "ABCDEFG"; }),
       "IPC-D-356 reference designators \"ABCDEFG\" must be at most 6 characters without spaces"},
      {with([](TestPoint& p) {
         p.designator = "U\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc";
       }),
       "IPC-D-356 reference designators \"U??????\" must be at most 6 characters without spaces"},
      {with([](TestPoint& p) { p.pin = "12345"; }),
       "IPC-D-356 pin numbers \"12345\" must be at most 4 characters without spaces"},
      {with([](TestPoint& p) { p.pin = "\xc3\xbc 1"; }),
       "IPC-D-356 pin numbers \"? 1\" must be at most 4 characters without spaces"},
      {with([](TestPoint& p) { p.access = 0; }), "IPC-D-356 access layers run from 1 to 99, not 0"},
      {with([](TestPoint& p) { p.access = 100; }),
       "IPC-D-356 access layers run from 1 to 99, not 100"},
      {with([](TestPoint& p) {
         p.hole = TestHole{0, true};
       }),
       "IPC-D-356 sizes must be positive"},
      {with([](TestPoint& p) {
         p.hole = TestHole{0, false};
       }),
       "IPC-D-356 sizes must be positive"},
      {with([](TestPoint& p) { p.size_y = -1; }), "IPC-D-356 sizes must be positive"},
      // The designator is checked before the pin, the pin before the access, and so on.
      {with([](TestPoint& p) {
         p.designator = "U 1";
         p.pin = "12345";
         p.access = 0;
       }),
       "IPC-D-356 reference designators \"U 1\" must be at most 6 characters without spaces"},
      {with([](TestPoint& p) {
         p.access = 0;
         p.size_x = -1;
       }),
       "IPC-D-356 access layers run from 1 to 99, not 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = write_ipc356({.job = "b", .points = {c.point}, .designator_aliases = {}}, "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
  }
  // A surface pad of no size is fine.
  TestPoint zero = pad("VCC");
  zero.size_x = 0;
  zero.size_y = 0;
  EXPECT_TRUE(write_ipc356({.job = "b", .points = {zero}, .designator_aliases = {}}, "v"));
}

TEST(Ipc356Writer, TooManyAliases) {
  std::vector<TestPoint> points;
  for (int i = 0; i <= 1'679'616; ++i) {
    TestPoint p;
    p.net = "n" + std::to_string(i);
    points.push_back(std::move(p));
  }
  auto r = write_ipc356({.job = "b", .points = points, .designator_aliases = {}}, "v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "IPC-D-356 can alias at most 1,679,616 long net names");
  points.pop_back();
  auto last = write_ipc356({.job = "b", .points = points, .designator_aliases = {}}, "v");
  ASSERT_TRUE(last);
  EXPECT_NE(last->find("P  NNAMENZZZZ "), std::string::npos);
}

TEST(Ipc356Writer, RecordOrder) {
  std::vector<TestPoint> points;
  const auto add = [&](std::string net, std::string des, std::string pin, Coord x, Coord y,
                       bool mid) {
    TestPoint p;
    p.net = std::move(net);
    p.designator = std::move(des);
    p.pin = std::move(pin);
    p.x = x;
    p.y = y;
    p.mid_point = mid;
    points.push_back(p);
  };
  add("GND", "R2", "1", 0, 0, false);
  add("GND", "R1", "2", 0, 0, false);
  add("GND", "R1", "1", 5080, 0, false);
  add("GND", "R1", "1", 2540, 2540, false);
  add("GND", "R1", "1", 2540, 0, false);
  add("GND", "", "", 0, 0, true);
  add("AGND", "R9", "9", 0, 0, false);
  add("", "R0", "1", 0, 0, false);
  add("GNDX", "R0", "1", 0, 0, false);
  std::vector<std::string> got;
  for (const std::string& r : records(write(points)))
    got.push_back(r.substr(3, 28) + r.substr(41, 16));
  const std::vector<std::string> want = {
      "AGND             R9    -9   X+000000Y+000000",
      "GND                         X+000000Y+000000",
      "GND              R1    -1   X+000001Y+000000",
      "GND              R1    -1   X+000001Y+000001",
      "GND              R1    -1   X+000002Y+000000",
      "GND              R1    -2   X+000000Y+000000",
      "GND              R2    -1   X+000000Y+000000",
      "GNDX             R0    -1   X+000000Y+000000",
      "N/C              R0    -1   X+000000Y+000000",
  };
  EXPECT_EQ(got, want);
}

TEST(Ipc356Checker, CatchesABrokenFile) {
  const std::string good = write({pad("VCC")});
  // One column short, a record without its mask field, a missing end: each is caught.
  std::string short_line = good;
  short_line.erase(short_line.find("P  CODE") + 20, 1);
  std::string no_mask = good;
  no_mask.replace(no_mask.find(" S3") + 1, 2, "  ");
  std::string no_end = good.substr(0, good.size() - 81);
  EXPECT_NE(column_faults(short_line), "");
  EXPECT_NE(column_faults(no_mask), "");
  EXPECT_NE(column_faults(no_end), "");
}

// ---------------------------------------------------------------------------------------
// Reader

TestPoint read_one(const std::string& record, const std::string& before = "") {
  auto r = read_ipc356(before + record + "\n999\n");
  EXPECT_TRUE(r) << r.error().text();
  if (!r || r->points.size() != 1) {
    ADD_FAILURE() << "one point expected";
    return {};
  }
  return r->points[0];
}

TEST(Ipc356Reader, Fields) {
  const std::string base = "327VCC              R1    -1          ";
  TestPoint p = read_one(base + "A01X+000100Y+000200X0050Y0060R090 S2");
  EXPECT_EQ(p.net, "VCC");
  EXPECT_EQ(p.designator, "R1");
  EXPECT_EQ(p.pin, "1");
  EXPECT_EQ(p.access, 1u);
  EXPECT_FALSE(p.hole);
  EXPECT_EQ(p.x, 254'000);
  EXPECT_EQ(p.y, 508'000);
  EXPECT_EQ(p.size_x, 127'000);
  EXPECT_EQ(p.size_y, 152'400);
  EXPECT_EQ(p.rotation, 90.0);
  EXPECT_TRUE(p.top_mask_open);
  EXPECT_FALSE(p.bottom_mask_open);

  struct Case {
    std::string record;
    std::string before;
    TestPoint want;
  };
  const auto point = [](auto change) {
    TestPoint q;
    q.net = "VCC";
    q.designator = "R1";
    q.pin = "1";
    q.top_mask_open = true;
    q.bottom_mask_open = true;
    change(q);
    return q;
  };
  const Case cases[] = {
      // Y before X is used up; the second Y is then a size.
      {base + "Y+000200X+000100", "", point([](TestPoint& q) { q.x = 254'000; })},
      {base + "Y+000200X+000100Y0003", "", point([](TestPoint& q) {
         q.x = 254'000;
         q.size_y = 7620;
       })},
      {base + "A00X1 S3", "", point([](TestPoint& q) {
         q.x = 2540;
         q.top_mask_open = false;
         q.bottom_mask_open = false;
       })},
      {base + "X1 S257", "", point([](TestPoint& q) {
         q.x = 2540;
         q.top_mask_open = false;
       })},
      {"317VCC              R1    -1    D0394UA00X1", "", point([](TestPoint& q) {
         q.x = 2540;
         q.hole = TestHole{1'000'760, false};
       })},
      {"367VCC              R1    -1    D0394PA00X1", "", point([](TestPoint& q) {
         q.x = 2540;
         q.hole = TestHole{1'000'760, false};
       })},
      {"317VCC              R1    -1    D0394PA00X1", "", point([](TestPoint& q) {
         q.x = 2540;
         q.hole = TestHole{1'000'760, true};
       })},
      {base + "X+001000", "P  UNITS CUST 1\n", point([](TestPoint& q) { q.x = IPC356_MM; })},
      {base + "X+001000", "P  UNITS SI\n", point([](TestPoint& q) { q.x = IPC356_MM; })},
      {base + "X+001000", "P  UNITS CUST 0\n", point([](TestPoint& q) { q.x = 2'540'000; })},
      {base + "X+001000", "P  UNITS CUST 2\n", point([](TestPoint& q) { q.x = 2'540'000; })},
      {base + "X+001000", "P  UNITS SI\nP  UNITS\n", point([](TestPoint& q) { q.x = 2'540'000; })},
      // Lower-case letters and other letters are skipped; the value runs stop at anything else.
      {base + "x9 X-2 Q7 r5 Y3", "", point([](TestPoint& q) {
         q.x = -5080;
         q.y = 7620;
       })},
      {"327N/C              R1    -1          X1", "", point([](TestPoint& q) {
         q.net = "";
         q.x = 2540;
       })},
      {"327N0003            R1    -1          X1", "P  NNAMEN0003 A LONG NAME\n",
       point([](TestPoint& q) {
         q.net = "A LONG NAME";
         q.x = 2540;
       })},
      {"327NNAMEN0003       R1    -1          X1", "P  NNAMEN0003 A LONG NAME\n",
       point([](TestPoint& q) {
         q.net = "A LONG NAME";
         q.x = 2540;
       })},
      // An alias that resolves to "N/C" is no net either.
      {"327N0000            R1    -1          X1", "P  NNAMEN0000 N/C\n", point([](TestPoint& q) {
         q.net = "";
         q.x = 2540;
       })},
      // Missing trailing columns, a carriage return and a mid-point.
      {"307GND              V1         MD12PX1\r", "", point([](TestPoint& q) {
         q.net = "GND";
         q.designator = "V1";
         q.pin = "";
         q.mid_point = true;
         q.x = 2540;
         q.hole = TestHole{30'480, true};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + c.record);
    EXPECT_EQ(read_one(c.record, c.before), c.want);
  }
}

TEST(Ipc356Reader, FileStructure) {
  const std::string rec = "327VCC              R1    -1          X1\n";
  auto two =
      read_ipc356("C comment\n\nP  JOB   my board   \nP  CODE  00\nP  FOO bar\n017 skipped\n" +
                  rec + "P  JOB   second\n" + rec + "999 and text\n400 not read\n");
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(two->job, "second");
  EXPECT_EQ(two->points.size(), 2u);
  auto job = read_ipc356("P  JOB   my board   \n");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job, "my board");
  // Without "999" the file is read to its end.
  auto open = read_ipc356(rec + rec);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->points.size(), 2u);
  // Two aliases of one name stay distinguishable.
  auto twice = read_ipc356(
      "P  NNAMEN0001 LONG NAME\nP  NNAMEN0002 LONG NAME\n"
      "327N0001            R1    -1          X1\n327N0002            R1    -2          X1\n");
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->points.size(), 2u);
  EXPECT_EQ(twice->points[0].net, "LONG NAME");
  EXPECT_EQ(twice->points[1].net, "LONG NAME [N0002]");
}

TEST(Ipc356Reader, Messages) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"400 not a record\n",
       "IPC-D-356 file, line 1: \"400 not a record\" isn't an IPC-D-356 record"},
      {"P  JOB x\n\nX\n", "IPC-D-356 file, line 3: \"X\" isn't an IPC-D-356 record"},
      {"  31\n", "IPC-D-356 file, line 1: \"31\" isn't an IPC-D-356 record"},
      {"317GND\n", "IPC-D-356 file, line 1: the record has no X coordinate"},
      {"327VCC              R1    -1          X+ Y1\n",
       "IPC-D-356 file, line 1: \"+\" isn't a number"},
      {"327VCC              R1    -1          X1Y2-3\n",
       "IPC-D-356 file, line 1: \"2-3\" isn't a number"},
      {"327VCC              R1    -1          X1A\n",
       "IPC-D-356 file, line 1: \"\" isn't a number"},
      {"327VCC              R1    -1          X1R999999999999999999999999999999999999999\n",
       "IPC-D-356 file, line 1: \"999999999999999999999999999999999999999\" isn't a number"},
      {"327VCC              R1    -1          X1A-1\n",
       "IPC-D-356 file, line 1: \"-1\" isn't a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_ipc356(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  EXPECT_EQ(parse_ipc356_number("12UP").value(), 12);
  EXPECT_EQ(parse_ipc356_number("-").error().text(), "\"-\" isn't a number");
}

TEST(Ipc356, RoundTripOnTheGrid) {
  std::mt19937_64 rng(356);
  const std::vector<std::string> nets = {"",
                                         "GND",
                                         "VCC",
                                         "Vcc",
                                         "N/C",
                                         "A very long net name",
                                         "N0000",
                                         "+3V3",
                                         "a b",
                                         "\xc3\x9c"
                                         "ber"};
  for (int round = 0; round < 30; ++round) {
    std::vector<TestPoint> points;
    const int n = static_cast<int>(rng() % 25);
    for (int i = 0; i < n; ++i) {
      TestPoint p;
      p.net = nets[rng() % nets.size()];
      p.designator = rng() % 4 == 0 ? "" : "U" + std::to_string(rng() % 100);
      p.pin = rng() % 4 == 0 ? "" : std::to_string(rng() % 1000);
      if (rng() % 3) p.access = static_cast<std::uint32_t>(1 + rng() % 99);
      if (rng() % 2) p.hole = TestHole{static_cast<Coord>(1 + rng() % (20 * IPC356_MM)), rng() % 2 == 0};
      p.x = static_cast<Coord>(rng() % (400 * IPC356_MM)) - 200 * IPC356_MM;
      p.y = static_cast<Coord>(rng() % (400 * IPC356_MM)) - 200 * IPC356_MM;
      p.size_x = static_cast<Coord>(rng() % (20 * IPC356_MM));
      p.size_y = static_cast<Coord>(rng() % (20 * IPC356_MM));
      p.rotation = static_cast<double>(rng() % 7200) / 10.0 - 360.0;
      p.mid_point = rng() % 5 == 0;
      p.top_mask_open = rng() % 2;
      p.bottom_mask_open = rng() % 2;
      points.push_back(p);
    }
    const std::string text = write(points, "round " + std::to_string(round));
    auto back = read_ipc356(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->job, "round " + std::to_string(round));
    // Expected: each point on the grid, in the writer's order (sorted by net field text,
    // which for one multiset of points is checked by sorting both sides the same way).
    const auto grid = [](Coord v) {
      const Coord q = v >= 0 ? (v + 1270) / 2540 : -((-v + 1270) / 2540);
      return q * 2540;
    };
    std::vector<TestPoint> want;
    for (TestPoint p : points) {
      p.x = grid(p.x);
      p.y = grid(p.y);
      p.size_x = (p.size_x + 1270) / 2540 * 2540;
      p.size_y = (p.size_y + 1270) / 2540 * 2540;
      if (p.hole) p.hole->diameter = std::min<Coord>(grid(p.hole->diameter), 9999 * 2540);
      double r = std::fmod(p.rotation, 360.0);
      if (r < 0) r += 360;
      p.rotation = static_cast<double>(static_cast<long>(std::round(r)) % 360);
      // Names come back as their NNAME record shows them; a real net "N/C" is no net.
      if (p.net ==
          "\xc3\x9c"
          "ber")
        p.net = "?ber";
      if (p.net == "N/C") p.net = "";
      want.push_back(p);
    }
    const auto key = [](const TestPoint& p) {
      return std::tuple(p.net, p.designator, p.pin, p.x, p.y, p.mid_point, p.size_x, p.size_y,
                        p.rotation, p.access, p.hole ? p.hole->diameter : -1);
    };
    const auto by_key = [&](const TestPoint& a, const TestPoint& b) { return key(a) < key(b); };
    std::vector<TestPoint> got = back->points;
    std::sort(want.begin(), want.end(), by_key);
    std::sort(got.begin(), got.end(), by_key);
    EXPECT_EQ(got, want);
  }
}

TEST(Ipc356, TestPointNetNames) {
  std::vector<TestPoint> points(4);
  points[0].net = "";
  points[1].net = "Vcc";
  points[2].net = "vcc";
  points[3].net = "Vcc";
  const std::map<std::string, std::string> aliases = {{"Vcc", "N0000"}};
  const auto names = test_point_net_names(points, aliases);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].name, "N/C");
  EXPECT_EQ(names[1].name, "N0000");
  EXPECT_EQ(names[2].name, "vcc");
  EXPECT_EQ(names[3].name, "N0000");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(names[i].point, &points[i]);
  EXPECT_EQ(test_point_net_names(points, {})[0].name, "N/C");
}

}  // namespace
}  // namespace kv_gerber
