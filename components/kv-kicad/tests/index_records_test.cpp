#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kv-kicad/index/records.hpp"

namespace kv_kicad {
namespace {

namespace kl = kv_library;

std::string damaged(std::string_view reason) {
  return "the KiCad library index is damaged (" + std::string(reason) +
         "); rebuild it with `npm run kicad-index`";
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(IndexPrimitives, Varints) {
  struct Case {
    std::string in;
    std::optional<std::uint64_t> value;
    const char* reason;
  };
  const std::string nine_ff(9, '\xFF');
  const Case cases[] = {
      {bytes({0x00}), 0, ""},
      {bytes({0x7F}), 127, ""},
      {bytes({0x80, 0x01}), 128, ""},
      {bytes({0x80, 0x00}), 0, ""},  // not minimal, accepted
      {nine_ff + "\x01", ~std::uint64_t{0}, ""},
      {nine_ff + "\x7F", ~std::uint64_t{0}, ""},  // the tenth byte's high bits drop
      {nine_ff + "\x80", std::nullopt, "a number is too long"},
      {nine_ff + "\x80\x01", std::nullopt, "a number is too long"},
      {nine_ff, std::nullopt, "it ends early"},
      {bytes({0x80}), std::nullopt, "it ends early"},
      {"", std::nullopt, "it ends early"},
  };
  for (const Case& c : cases) {
    IndexReader r(c.in);
    auto v = r.next_varint();
    if (c.value) {
      ASSERT_TRUE(v) << v.error().message;
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, damaged(c.reason));
      EXPECT_FALSE(v.error().line);
    }
  }
}

TEST(IndexPrimitives, NumbersTextsFlagsAndCodes) {
  auto milli = [](std::uint64_t v) {
    IndexWriter w;
    w.put_varint(v);
    IndexReader r(w.bytes);
    return *r.next_milli();
  };
  EXPECT_EQ(milli(1), -0.001);
  EXPECT_EQ(milli(2), 0.001);
  EXPECT_EQ(milli(4), 0.002);
  EXPECT_EQ(milli(2540), 1.27);
  EXPECT_EQ(milli(2539), -1.27);
  {
    IndexWriter w;
    w.put_milli(-90.0);
    w.put_micro(0.5);
    IndexReader r(w.bytes);
    EXPECT_EQ(*IndexReader(w.bytes).next_varint(), 179999u);
    EXPECT_EQ(*r.next_milli(), -90.0);
    EXPECT_EQ(*r.next_varint(), 1000000u);
  }
  struct Case {
    std::string in;
    int what;            // 0 text, 1 bool, 2 flag, 3 layer, 4 optional zone, 5 count
    const char* reason;  // "" for success
  };
  const Case cases[] = {
      {bytes({0}), 0, ""},
      {bytes({2, 0xC3, 0x28}), 0, "text isn't UTF-8"},
      {bytes({3, 0xED, 0xA0, 0x80}), 0, "text isn't UTF-8"},  // a surrogate
      {bytes({2, 0xC0, 0x80}), 0, "text isn't UTF-8"},        // overlong
      {bytes({2, 'a'}), 0, "a count is larger than the data"},
      {bytes({2}), 1, ""},
      {bytes({2}), 2, "a presence flag is neither 0 nor 1"},
      {bytes({16}), 3, ""},
      {bytes({17}), 3, "Layer"},
      {bytes({0, 9}), 4, ""},  // absent: the next byte is not read
      {bytes({1, 3}), 4, "ZoneConnection"},
      {bytes({2, 7, 7}), 5, ""},  // equal to the bytes left
      {bytes({3, 7, 7}), 5, "a count is larger than the data"},
  };
  for (const Case& c : cases) {
    IndexReader r(c.in);
    std::optional<KicadError> error;
    auto keep = [&](auto&& v) {
      if (!v) error = v.error();
    };
    switch (c.what) {
      case 0:
        keep(r.next_text());
        break;
      case 1: {
        auto v = r.next_bool();
        keep(v);
        if (v) {
          EXPECT_TRUE(*v);
        }
        break;
      }
      case 2:
        keep(r.next_flag());
        break;
      case 3: {
        auto v = r.next_enum<kl::Layer>();
        keep(v);
        if (v) {
          EXPECT_EQ(*v, kl::Layer::user_drawings);
        }
        break;
      }
      case 4: {
        auto v = r.next_optional_enum<kl::ZoneConnection>();
        keep(v);
        if (v) {
          EXPECT_EQ(r.left(), 1u);
        }
        break;
      }
      default:
        keep(r.next_count());
        break;
    }
    if (*c.reason == 0) {
      EXPECT_FALSE(error) << c.in.size() << " " << error->message;
    } else {
      ASSERT_TRUE(error) << c.reason;
      EXPECT_EQ(error->message, damaged(c.reason));
    }
  }
}

TEST(IndexPrimitives, ListStopsAtTheFirstBadElementAndNeverReservesFromTheCount) {
  // Count 3, the second layer code bad, the third never looked at.
  const std::string list = bytes({3, 0, 17, 99});
  IndexReader r(list);
  auto v = r.next_list([](IndexReader& rr) { return rr.next_enum<kl::Layer>(); });
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, damaged("Layer"));
  EXPECT_EQ(r.left(), 1u);
  // A count of 2^60 over four bytes fails before any element is read.
  IndexWriter w;
  w.put_varint(std::uint64_t{1} << 60);
  w.bytes += "abcd";
  IndexReader big(w.bytes);
  auto l = big.next_texts();
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message, damaged("a count is larger than the data"));
}

