// X2 attribute text and values: escapes, attribute lines, header value checks, file and
// aperture functions with their parses and the file-function table, object attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-gerber/attributes.hpp"

namespace kv_gerber {
namespace {

using AttributesFields = std::vector<std::string>;
using kv_geom::I128;

TEST(Attributes, Escapes) {
  struct Case {
    const char* text;
    const char* extra;
    const char* escaped;
  };
  const Case cases[] = {
      {"Plated,PTH", "", "Plated\\u002CPTH"},
      {"R1;R2", ";", "R1\\u003BR2"},
      {"R1;R2", "", "R1;R2"},
      {"%*\\", "", "\\u0025\\u002A\\u005C"},
      {"caf\xC3\xA9", "", "caf\\u00E9"},
      {"\xF0\x9F\x98\x80", "", "\\U0001F600"},
      {"\t\x7F", "", "\\u0009\\u007F"},
      {"\xFF", "", "\\uFFFD"},  // a byte that starts no UTF-8 sequence
      {"", "", ""},
      {" ~", "", " ~"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_field(c.text, c.extra), c.escaped) << c.text;

  const std::pair<const char*, const char*> unescapes[] = {
      {"\\u002c", ","},
      {"\\u002C", ","},
      {"\\uD800", "\\uD800"},
      {"\\U0001F600", "\xF0\x9F\x98\x80"},
      {"\\U00110000", "\\U00110000"},
      {"\\", "\\"},
      {"\\x41", "\\x41"},
      {"\\u12", "\\u12"},
      {"a\\u00E9b",
       "a\xC3\xA9"
       "b"},
      {"\\\\u0041", "\\A"},
  };
  for (const auto& [text, plain] : unescapes) EXPECT_EQ(unescape_field(text), plain) << text;
}

TEST(Attributes, AttributeText) {
  EXPECT_EQ(attribute_text({".N", {"GND"}}, ""), ".N,GND");
  EXPECT_EQ(attribute_text({".SameCoordinates", {}}, ""), ".SameCoordinates");
  EXPECT_EQ(attribute_text({".N", {""}}, ""), ".N,");
  EXPECT_EQ(attribute_text({".C", {"a;b"}}, ";"), ".C,a\\u003Bb");
  const X2Attribute p = parse_attribute_text(" .P ,U1,1,");
  EXPECT_EQ(p.name, ".P");
  EXPECT_EQ(p.values, (AttributesFields{"U1", "1", ""}));
  EXPECT_EQ(parse_attribute_text(".SameCoordinates").values, AttributesFields{});
  EXPECT_EQ(parse_attribute_text(".N, a\\u002Cb ").values, AttributesFields{" a,b "});
}

TEST(Attributes, CreationDateAndGuid) {
  for (const char* ok : {"2026-11-26T19:33:05Z", "2026-11-26T19:33:05.123-08:00",
                         "2026-11-26T19:33:05.+01:00", "0000-00-00T00:00:00+00:00"})
    EXPECT_TRUE(check_creation_date(ok)) << ok;
  for (const char* bad :
       {"2026-11-26T19:33:05", "2026-11-26 19:33:05Z", "2026-11-26T19:33:05+0100",
        "2026-11-26T19:33:05Zx", "2026-11-26t19:33:05Z", "2026-11-26T19:33:05.1", ""})
    EXPECT_FALSE(check_creation_date(bad)) << bad;
  EXPECT_EQ(check_creation_date("2026-11-26").error().text(),
            "the creation date \"2026-11-26\" isn't an ISO 8601 date and time with a time zone, "
            "like 2026-11-26T19:33:05-08:00");

  EXPECT_TRUE(check_project_guid("F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6"));
  EXPECT_TRUE(check_project_guid("f81d4fae-7dec-11d0-a765-00a0c91e6bf6"));
  for (const char* bad :
       {"{F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6}", "F81D4FAE7DEC11D0A76500A0C91E6BF6",
        "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF", "G81D4FAE-7DEC-11D0-A765-00A0C91E6BF6",
        "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6-", ""})
    EXPECT_FALSE(check_project_guid(bad)) << bad;
  EXPECT_EQ(check_project_guid("x").error().text(),
            "the project GUID \"x\" isn't a GUID (like f81d4fae-7dec-11d0-a765-00a0c91e6bf6), "
            "which .ProjectId needs");
}

TEST(Attributes, ReaderHelpers) {
  EXPECT_EQ(leading_number_text("0.80mm"), "0.80");
  EXPECT_EQ(leading_number_text("x1"), "");
  EXPECT_EQ(strip_line_breaks("a\r\nb\n"), "ab");
  EXPECT_EQ(strip_white_space(" a\t\xC2\xA0"
                              "b\xE3\x80\x80"),
            "ab");
  EXPECT_EQ(parse_suffixed_integer("-1500UP"), I128{-1500});
  EXPECT_EQ(parse_suffixed_integer("+7PUPU"), I128{7});
  EXPECT_EQ(parse_suffixed_integer("UP").error(), "\"UP\" isn't a number");
  EXPECT_EQ(parse_suffixed_integer("+").error(), "\"+\" isn't a number");
  EXPECT_FALSE(parse_suffixed_integer("1x"));
  EXPECT_FALSE(parse_suffixed_integer("170141183460469231731687303715884105728"));
  EXPECT_TRUE(parse_suffixed_integer("-170141183460469231731687303715884105728"));
}

TEST(Attributes, CommentTexts) {
  EXPECT_EQ(gerber_comment_text("a%b*c\xC3\xA9;"), "a_b_c_;");
  EXPECT_EQ(excellon_comment_text("a%b*c\xC3\xA9;"), "a%b*c__");
  EXPECT_EQ(gerber_comment_text("\xF0\x9F\x98\x80"), "_");
  EXPECT_EQ(gerber_comment_text(""), "");
}

TEST(Attributes, FileFunctions) {
  struct Case {
    AttributesFields fields;
    std::optional<FileFunction> want;
    AttributesFields written;  // empty: the fields themselves
  };
  const Case cases[] = {
      {{"Copper", "L0", "Top"}, std::nullopt, {}},
      {{"Copper", "L1", "Top"}, FileFunction::copper(1, CopperSide::Top), {}},
      {{"Copper", "L2", "Inr", "Plane"},
       FileFunction::copper(2, CopperSide::Inr, CopperType::Plane),
       {}},
      {{"Copper", "L+2", "Bot"}, FileFunction::copper(2, CopperSide::Bot), {"Copper", "L2", "Bot"}},
      {{"Copper", "L1", "top"}, std::nullopt, {}},
      {{"Copper", "L4294967296", "Top"}, std::nullopt, {}},
      {{"Plated", "1", "2", "NPTH"}, std::nullopt, {}},
      {{"Plated", "1", "2", "PTH"}, FileFunction::plated_drill(1, 2, DrillSpan::Through), {}},
      {{"NonPlated", "1", "2", "NPTH", "Drill"},
       FileFunction::non_plated_drill(1, 2, DrillSpan::Through, DrillContent::Drill),
       {}},
      {{"Plated", "0", "0", "Blind", "Rout"},
       FileFunction::plated_drill(0, 0, DrillSpan::Blind, DrillContent::Rout),
       {}},
      {{"NonPlated", "2", "1", "Buried"},
       FileFunction::non_plated_drill(2, 1, DrillSpan::Buried),
       {}},
      {{" Soldermask ", "Bot "}, FileFunction::soldermask(BoardSide::Bot), {"Soldermask", "Bot"}},
      {{"\xE3\x80\x80Legend", "Top\xC2\xA0", "2"},
       FileFunction::legend(BoardSide::Top, 2),
       {"Legend", "Top", "2"}},
      {{"Soldermask", "Bot", "-1"}, std::nullopt, {}},
      {{"Soldermask", "Bot", "+"}, std::nullopt, {}},
      {{"Paste", "Top"}, FileFunction::paste(BoardSide::Top), {}},
      {{"Glue", "Bot"}, FileFunction::glue(BoardSide::Bot), {}},
      {{"Profile", "NP"}, FileFunction::profile(false), {}},
      {{"Profile", "P"}, FileFunction::profile(true), {}},
      {{"Profile"}, std::nullopt, {}},
      {{"Component", "L1", "Top"}, FileFunction::component(1, BoardSide::Top), {}},
      {{"Component", "L1", "Inr"}, std::nullopt, {}},
      {{"Vcut"}, FileFunction::vcut(), {}},
      {{"Vcut", "Top"}, FileFunction::vcut(BoardSide::Top), {}},
      {{"Drillmap"}, FileFunction::drillmap(), {}},
      {{"FabricationDrawing"}, FileFunction::fabrication_drawing(), {}},
      {{"AssemblyDrawing", "Bot"}, FileFunction::assembly_drawing(BoardSide::Bot), {}},
      {{"ArrayDrawing"}, FileFunction::array_drawing(), {}},
      {{"OtherDrawing", "x,y"}, FileFunction::other_drawing("x,y"), {}},
      {{"Other", ""}, FileFunction::other(""), {}},
      {{"Other"}, std::nullopt, {}},
      {{"Drillmap", "x"}, std::nullopt, {}},
      {{}, std::nullopt, {}},
      {{"copper", "L1", "Top"}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const std::string label = c.fields.empty() ? "(none)" : c.fields[0];
    EXPECT_EQ(parse_file_function(c.fields), c.want) << label;
    if (c.want) {
      EXPECT_EQ(c.want->fields(), c.written.empty() ? c.fields : c.written) << label;
    }
  }
  EXPECT_EQ(FileFunction::soldermask(BoardSide::Top).text(), "Soldermask,Top");
  EXPECT_EQ(FileFunction::other("a,b").text(), "Other,a,b");
}

TEST(Attributes, AperFunctions) {
  struct Case {
    AttributesFields fields;
    std::optional<AperFunction> want;
    AttributesFields written;
  };
  const Case cases[] = {
      {{"Plated", "PTH", "ViaDrill", "IIIb"},
       AperFunction::via_drill(ViaProtection::IIIb),
       {"ViaDrill", "IIIb"}},
      {{"Plated", "PTH"}, std::nullopt, {}},
      {{"NonPlated", "NPTH", "MechanicalDrill"},
       AperFunction::mechanical_drill(),
       {"MechanicalDrill"}},
      {{"Plated", "NPTH", "ViaDrill"}, std::nullopt, {}},
      {{"ViaDrill"}, AperFunction::via_drill(), {}},
      {{"ViaDrill", "None"}, AperFunction::via_drill(ViaProtection::None), {}},
      {{"ViaDrill", "VIII"}, std::nullopt, {}},
      {{"MechanicalDrill", "BreakOut"},
       AperFunction::mechanical_drill(MechanicalDrillKind::Breakout),
       {"MechanicalDrill", "Breakout"}},
      {{"MechanicalDrill", "Tooling"},
       AperFunction::mechanical_drill(MechanicalDrillKind::Tooling),
       {}},
      {{"ComponentDrill", "PressFit"}, AperFunction::component_drill(true), {}},
      {{"ComponentDrill", "Pressfit"}, std::nullopt, {}},
      {{"SMDPad"}, std::nullopt, {}},
      {{"SMDPad", "SMDef"}, AperFunction::smd_pad(PadDefinition::SMDef), {}},
      {{"BGAPad", "CuDef"}, AperFunction::bga_pad(PadDefinition::CuDef), {}},
      {{"FiducialPad", "Panel"}, AperFunction::fiducial_pad(FiducialScope::Panel), {}},
      {{"ComponentOutline", "Courtyard"},
       AperFunction::component_outline(OutlineKind::Courtyard),
       {}},
      {{"Other", "V-CUT"}, AperFunction::with_text(AperKind::Other, "V-CUT"), {}},
      {{"OtherPad", ""}, AperFunction::with_text(AperKind::OtherPad, ""), {}},
      {{"Other"}, std::nullopt, {}},
      {{"Conductor"}, AperFunction::of(AperKind::Conductor), {}},
      {{"Conductor", "x"}, std::nullopt, {}},
      {{" Conductor"}, std::nullopt, {}},  // no trimming here
      {{"Other", "a", "b"}, std::nullopt, {}},
      {{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const std::string label = c.fields.empty() ? "(none)" : c.fields.back();
    EXPECT_EQ(parse_aper_function(c.fields), c.want) << label;
    if (c.want) {
      EXPECT_EQ(c.want->fields(), c.written.empty() ? c.fields : c.written) << label;
    }
  }
  // Every kind reads back from its own fields.
  for (int k = 0; k < APER_KIND_COUNT; ++k) {
    AperFunction f = AperFunction::of(static_cast<AperKind>(k));
    EXPECT_EQ(parse_aper_function(f.fields()), f) << f.text();
  }
}

TEST(Attributes, AperFunctionOrder) {
  const std::vector<AperFunction> ascending{
      AperFunction::via_drill(),
      AperFunction::via_drill(ViaProtection::Ia),
      AperFunction::via_drill(ViaProtection::None),
      AperFunction::of(AperKind::BackDrill),
      AperFunction::component_drill(false),
      AperFunction::component_drill(true),
      AperFunction::mechanical_drill(),
      AperFunction::mechanical_drill(MechanicalDrillKind::Tooling),
      AperFunction::with_text(AperKind::OtherDrill, "a"),
      AperFunction::with_text(AperKind::OtherDrill, "ab"),
      AperFunction::with_text(AperKind::OtherDrill, "b"),
      AperFunction::with_text(AperKind::OtherDrill, "\xC3\xA9"),  // bytes above ASCII last
      AperFunction::of(AperKind::ComponentPad),
      AperFunction::with_text(AperKind::Other, ""),
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(ascending[i], ascending[i + 1]) << ascending[i].text();
}

TEST(Attributes, CheckAperFunction) {
  const FileFunction top = FileFunction::copper(1, CopperSide::Top);
  const FileFunction inner = FileFunction::copper(2, CopperSide::Inr);
  const FileFunction bottom = FileFunction::copper(2, CopperSide::Bot);
  const FileFunction component = FileFunction::component(1, BoardSide::Top);
  const FileFunction plated = FileFunction::plated_drill(1, 2, DrillSpan::Through);
  const FileFunction legend = FileFunction::legend(BoardSide::Top);
  struct Case {
    AperFunction function;
    const FileFunction* file;
    bool fits;
  };
  const Case cases[] = {
      {AperFunction::fiducial_pad(FiducialScope::Global), &component, false},
      {AperFunction::fiducial_pad(FiducialScope::Local), &component, true},
      {AperFunction::smd_pad(PadDefinition::CuDef), &inner, false},
      {AperFunction::smd_pad(PadDefinition::CuDef), &bottom, true},
      {AperFunction::bga_pad(PadDefinition::CuDef), &inner, false},
      {AperFunction::of(AperKind::ConnectorPad), &inner, false},
      {AperFunction::of(AperKind::TestPad), &inner, false},
      {AperFunction::of(AperKind::ViaPad), &inner, true},
      {AperFunction::of(AperKind::Profile), &legend, true},
      {AperFunction::of(AperKind::Profile), &component, false},
      {AperFunction::of(AperKind::Material), &plated, true},
      {AperFunction::via_drill(), &plated, true},
      {AperFunction::via_drill(), &top, false},
      {AperFunction::of(AperKind::Conductor), &plated, false},
      {AperFunction::of(AperKind::ComponentMain), &top, false},
      {AperFunction::of(AperKind::ComponentPin), &component, true},
      {AperFunction::of(AperKind::Conductor), &legend, false},
      {AperFunction::with_text(AperKind::OtherCopper, "x"), &top, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_aper_function(c.function, *c.file).has_value(), c.fits)
        << c.function.text() << " in " << c.file->text();
  EXPECT_EQ(check_aper_function(AperFunction::via_drill(), top).error().text(),
            "a ViaDrill aperture doesn't belong in a Copper,L1,Top file (Gerber 2026.05 §5.6.10)");
}

TEST(Attributes, ObjectAttributes) {
  ObjectAttributes o;
  o.component_attributes = {ComponentAttribute::text_value(ComponentAttribute::Kind::Value, "10k"),
                            ComponentAttribute::rotation(-0.0),
                            ComponentAttribute::text_value(ComponentAttribute::Kind::Value, "22k"),
                            ComponentAttribute::height_nm(2'000'000),
                            ComponentAttribute::mount_type(MountType::Pressfit),
                            ComponentAttribute::supplier_list({{"A", "1"}, {"B", "2"}})};
  o.net = "GND";
  o.pin = PinAttribute{"U1", "3", "VCC"};
  o.component = "U1";
  const std::vector<X2Attribute> want{
      {".C", {"U1"}},
      {".CHgt", {"2.0"}},
      {".CMnt", {"Pressfit"}},
      {".CRot", {"0"}},
      {".CSup", {"A", "1", "B", "2"}},
      {".CVal", {"10k"}},
      {".N", {"GND"}},
      {".P", {"U1", "3", "VCC"}},
  };
  EXPECT_EQ(o.to_attributes(), want);
  EXPECT_EQ(find_pin_attribute(want), (PinAttribute{"U1", "3", "VCC"}));
  EXPECT_EQ(find_pin_attribute({{".P", {"U2"}}}), (PinAttribute{"U2", "", std::nullopt}));
  EXPECT_EQ(find_pin_attribute({{".P", {}}, {".P", {"U3", "1"}}}), std::nullopt);
  EXPECT_EQ(ObjectAttributes{}.to_attributes(), std::vector<X2Attribute>{});
}

TEST(Attributes, ErrorText) {
  EXPECT_EQ(GerberError::syntax(GerberFileKind::Excellon, 12, "bad").text(),
            "Excellon file, line 12: bad");
  EXPECT_EQ(GerberError::syntax(GerberFileKind::Ipc356, 1, "x").text(),
            "IPC-D-356 file, line 1: x");
  EXPECT_EQ(GerberError::invalid("m").text(), "m");
  const auto geom = kv_geom::GeomError::message("g");
  EXPECT_EQ(GerberError::geometry(geom).text(), geom.fmt());
}

}  // namespace
}  // namespace kv_gerber
