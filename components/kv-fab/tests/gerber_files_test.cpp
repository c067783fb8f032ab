// The layer and outline files: what each artwork object becomes (flash, draw, region),
// its aperture function and its .N and .P, the header, the origin and the failures, all
// read back by kv-gerber's reader; the fixture boards' layers read back to the area of
// their artwork.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fab_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-fab/areas.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-gerber/compare.hpp"

namespace kv_fab {
namespace {

using kv_board::Aperture;
using kv_board::ArtDraw;
using kv_board::ArtFlash;
using kv_board::ArtFunction;
using kv_board::ArtLayer;
using kv_board::ArtRegion;
using kv_board::BoardLayer;
using kv_board::PadFunction;
using GERBER_FILES_K = PadFunction::Kind;
constexpr Coord GERBER_FILES_MM = 1'000'000;

FileContext gerber_files_context(bool panel = false) {
  return FileContext{"2.4.1", "2026-12-19T10:00:00+00:00", std::nullopt, panel};
}

GerberFileRequest request(PackageFileKind kind, std::uint32_t layers, Point origin = {}) {
  GerberFileRequest r;
  r.title = std::string(title(kind));
  r.file_function = *package_file_function(kind, layers);
  r.origin = origin;
  return r;
}

// One object as read back: its kind, aperture function and net and pin attributes.
struct ReadObject {
  kv_gerber::ObjectKind kind;
  std::string function;
  std::optional<std::string> net;
  std::optional<std::string> pin;  // "R1,2"
  Point position;                  // a flash's
};

struct ReadFile {
  kv_gerber::GerberImage image;
  std::vector<ReadObject> objects;
};

std::optional<ReadFile> read_back(const std::string& text) {
  auto image = kv_gerber::read_gerber(text);
  if (!image) {
    ADD_FAILURE() << image.error().text();
    return std::nullopt;
  }
  ReadFile out{*image, {}};
  for (const auto& o : image->objects) {
    ReadObject r{o.kind, "", std::nullopt, std::nullopt, o.position};
    if (auto f = kv_gerber::object_aper_function(*image, o)) r.function = f->text();
    for (const auto& a : image->attribute_sets[o.attribute_set]) {
      std::string joined;
      for (std::size_t i = 0; i < a.values.size(); ++i) joined += (i ? "," : "") + a.values[i];
      if (a.name == ".N") r.net = joined;
      if (a.name == ".P") r.pin = joined;
    }
    out.objects.push_back(std::move(r));
  }
  return out;
}

std::string file_attribute(const kv_gerber::GerberImage& image, std::string_view name) {
  for (const auto& a : image.file_attributes) {
    if (a.name != name) continue;
    std::string joined;
    for (std::size_t i = 0; i < a.values.size(); ++i) joined += (i ? "," : "") + a.values[i];
    return joined;
  }
  return "(none)";
}

ArtFlash pad(PadFunction f, Point at, std::optional<std::string> net = "N1",
             std::optional<kv_board::PartPin> pin = kv_board::PartPin{"R1", "2"}) {
  return ArtFlash{Aperture{Aperture::Rectangle{GERBER_FILES_MM, GERBER_FILES_MM / 2}}, std::move(net), std::move(pin), at,
                  0.0, ArtFunction::of(f)};
}

kv_geom::Contour square(Coord x, Coord y, Coord side) {
  return kv_geom::Contour{{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
}

TEST(LayerFiles, ApertureFunctionsOfOuterAndInnerCopper) {
  const struct {
    PadFunction f;
    const char* outer;
    const char* inner;
  } rows[] = {
      {{GERBER_FILES_K::SmdPad}, "SMDPad,CuDef", "ComponentPad"},
      {{GERBER_FILES_K::ComponentPad}, "ComponentPad", "ComponentPad"},
      {{GERBER_FILES_K::ViaPad}, "ViaPad", "ViaPad"},
      {{GERBER_FILES_K::HeatsinkPad}, "HeatsinkPad", "HeatsinkPad"},
      {{GERBER_FILES_K::FiducialPad, true}, "FiducialPad,Local", "FiducialPad,Local"},
      {{GERBER_FILES_K::FiducialPad, false}, "FiducialPad,Global", "FiducialPad,Global"},
      {{GERBER_FILES_K::TestPad}, "TestPad", "ComponentPad"},
      {{GERBER_FILES_K::ConnectorPad}, "ConnectorPad", "ComponentPad"},
  };
  for (const auto& row : rows) {
    for (const bool outer : {true, false}) {
      ArtLayer layer{{pad(row.f, {2 * GERBER_FILES_MM, 3 * GERBER_FILES_MM})}, {}, {}, BoardLayer{0, static_cast<std::uint8_t>(outer ? 0 : 1)}};
      const auto kind = outer ? PackageFileKind::TopCopper : PackageFileKind::InnerCopper1;
      const auto text = write_layer_gerber(layer, request(kind, 4), gerber_files_context());
      ASSERT_TRUE(text) << text.error().message;
      const auto back = read_back(*text);
      ASSERT_TRUE(back);
      ASSERT_EQ(back->objects.size(), 1u);
      const auto& o = back->objects[0];
      EXPECT_EQ(o.function, outer ? row.outer : row.inner);
      EXPECT_EQ(o.net, "N1");
      // The pin only on outer copper.
      EXPECT_EQ(o.pin, outer ? std::optional<std::string>("R1,2") : std::nullopt);
    }
  }
  EXPECT_EQ(copper_aper_function(ArtFunction::conductor(), true)->text(), "Conductor");
  EXPECT_EQ(copper_aper_function(ArtFunction::non_conductor(), false)->text(), "NonConductor");
}

TEST(LayerFiles, BottomCopperOfATwoLayerBoardIsOuter) {
  ArtLayer layer{{pad({GERBER_FILES_K::SmdPad}, {0, 0})}, {}, {}, BoardLayer{0, 3}};
  const auto req = request(PackageFileKind::BottomCopper, 2);
  EXPECT_EQ(req.file_function.text(), "Copper,L2,Bot");
  const auto back = read_back(*write_layer_gerber(layer, req, gerber_files_context()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objects[0].function, "SMDPad,CuDef");
  EXPECT_EQ(back->objects[0].pin, "R1,2");
}

TEST(LayerFiles, NetsViasAndPadsOnNoNet) {
  ArtLayer layer{{pad({GERBER_FILES_K::ViaPad}, {0, 0}, "GND", std::nullopt),
                  pad({GERBER_FILES_K::SmdPad}, {GERBER_FILES_MM, 0}, std::nullopt)},
                 {ArtDraw{{kv_board::TrackPiece::Line{{0, 0}, {5 * GERBER_FILES_MM, 0}}}, std::nullopt, GERBER_FILES_MM / 4,
                          ArtFunction::conductor()}},
                 {ArtRegion{square(0, 0, GERBER_FILES_MM), "VCC", ArtFunction::conductor()}},
                 BoardLayer{0, 0}};
  const auto back = read_back(*write_layer_gerber(layer, request(PackageFileKind::TopCopper, 2),
                                                  gerber_files_context()));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->objects.size(), 4u);
  EXPECT_EQ(back->objects[0].function, "ViaPad");
  EXPECT_EQ(back->objects[0].net, "GND");
  EXPECT_EQ(back->objects[0].pin, std::nullopt);
  // No net: ".N" with an empty value, on pads, draws and regions alike.
  EXPECT_EQ(back->objects[1].net, "");
  EXPECT_EQ(back->objects[2].kind, kv_gerber::ObjectKind::Line);
  EXPECT_EQ(back->objects[2].net, "");
  EXPECT_EQ(back->objects[2].pin, std::nullopt);
  EXPECT_EQ(back->objects[3].kind, kv_gerber::ObjectKind::Region);
  EXPECT_EQ(back->objects[3].net, "VCC");
  EXPECT_EQ(back->objects[3].function, "Conductor");
}

TEST(LayerFiles, PanelFiducialsOnlyWhereThePanelPutThem) {
  const Point rail{5 * GERBER_FILES_MM, 2 * GERBER_FILES_MM};
  ArtLayer layer{{pad({GERBER_FILES_K::FiducialPad, false}, rail), pad({GERBER_FILES_K::FiducialPad, false}, {6 * GERBER_FILES_MM, 2 * GERBER_FILES_MM}),
                  pad({GERBER_FILES_K::FiducialPad, true}, rail), pad({GERBER_FILES_K::SmdPad}, rail)},
                 {},
                 {},
                 BoardLayer{0, 0}};
  auto req = request(PackageFileKind::TopCopper, 2, {GERBER_FILES_MM, GERBER_FILES_MM});
  req.panel_fiducials = {rail};
  const auto back = read_back(*write_layer_gerber(layer, req, gerber_files_context(true)));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->objects.size(), 4u);
  EXPECT_EQ(back->objects[0].function, "FiducialPad,Panel");
  EXPECT_EQ(back->objects[1].function, "FiducialPad,Global");
  // Compared before the origin shift, and only for fiducials.
  EXPECT_EQ(back->objects[2].function, "FiducialPad,Panel");
  EXPECT_EQ(back->objects[3].function, "SMDPad,CuDef");
  EXPECT_EQ(back->objects[0].position, (Point{4 * GERBER_FILES_MM, GERBER_FILES_MM}));
  EXPECT_EQ(file_attribute(back->image, ".Part"), "Array");
}

TEST(LayerFiles, ZeroLengthTrackIsFlashed) {
  ArtLayer layer{{},
                 {ArtDraw{{kv_board::TrackPiece::Line{{GERBER_FILES_MM, GERBER_FILES_MM}, {GERBER_FILES_MM, GERBER_FILES_MM}}}, "A", 300'000,
                          ArtFunction::conductor()}},
                 {},
                 BoardLayer{0, 0}};
  const auto text = write_layer_gerber(layer, request(PackageFileKind::TopCopper, 2), gerber_files_context());
  ASSERT_TRUE(text) << text.error().message;
  const auto back = read_back(*text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->objects.size(), 1u);
  EXPECT_EQ(back->objects[0].kind, kv_gerber::ObjectKind::Flash);
  EXPECT_EQ(back->objects[0].function, "Conductor");
  EXPECT_EQ(back->objects[0].position, (Point{GERBER_FILES_MM, GERBER_FILES_MM}));
  EXPECT_NE(text->find("C,0.300000"), std::string::npos);
}

TEST(LayerFiles, RegionRunsOfAdjacentEqualFunctionAndNet) {
  const auto conductor = ArtFunction::conductor();
  // Three touching squares of one net: one region, the union.
  ArtLayer one{{}, {},
               {ArtRegion{square(0, 0, GERBER_FILES_MM), "A", conductor},
                ArtRegion{square(GERBER_FILES_MM, 0, GERBER_FILES_MM), "A", conductor},
                ArtRegion{square(2 * GERBER_FILES_MM, 0, GERBER_FILES_MM), "A", conductor}},
               BoardLayer{0, 0}};
  auto back = read_back(*write_layer_gerber(one, request(PackageFileKind::TopCopper, 2), gerber_files_context()));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->objects.size(), 1u);
  ASSERT_EQ(back->objects[0].kind, kv_gerber::ObjectKind::Region);
  auto area = testing::gerber_area(*write_layer_gerber(one, request(PackageFileKind::TopCopper, 2),
                                                       gerber_files_context()),
                                   {});
  ASSERT_TRUE(area);
  EXPECT_DOUBLE_EQ(area->area(), 3.0 * GERBER_FILES_MM * GERBER_FILES_MM);
  // A, B, A: three runs; a net-less region differs from every named one.
  ArtLayer three{{}, {},
                 {ArtRegion{square(0, 0, GERBER_FILES_MM), "A", conductor},
                  ArtRegion{square(GERBER_FILES_MM, 0, GERBER_FILES_MM), "B", conductor},
                  ArtRegion{square(2 * GERBER_FILES_MM, 0, GERBER_FILES_MM), "A", conductor},
                  ArtRegion{square(3 * GERBER_FILES_MM, 0, GERBER_FILES_MM), std::nullopt, conductor},
                  ArtRegion{square(4 * GERBER_FILES_MM, 0, GERBER_FILES_MM), std::nullopt, ArtFunction::non_conductor()}},
                 BoardLayer{0, 0}};
  back = read_back(*write_layer_gerber(three, request(PackageFileKind::TopCopper, 2), gerber_files_context()));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->objects.size(), 5u);
  EXPECT_EQ(back->objects[2].net, "A");
  EXPECT_EQ(back->objects[4].function, "NonConductor");
}

TEST(LayerFiles, NonCopperFilesAreMaterialWithoutAttributes) {
  for (const auto kind : {PackageFileKind::TopSolderMask, PackageFileKind::TopSilkscreen,
                          PackageFileKind::TopPaste, PackageFileKind::BottomSolderMask}) {
    ArtLayer layer{{pad({GERBER_FILES_K::None}, {0, 0}), pad({GERBER_FILES_K::SmdPad}, {GERBER_FILES_MM, 0})},
                   {ArtDraw{{kv_board::TrackPiece::Line{{0, 0}, {GERBER_FILES_MM, 0}}}, "X", GERBER_FILES_MM / 5,
                            ArtFunction::conductor()}},
                   {ArtRegion{square(0, 0, GERBER_FILES_MM), "Y", ArtFunction::conductor()}},
                   BoardLayer{2, 0}};
    const auto text = write_layer_gerber(layer, request(kind, 2), gerber_files_context());
    ASSERT_TRUE(text) << text.error().message;
    const auto back = read_back(*text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->objects.size(), 4u);
    for (const auto& o : back->objects) {
      EXPECT_EQ(o.function, "Material");
      EXPECT_EQ(o.net, std::nullopt);
      EXPECT_EQ(o.pin, std::nullopt);
    }
    const bool mask = kind == PackageFileKind::TopSolderMask ||
                      kind == PackageFileKind::BottomSolderMask;
    EXPECT_EQ(file_attribute(back->image, ".FilePolarity"), mask ? "Negative" : "Positive");
    EXPECT_EQ(file_attribute(back->image, ".Part"), "Single");
  }
}

TEST(LayerFiles, Failures) {
  ArtLayer none{{pad({GERBER_FILES_K::None}, {0, 0})}, {}, {}, BoardLayer{0, 0}};
  auto r = write_layer_gerber(none, request(PackageFileKind::TopCopper, 2), gerber_files_context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Top copper (F.Cu): a pad without copper is on a copper layer");
  EXPECT_EQ(r.error().kind, FabError::Kind::Design);

  ArtLayer ok{{pad({GERBER_FILES_K::SmdPad}, {0, 0})}, {}, {}, BoardLayer{0, 0}};
  auto bad = gerber_files_context();
  bad.version.clear();
  r = write_layer_gerber(ok, request(PackageFileKind::TopCopper, 2), bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Top copper (F.Cu): the software version can't be empty: .GenerationSoftware "
            "requires it");

  ArtLayer zero{{ArtFlash{Aperture{Aperture::Circle{0}}, "A", std::nullopt, {0, 0}, 0.0,
                          ArtFunction::of({GERBER_FILES_K::SmdPad})}},
                {}, {}, BoardLayer{0, 3}};
  r = write_layer_gerber(zero, request(PackageFileKind::BottomCopper, 2), gerber_files_context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Bottom copper (B.Cu): ")) << r.error().message;

  r = write_outline_gerber({}, {}, request(PackageFileKind::BoardOutline, 2), bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Board outline: the software version can't be empty: .GenerationSoftware requires it");
}

TEST(LayerFiles, HeaderOfAPackageFile) {
  FileContext c{"0.9.3", std::nullopt, std::nullopt, false};
  const auto f = *package_file_function(PackageFileKind::TopSolderMask, 2);
  auto h = package_file_header(c, f, "Top solder mask");
  EXPECT_EQ(h.software_version, "0.9.3");
  EXPECT_EQ(h.creation_date, std::nullopt);
  EXPECT_EQ(h.project, std::nullopt);
  EXPECT_EQ(h.same_coordinates, std::nullopt);
  EXPECT_TRUE(h.negative);
  EXPECT_EQ(h.part.kind, kv_gerber::FilePart::Kind::Single);
  c.panel = true;
  c.project = kv_gerber::ProjectId{"Demo", "8d0c7f5e-3b1a-4c2d-9e8f-0a1b2c3d4e5f", "A"};
  h = package_file_header(c, *package_file_function(PackageFileKind::TopCopper, 2), "Top copper");
  EXPECT_FALSE(h.negative);
  EXPECT_EQ(h.part.kind, kv_gerber::FilePart::Kind::Array);
  EXPECT_EQ(h.project->name, "Demo");
}

TEST(LayerFiles, CommentFormCarriesTheSameAttributes) {
  ArtLayer layer{{pad({GERBER_FILES_K::SmdPad}, {0, 0})}, {}, {}, BoardLayer{0, 0}};
  auto req = request(PackageFileKind::TopCopper, 2);
  const auto plain = *write_layer_gerber(layer, req, gerber_files_context());
  req.attributes_as_comments = true;
  const auto comments = *write_layer_gerber(layer, req, gerber_files_context());
  EXPECT_NE(plain.find("%TF.FileFunction,Copper,L1,Top*%"), std::string::npos);
  EXPECT_EQ(comments.find("%TF"), std::string::npos);
  EXPECT_EQ(comments.find("%TO"), std::string::npos);
  EXPECT_NE(comments.find("G04 #@! TF.FileFunction,Copper,L1,Top*"), std::string::npos);
  EXPECT_NE(comments.find("G04 #@! TO.N,N1*"), std::string::npos);
  EXPECT_NE(comments.find("G04 #@! TO.P,R1,2*"), std::string::npos);
  // Our reader takes both forms to the same attributes.
  const auto a = read_back(plain), b = read_back(comments);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->objects[0].function, b->objects[0].function);
  EXPECT_EQ(a->objects[0].pin, b->objects[0].pin);
  EXPECT_EQ(a->image.file_attributes, b->image.file_attributes);
}

TEST(LayerFiles, OriginBecomesZeroAndNothingIsMirrored) {
  const Point corner{-20 * GERBER_FILES_MM, -15 * GERBER_FILES_MM};
  ArtLayer layer{{pad({GERBER_FILES_K::SmdPad}, corner), pad({GERBER_FILES_K::SmdPad}, {-10 * GERBER_FILES_MM, -5 * GERBER_FILES_MM})},
                 {ArtDraw{{kv_geom::CircularArc{{-10 * GERBER_FILES_MM, -15 * GERBER_FILES_MM}, {-5 * GERBER_FILES_MM, -15 * GERBER_FILES_MM},
                                                {-10 * GERBER_FILES_MM, -10 * GERBER_FILES_MM}, 90.0}},
                          "A", GERBER_FILES_MM / 5, ArtFunction::conductor()}},
                 {},
                 BoardLayer{0, 3}};
  const auto back =
      read_back(*write_layer_gerber(layer, request(PackageFileKind::BottomCopper, 2, corner),
                                    gerber_files_context()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objects[0].position, (Point{0, 0}));
  EXPECT_EQ(back->objects[1].position, (Point{10 * GERBER_FILES_MM, 10 * GERBER_FILES_MM}));
  const auto& arc = back->image.objects[2];
  EXPECT_EQ(arc.kind, kv_gerber::ObjectKind::Arc);
  EXPECT_EQ(arc.centre, (Point{10 * GERBER_FILES_MM, 0}));
  EXPECT_EQ(arc.start, (Point{15 * GERBER_FILES_MM, 0}));
  EXPECT_EQ(arc.end, (Point{10 * GERBER_FILES_MM, 5 * GERBER_FILES_MM}));
  EXPECT_TRUE(arc.counter_clockwise);
}

TEST(OutlineFile, ProfileDrawsAndVScoreLines) {
  kv_geom::Path box{{0, 0}, {}};
  box.line_to({10 * GERBER_FILES_MM, 0}).line_to({10 * GERBER_FILES_MM, 8 * GERBER_FILES_MM}).line_to({0, 8 * GERBER_FILES_MM}).close();
  auto req = request(PackageFileKind::BoardOutline, 2);
  const auto single = read_back(*write_outline_gerber({box}, {}, req, gerber_files_context()));
  ASSERT_TRUE(single);
  ASSERT_EQ(single->objects.size(), 4u);
  for (const auto& o : single->objects) {
    EXPECT_EQ(o.function, "Profile");
    EXPECT_EQ(o.net, std::nullopt);
  }
  EXPECT_EQ(file_attribute(single->image, ".FileFunction"), "Profile,NP");
  const auto panel = read_back(*write_outline_gerber(
      {box}, {{{5 * GERBER_FILES_MM, 0}, {5 * GERBER_FILES_MM, 8 * GERBER_FILES_MM}}, {{0, 4 * GERBER_FILES_MM}, {10 * GERBER_FILES_MM, 4 * GERBER_FILES_MM}}}, req,
      gerber_files_context(true)));
  ASSERT_TRUE(panel);
  ASSERT_EQ(panel->objects.size(), 6u);
  EXPECT_EQ(panel->objects[4].function, "Other,V-CUT");
  EXPECT_EQ(panel->objects[5].function, "Other,V-CUT");
  EXPECT_EQ(panel->image.apertures.begin()->second.diameter, PROFILE_WIDTH);
}

TEST(ErrorContext, PhrasesBeforeTheInnerText) {
  auto ok = with_file_title(kv_gerber::GerberResult<int>(7), "Plated holes");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  auto bad = with_file_title(
      kv_gerber::GerberResult<int>(std::unexpected(kv_gerber::GerberError::invalid("no"))),
      "Plated holes");
  EXPECT_EQ(bad.error().message, "Plated holes: no");
  auto art = artwork_failure(std::unexpected(std::string("a hole leaves the board")));
  EXPECT_EQ(art.error().message, "The board's artwork: a hole leaves the board");
}

// Every layer file of the fixture boards reads back to the area of its artwork; a copy
// whose layer moves or mirrors is caught.
TEST(LayerFiles, FixtureBoardsReadBackToTheirArtwork) {
  const kv_geom::ArcTolerance tol{200, false};
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    const auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    const auto& art = fixture->art;
    const auto bounds = kv_board::board_outline_bounds(fixture->board.outline);
    ASSERT_TRUE(bounds);
    const Point origin{bounds->min_x, bounds->min_y};
    const auto layers = static_cast<std::uint32_t>(fixture->board.copper_layers.size());
    std::size_t written = 0;
    for (const auto& layer : art.layers) {
      std::optional<PackageFileKind> kind;
      const auto side = layer.layer.index;
      switch (layer.layer.kind) {
        case 0:
          kind = side == 0   ? PackageFileKind::TopCopper
                 : side == 1 ? PackageFileKind::InnerCopper1
                 : side == 2 ? PackageFileKind::InnerCopper2
                             : PackageFileKind::BottomCopper;
          break;
        case 1:
          kind = side ? PackageFileKind::BottomSilkscreen : PackageFileKind::TopSilkscreen;
          break;
        case 2:
          kind = side ? PackageFileKind::BottomSolderMask : PackageFileKind::TopSolderMask;
          break;
        case 3:
          kind = side ? PackageFileKind::BottomPaste : PackageFileKind::TopPaste;
          break;
        default:
          break;
      }
      if (!kind) continue;
      const auto req = request(*kind, layers, origin);
      const auto text = write_layer_gerber(layer, req, gerber_files_context());
      ASSERT_TRUE(text) << text.error().message;
      const auto back = testing::gerber_area(*text, tol);
      ASSERT_TRUE(back);
      auto expected = artwork_area(layer, tol);
      ASSERT_TRUE(expected) << expected.error().message;
      const auto shifted = origin_shift(origin).apply_polygons(*expected);
      const auto same = kv_gerber::compare_shapes(shifted, *back, 1'000);
      ASSERT_TRUE(same);
      EXPECT_LE(same->width, 1'000) << name << " " << req.title;
      if (!shifted.empty()) {
        // Broken copies: the layer one millimetre off, and mirrored about x.
        kv_geom::Transform moved;
        moved.offset = {GERBER_FILES_MM, 0};
        const auto off = kv_gerber::compare_shapes(moved.apply_polygons(shifted), *back, 1'000);
        EXPECT_GT(off->width, 1'000) << name << " " << req.title;
        auto mirror = kv_geom::Transform::new_(0, true, {bounds->max_x - bounds->min_x, 0});
        const auto flipped =
            kv_gerber::compare_shapes(mirror->apply_polygons(shifted), *back, 1'000);
        EXPECT_GT(flipped->width, 1'000) << name << " " << req.title;
      }
      ++written;
    }
    EXPECT_GE(written, layers + 4) << name;
    // The outline file's profile encloses the outline's area.
    const auto outline = write_outline_gerber(
        art.profile, {}, request(PackageFileKind::BoardOutline, layers, origin), gerber_files_context());
    ASSERT_TRUE(outline) << outline.error().message;
    auto image = kv_gerber::read_gerber(*outline);
    ASSERT_TRUE(image);
    auto profile = kv_gerber::board_profile(*image, tol);
    ASSERT_TRUE(profile) << profile.error().text();
    const auto inside = outline_area(art.profile, tol);
    ASSERT_TRUE(inside);
    const auto same = kv_gerber::compare_shapes(origin_shift(origin).apply_polygons(*inside),
                                                *profile, 1'000);
    ASSERT_TRUE(same);
    EXPECT_LE(same->width, 1'000) << name;
  }
}

// A pour's copper layer written with the fill's polygons handed through is the file the
// union of its rings gives, byte for byte; edited regions and runs of two pours of one net
// never take a handed-through set.
TEST(LayerFiles, PourPolygonsHandedThroughWriteTheSameFile) {
  struct Board {
    std::string name;
    kv_board::BuiltBoard board;
    kv_board::Artwork art;
  };
  std::vector<Board> boards;
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    boards.push_back({name, std::move(fixture->board), std::move(fixture->art)});
  }
  for (const std::uint32_t seed : {3u, 11u, 29u}) {
    kv_board::fill_testing::GeneratedBoard g;
    g.layers = seed == 3 ? 2 : 4;
    g.parts = 60;
    g.keep_islands = seed == 29;
    auto board = kv_board::fill_testing::generated_board(seed, g);
    for (auto& p : board.pads)
      if (p.function.kind == GERBER_FILES_K::None) p.function.kind = p.hole ? GERBER_FILES_K::ComponentPad : GERBER_FILES_K::SmdPad;
    kv_board::FillCache cache;
    auto fills = kv_board::fill_board(board, cache, nullptr);
    ASSERT_TRUE(fills);
    auto art = kv_board::build_artwork(board, *fills);
    ASSERT_TRUE(art) << art.error();
    boards.push_back({"generated " + std::to_string(seed), std::move(board), std::move(*art)});
  }
  auto write = [](const ArtLayer& layer, std::uint32_t layers) {
    const auto kind = layer.layer.index == 0 ? PackageFileKind::TopCopper
                      : layer.layer.index == 1 ? PackageFileKind::InnerCopper1
                      : layer.layer.index == 2 ? PackageFileKind::InnerCopper2
                                               : PackageFileKind::BottomCopper;
    auto text = write_layer_gerber(layer, request(kind, layers, {-3 * GERBER_FILES_MM, 2 * GERBER_FILES_MM}), gerber_files_context());
    EXPECT_TRUE(text) << text.error().message;
    return text.value_or("");
  };
  auto without_sets = [](ArtLayer layer) {
    layer.region_sets.clear();
    return layer;
  };
  std::size_t handed = 0;
  for (const auto& b : boards) {
    const auto layers = static_cast<std::uint32_t>(b.board.copper_layers.size());
    for (const auto& layer : b.art.layers) {
      if (layer.layer.kind != 0 || layer.region_sets.empty()) continue;
      const auto& set = layer.region_sets.front();
      const std::size_t end = set.first + set.source->rings.size();
      ASSERT_NE(layer.region_polygons(set.first, end), nullptr) << b.name;
      ++handed;
      EXPECT_EQ(write(layer, layers), write(without_sets(layer), layers)) << b.name;
      // One ring of the pour moved: the set no longer describes the regions.
      ArtLayer moved = layer;
      for (auto& p : moved.regions[end - 1].contour.points) p.x += GERBER_FILES_MM / 10;
      EXPECT_EQ(moved.region_polygons(set.first, end), nullptr) << b.name;
      EXPECT_EQ(write(moved, layers), write(without_sets(moved), layers)) << b.name;
      // A region of the pour's net after the pour joins its run: the run is no longer the
      // pour's rings alone.
      ArtLayer joined = layer;
      joined.regions.insert(joined.regions.begin() + static_cast<std::ptrdiff_t>(end),
                            ArtRegion{square(0, 0, GERBER_FILES_MM), layer.regions[set.first].net,
                                      layer.regions[set.first].function});
      EXPECT_EQ(write(joined, layers), write(without_sets(joined), layers)) << b.name;
    }
  }
  EXPECT_GE(handed, 8u);
}

}  // namespace
}  // namespace kv_fab