// ---- Round trips ----

struct Random {
  std::mt19937_64 rng{12345};
  double mm() {
    return static_cast<double>(static_cast<std::int64_t>(rng() % 200001) - 100000) / 1000.0;
  }
  double ratio() { return static_cast<double>(rng() % 1000001) / 1000000.0; }
  bool coin() { return rng() % 2 == 0; }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  kl::Point point() { return {mm(), mm()}; }
  std::vector<kl::Point> points() {
    std::vector<kl::Point> p(below(5));
    for (auto& x : p) x = point();
    return p;
  }
  std::string text() {
    static const char* words[] = {"", "1", "A12", "GND", "Résistance", "µ", "x y", "漢字"};
    return words[below(8)];
  }
  template <class E>
  E code() {
    return static_cast<E>(below(IndexCode<E>::count));
  }
  template <class T, class F>
  std::optional<T> maybe(F f) {
    return coin() ? std::optional<T>(f()) : std::nullopt;
  }
};

kl::Footprint random_footprint(Random& g) {
  kl::Footprint f;
  for (std::size_t i = 0, n = 1 + g.below(6); i < n; ++i) {
    kl::Pad p;
    p.number = g.text();
    p.type = g.code<kl::PadType>();
    p.shape = g.code<kl::PadShape>();
    p.at = g.point();
    p.size = g.point();
    p.rotation = g.mm();
    p.roundrect_ratio = g.maybe<double>([&] { return g.ratio(); });
    p.chamfer_ratio = g.maybe<double>([&] { return g.ratio(); });
    for (std::size_t k = 0, m = g.below(4); k < m; ++k) p.chamfer.push_back(g.code<kl::Corner>());
    p.trapezoid_delta = g.maybe<kl::Point>([&] { return g.point(); });
    p.polygon = g.points();
    p.drill = g.maybe<kl::Drill>([&] {
      return kl::Drill{g.maybe<double>([&] { return g.mm(); }),
                       g.maybe<kl::Point>([&] { return g.point(); }),
                       g.maybe<kl::Point>([&] { return g.point(); })};
    });
    for (std::size_t k = 0, m = g.below(5); k < m; ++k) p.layers.push_back(g.code<kl::Layer>());
    p.mask_margin = g.maybe<double>([&] { return g.mm(); });
    p.paste_margin = g.maybe<double>([&] { return g.mm(); });
    p.paste_ratio = g.maybe<double>([&] { return -g.ratio(); });
    p.zone_connection = g.maybe<kl::ZoneConnection>([&] { return g.code<kl::ZoneConnection>(); });
    p.thermal = g.maybe<kl::ThermalRelief>([&] {
      return kl::ThermalRelief{g.mm(), g.mm(), g.maybe<double>([&] { return g.mm(); })};
    });
    p.die_length = g.maybe<double>([&] { return g.mm(); });
    p.property = g.maybe<kl::PadProperty>([&] { return g.code<kl::PadProperty>(); });
    f.pads.push_back(std::move(p));
  }
  const auto layer = [&] { return g.code<kl::Layer>(); };
  f.graphics.push_back(kl::GraphicLine{layer(), g.point(), g.point(), g.mm()});
  f.graphics.push_back(kl::GraphicArc{layer(), g.point(), g.point(), g.point(), g.mm()});
  f.graphics.push_back(kl::GraphicCircle{layer(), g.point(), g.mm(), g.mm(), g.coin()});
  f.graphics.push_back(kl::GraphicRect{layer(), g.point(), g.point(), g.mm(), g.coin()});
  f.graphics.push_back(kl::GraphicPolygon{layer(), g.points(), g.mm(), g.coin()});
  f.graphics.push_back(kl::GraphicText{layer(), g.text(), g.point(), g.mm(), g.mm(), g.mm()});
  f.courtyard = g.points();
  f.pin1 = g.maybe<kl::Point>([&] { return g.point(); });
  for (std::size_t k = 0, m = g.below(3); k < m; ++k) {
    f.keepouts.push_back(
        kl::Keepout{{layer()}, g.points(), g.coin(), g.coin(), g.coin(), g.coin(), g.coin()});
  }
  f.attributes = {g.code<kl::Mount>(), g.coin(), g.coin()};
  f.model = g.maybe<kl::Model3d>([&] {
    return kl::Model3d{g.maybe<std::string>([&] { return g.text(); }),
                       g.maybe<std::string>([&] { return g.text(); }),
                       {g.mm(), g.mm(), g.mm()},
                       {g.mm(), g.mm(), g.mm()},
                       {g.ratio(), g.ratio(), g.ratio()}};
  });
  return f;
}

