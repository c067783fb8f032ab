#include "kv-pdf/documents.hpp"

#include <gtest/gtest.h>

namespace kv_pdf {
namespace {

TEST(DocumentKinds, OnlyTheSevenExactNamesAreKinds) {
  struct Row {
    const char* name;
    DocumentKind kind;
  } rows[] = {
      {"schematic", DocumentKind::Schematic},
      {"assembly", DocumentKind::Assembly},
      {"assembly-top", DocumentKind::AssemblyTop},
      {"assembly-bottom", DocumentKind::AssemblyBottom},
      {"fabrication", DocumentKind::Fabrication},
      {"bom", DocumentKind::Bom},
      {"documentation", DocumentKind::Documentation},
      {"Assembly", DocumentKind::Other},
      {"BOM", DocumentKind::Other},
      {"documentation ", DocumentKind::Other},
      {" bom", DocumentKind::Other},
      {"", DocumentKind::Other},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(document_kind_from_name(r.name), r.kind) << r.name;
    if (r.kind != DocumentKind::Other) {
      EXPECT_EQ(document_kind_name(r.kind), r.name);
    }
  }
  EXPECT_EQ(document_kind_name(DocumentKind::Other), "");
}

TEST(DocumentKinds, TitlesAndSubjects) {
  struct Row {
    DocumentKind kind;
    const char* title;
    const char* subject;
  } rows[] = {
      {DocumentKind::Schematic, "Schematic", "The circuit's schematic"},
      {DocumentKind::Assembly, "Assembly drawings",
       "Where each part goes, side by side, and the placement lists"},
      {DocumentKind::AssemblyTop, "Assembly drawing, top side",
       "Where each part goes on the top side, and the side's placement list"},
      {DocumentKind::AssemblyBottom, "Assembly drawing, bottom side",
       "Where each part goes on the bottom side, and the side's placement list"},
      {DocumentKind::Fabrication, "Fabrication drawing",
       "The board's outline, drills, stackup and fabrication notes"},
      {DocumentKind::Bom, "Bill of materials", "The parts to buy and place"},
      {DocumentKind::Documentation, "Documentation pack",
       "Schematic, assembly drawings, fabrication drawing and bill of materials"},
      {DocumentKind::Other, "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(document_title(r.kind), r.title);
    EXPECT_EQ(document_subject(r.kind, true), r.subject);
  }
  EXPECT_EQ(document_subject(DocumentKind::Bom, false), "The parts to buy");
  EXPECT_EQ(document_subject(static_cast<DocumentKind>(200), true), "");
  EXPECT_EQ(document_title(static_cast<DocumentKind>(200)), "");
}

TEST(PdfOptions, DefaultsAndTheDateFromTheTimestamp) {
  const auto o = PdfOptions::make();
  EXPECT_EQ(o.colours, SchematicColours::print());
  const auto& c = o.colours;
  EXPECT_EQ(c.background, "#ffffff");
  EXPECT_EQ(c.paper, "#ffffff");
  EXPECT_EQ(c.border, "#000000");
  EXPECT_EQ(c.frame, "#808080");
  EXPECT_EQ(c.symbol_fill, "#ffffff");
  for (const std::string* e : {&c.frame_title, &c.symbol, &c.pin, &c.pin_text, &c.symbol_text,
                               &c.wire, &c.junction, &c.label, &c.power_label, &c.no_connect,
                               &c.bus})
    EXPECT_EQ(*e, "#000000");
  EXPECT_EQ(c.highlight, "#e8590c");
  EXPECT_FALSE(o.revision);
  EXPECT_FALSE(o.date);
  EXPECT_FALSE(o.timestamp);
  EXPECT_TRUE(o.state_ipc_class);
  EXPECT_EQ(o.ipc_class, 2);
  EXPECT_FALSE(o.show_values);

  struct Row {
    const char* stamp;
    const char* date;
  } rows[] = {{"2024-05-01T10:00:00Z", "2024-05-01"},
              {"2024-05", "2024-05"},
              {"", ""},
              // Characters, not bytes: a multi-byte character is kept whole.
              {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x",
               "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}};
  for (const auto& r : rows) {
    auto with = PdfOptions::make();
    with.set_timestamp(r.stamp);
    EXPECT_EQ(with.timestamp, r.stamp);
    EXPECT_EQ(with.date, r.date);
  }
}

}  // namespace
}  // namespace kv_pdf