SymbolRecord random_symbol(Random& g) {
  SymbolRecord r;
  for (std::size_t i = 0, n = g.below(6); i < n; ++i) {
    kl::Pin p = kl::Pin::make(std::to_string(i + 1), g.text(), g.code<kl::ElectricalType>());
    if (g.coin()) p.aliases = {g.text()};
    p.active_low = g.coin();
    if (g.coin()) p.functions = {{"spi0", "SCK"}, {"uart1", g.text()}};
    p.group = g.maybe<std::string>([&] { return g.text(); });
    p.description = g.maybe<std::string>([&] { return g.text(); });
    r.pins.push_back(std::move(p));
  }
  for (const auto& p : r.pins) r.kicad_names.push_back(g.coin() ? p.name : "~{" + p.name + "}");
  if (g.below(4) != 0) {
    kl::Symbol s;
    for (std::size_t i = 0; i < r.pins.size() + 2; ++i) {
      kl::SymbolPin p;
      const bool own = i >= r.pins.size();
      p.number = own ? "N" + std::to_string(i) : r.pins[i].number;
      p.name = own ? g.text() : r.pins[i].name;
      // Every other pin on one point, so some are stacked.
      p.at = i % 2 == 0 ? kl::Point{2.54, 0.0} : g.point();
      p.side = g.code<kl::Side>();
      p.length = g.mm();
      p.name_visible = g.coin();
      p.number_visible = g.coin();
      p.type = g.code<kl::ElectricalType>();
      p.active_low = g.coin();
      s.pins.push_back(std::move(p));
    }
    mark_stacked_pins(s.pins);
    s.body = g.maybe<std::array<kl::Point, 2>>([&] { return std::array{g.point(), g.point()}; });
    s.graphics.push_back(kl::symbol::Polyline{g.points(), g.mm(), g.code<kl::Fill>()});
    s.graphics.push_back(kl::symbol::Rect{g.point(), g.point(), g.mm(), g.code<kl::Fill>()});
    s.graphics.push_back(kl::symbol::Circle{g.point(), g.mm(), g.mm(), g.code<kl::Fill>()});
    s.graphics.push_back(kl::symbol::Arc{g.point(), g.point(), g.point(), g.mm()});
    s.graphics.push_back(kl::symbol::Text{g.point(), g.text(), g.mm(), g.code<kl::Align>()});
    s.reference = {g.point(), g.code<kl::Align>()};
    s.value = {g.point(), g.code<kl::Align>()};
    r.drawing = std::move(s);
  }
  for (auto* side : {&r.layout.left, &r.layout.right, &r.layout.top, &r.layout.bottom}) {
    for (std::size_t k = 0, m = g.below(4); k < m; ++k) {
      const std::size_t pick = g.below(3);
      if (pick == 0 || r.pins.empty())
        side->push_back(pick == 0 ? "" : "free text");
      else if (pick == 1)
        side->push_back("#" + r.pins[g.below(r.pins.size())].number);
      else
        side->push_back("#missing");
    }
  }
  r.notes = {g.text()};
  return r;
}

TEST(IndexRecords, RandomFootprintsRoundTrip) {
  Random g;
  for (int i = 0; i < 300; ++i) {
    kl::Footprint f = random_footprint(g);
    IndexWriter w;
    encode_index_footprint(w, f);
    w.put_byte(0xAB);  // what follows the record stays unread
    IndexReader r(w.bytes);
    auto back = decode_index_footprint(r, "F", {"Lib:F"}, "d");
    ASSERT_TRUE(back) << back.error().message;
    f.name = "F", f.aliases = {"Lib:F"}, f.description = "d";
    EXPECT_EQ(*back, f) << i;
    EXPECT_EQ(r.left(), 1u);
  }
}

TEST(IndexRecords, RandomSymbolsRoundTrip) {
  Random g;
  for (int i = 0; i < 300; ++i) {
    const SymbolRecord s = random_symbol(g);
    IndexWriter w;
    encode_index_symbol(w, s);
    IndexReader r(w.bytes);
    auto back = decode_index_symbol(r);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s) << i;
    EXPECT_EQ(r.left(), 0u);
  }
}

TEST(IndexRecords, CatalogueEntriesRoundTrip) {
  IndexSymbolEntry s{"Lib",
                     "R",
                     "Resistor",
                     {"r", "res"},
                     "R",
                     std::nullopt,
                     "Lib:F",
                     {"R_*"},
                     4294967295u,
                     2,
                     kl::Category::other,
                     std::nullopt,
                     7,
                     9};
  IndexFootprintEntry f{"Lib", "F", "", {"t"}, 3, kl::Mount::through_hole, kl::Category::led, 1, 2};
  IndexWriter w;
  encode_index_symbol_entry(w, s, 0, 5);
  encode_index_footprint_entry(w, f, 0);
  encode_index_chunk(w, {~std::uint64_t{0}, 4294967295u, 0});
  IndexReader r(w.bytes);
  std::vector<std::optional<std::uint64_t>> parents;
  const std::vector<std::string> libs{"Lib"};
  EXPECT_EQ(*decode_index_symbol_entry(r, libs, parents), s);
  EXPECT_EQ(parents, (std::vector<std::optional<std::uint64_t>>{5}));
  EXPECT_EQ(*decode_index_footprint_entry(r, libs), f);
  EXPECT_EQ(decode_index_chunk(r)->offset, ~std::uint64_t{0});  // full 64 bits
  EXPECT_EQ(r.left(), 0u);
}

TEST(IndexRecords, FixedBytes) {
  // The smallest footprint record.
  const std::string nine = bytes({0, 0, 0, 0, 0, 2, 0, 0, 0});
  IndexReader r(nine);
  auto f = decode_index_footprint(r, "N", {"L:N"}, "D");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->attributes.mount, kl::Mount::unspecified);
  EXPECT_FALSE(f->model);
  EXPECT_FALSE(f->body);
  EXPECT_EQ(f->name, "N");
  // A model with no texts and nine zeros: the scale stays zero.
  const std::string model = bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  IndexReader m(model);
  auto fm = decode_index_footprint(m, "", {}, "");
  ASSERT_TRUE(fm) << fm.error().message;
  EXPECT_EQ(fm->model->scale, (kl::Vec3{0, 0, 0}));
  // A drawing without pins, body or graphics, fields at (0, 0) left, then a layout.
  const std::string drawing = bytes({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  IndexReader d(drawing);
  auto sym = decode_index_symbol(d);
  ASSERT_TRUE(sym) << sym.error().message;
  ASSERT_TRUE(sym->drawing);
  EXPECT_TRUE(sym->drawing->pins.empty());
}

TEST(IndexRecords, StackedPins) {
  auto pin = [](double x, bool shows) {
    kl::SymbolPin p;
    p.at = {x, 0.0};
    p.name_visible = false;
    p.number_visible = shows;
    return p;
  };
  std::vector<kl::SymbolPin> a{pin(2.54, false), pin(2.5400004, true)};
  mark_stacked_pins(a);
  EXPECT_TRUE(a[0].stacked);
  EXPECT_FALSE(a[1].stacked);
  std::vector<kl::SymbolPin> b{pin(0, false), pin(0, false), pin(0, false)};
  mark_stacked_pins(b);
  EXPECT_EQ((std::vector<bool>{b[0].stacked, b[1].stacked, b[2].stacked}),
            (std::vector<bool>{false, true, true}));
  std::vector<kl::SymbolPin> c{pin(1.0, false), pin(1.001, false)};
  mark_stacked_pins(c);
  EXPECT_FALSE(c[0].stacked || c[1].stacked);
}

// One bad edit per row; each record-level reason is reached.
TEST(IndexRecords, DamageTable) {
  const std::string eleven(10, '\x80');
  struct Case {
    const char* name;
    std::string in;
    int kind;  // 0 footprint record, 1 symbol record
    const char* reason;
  };
  const std::string pad_head = bytes({1, 1, '1', 0, 0, 0, 0, 0, 0, 0, 0, 0});  // to chamfer list
  const Case cases[] = {
      {"eleven-byte count", eleven + "\x01", 0, "a number is too long"},
      {"pad type 4", bytes({1, 0, 4}), 0, "PadType"},
      {"pad shape 7", bytes({1, 0, 1, 7}), 0, "PadShape"},
      {"corner 4", pad_head + bytes({1, 4}), 0, "Corner"},
      {"pad layer 17", pad_head + bytes({0, 0, 0, 0, 1, 17}), 0, "Layer"},
      {"graphic kind 6", bytes({0, 1, 6, 0}), 0, "an unknown footprint graphic"},
      {"graphic kind 6, layer 17", bytes({0, 1, 6, 17}), 0, "Layer"},
      {"text past the record", bytes({0, 1, 5, 0, 9, 'a'}), 0, "a count is larger than the data"},
      {"mount 3", bytes({0, 0, 0, 0, 0, 3, 0, 0, 0}), 0, "Mount"},
      {"pin-1 flag 2", bytes({0, 0, 0, 2}), 0, "a presence flag is neither 0 nor 1"},
      {"cut short", bytes({0, 0, 0, 0, 0, 2, 0}), 0, "it ends early"},
      {"electrical type 11", bytes({1, 1, '1', 0, 11}), 1, "ElectricalType"},
      {"pin name past the pins", bytes({0, 1, 0, 0}), 1, "a pin name points past the pins"},
      // The overrides read whole first: damage later in the list wins.
      {"damage after a bad pin name", bytes({0, 2, 5, 0, 0, 2, 0xC3, 0x28}), 1, "text isn't UTF-8"},
      {"drawing names a missing pin", bytes({0, 0, 1, 1, 1}), 1, "a drawing names a missing pin"},
      {"side 4", bytes({0, 0, 1, 1, 0, 0, 0, 0, 0, 4}), 1, "Side"},
      {"symbol graphic 5", bytes({0, 0, 1, 0, 0, 1, 5}), 1, "an unknown symbol graphic"},
      {"fill 3", bytes({0, 0, 1, 0, 0, 1, 0, 0, 0, 3}), 1, "Fill"},
      {"align 3", bytes({0, 0, 1, 0, 0, 0, 0, 0, 3}), 1, "Align"},
      {"body flag 2", bytes({0, 0, 1, 0, 2}), 1, "a presence flag is neither 0 nor 1"},
      // One part pin: layout entry 3 is pin count + 2.
      {"layout names a missing pin", bytes({1, 1, '1', 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 3}), 1,
       "a layout names a missing pin"},
  };
  for (const Case& c : cases) {
    IndexReader r(c.in);
    std::optional<KicadError> error;
    if (c.kind == 0) {
      auto f = decode_index_footprint(r, "", {}, "");
      if (!f) error = f.error();
    } else {
      auto s = decode_index_symbol(r);
      if (!s) error = s.error();
    }
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->message, damaged(c.reason)) << c.name;
  }
  // The layout row without its damage reads: the fixture is sound apart from the edit.
  const std::string sound = bytes({1, 1, '1', 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0});
  IndexReader ok(sound);
  auto s = decode_index_symbol(ok);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->layout.left, std::vector<std::string>{"#1"});
}

TEST(IndexRecords, CatalogueEntryDamage) {
  const std::vector<std::string> libs{"A", "B"};
  struct Case {
    const char* name;
    std::string in;
    bool symbol;
    const char* reason;
  };
  const std::string big = bytes({0x80, 0x80, 0x80, 0x80, 0x10});  // 2^32
  const Case cases[] = {
      {"library 2", bytes({2}), true, "a library number is out of range"},
      {"pin count 2^32", bytes({1, 1, 'R', 0, 0, 1, 'R', 0, 0, 0}) + big, true,
       "a number is out of range"},
      {"category 17", bytes({0, 1, 'R', 0, 0, 1, 'R', 0, 0, 0, 2, 1, 17}), true,
       "an unknown category"},
      {"category cut", bytes({0, 1, 'R', 0, 0, 1, 'R', 0, 0, 0, 2, 1}), true, "it ends early"},
      {"parent flag 2", bytes({0, 1, 'R', 0, 0, 1, 'R', 0, 0, 0, 2, 1, 16, 2}), true,
       "a presence flag is neither 0 nor 1"},
      // Mount is checked before the category is read.
      {"mount 3", bytes({1, 1, 'F', 0, 0, 2, 3, 99}), false, "Mount"},
      {"category 17 after mount 2", bytes({1, 1, 'F', 0, 0, 2, 2, 17}), false,
       "an unknown category"},
      {"footprint library 2", bytes({2}), false, "a library number is out of range"},
  };
  for (const Case& c : cases) {
    IndexReader r(c.in);
    std::vector<std::optional<std::uint64_t>> parents;
    std::optional<KicadError> error;
    if (c.symbol) {
      auto e = decode_index_symbol_entry(r, libs, parents);
      if (!e) error = e.error();
    } else {
      auto e = decode_index_footprint_entry(r, libs);
      if (!e) error = e.error();
    }
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->message, damaged(c.reason)) << c.name;
  }
  // Library 1 is the last name; category 16 is other.
  const std::string sound = bytes({1, 1, 'R', 0, 0, 1, 'R', 0, 0, 0, 2, 1, 16, 0, 0, 0});
  IndexReader r(sound);
  std::vector<std::optional<std::uint64_t>> parents;
  auto e = decode_index_symbol_entry(r, libs, parents);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->library, "B");
  EXPECT_EQ(e->category, kl::Category::other);
  EXPECT_EQ(parents.size(), 1u);
  EXPECT_FALSE(parents[0]);
}

}  // namespace
}  // namespace kv_kicad
