// Reads a STEP file with OpenCASCADE's XDE reader and prints what it found, one fact a
// line, for the STEP tests to compare with the model the file was written from:
//   status <0|1>              1 when the reader answered done
//   free <n> <name>           free shapes and the first one's name
//   components <n>            components of the first free shape
//   solid <component> <valid 0|1> <volume> <r> <g> <b>   per solid, in component order
//   bbox <xmin> <ymin> <zmin> <xmax> <ymax> <zmax>
#include <cstdio>

#include <unistd.h>

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

static std::string label_name(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  TCollection_AsciiString ascii(name->Get());
  return ascii.ToCString();
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Handle(TDocStd_Document) doc;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  const bool done = reader.ReadFile(argv[1]) == IFSelect_RetDone;
  std::printf("status %d\n", done ? 1 : 0);
  if (!done || !reader.Transfer(doc)) {
    std::fflush(stdout);
    ::_exit(0);
  }
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  std::printf("free %d %s\n", free.Length(), free.IsEmpty() ? "" : label_name(free.Value(1)).c_str());
  if (free.IsEmpty()) {
    std::fflush(stdout);
    ::_exit(0);
  }
  TDF_LabelSequence components;
  shapes->GetComponents(free.Value(1), components);
  std::printf("components %d\n", components.Length());
  for (int i = 1; i <= components.Length(); ++i) {
    TDF_Label part;
    shapes->GetReferredShape(components.Value(i), part);
    const TopoDS_Shape placed = shapes->GetShape(components.Value(i));
    const TopoDS_Shape own = shapes->GetShape(part);
    TopExp_Explorer placed_solids(placed, TopAbs_SOLID);
    for (TopExp_Explorer ex(own, TopAbs_SOLID); ex.More(); ex.Next(), placed_solids.Next()) {
      const TopoDS_Shape& solid = ex.Current();
      GProp_GProps props;
      BRepGProp::VolumeProperties(placed_solids.Current(), props);
      Quantity_Color c(0, 0, 0, Quantity_TOC_RGB);
      if (!colours->GetColor(solid, XCAFDoc_ColorSurf, c)) colours->GetColor(solid, XCAFDoc_ColorGen, c);
      double r, g, b;
      c.Values(r, g, b, Quantity_TOC_sRGB);
      std::printf("solid %s %d %.9g %.4f %.4f %.4f\n", label_name(part).c_str(),
                  BRepCheck_Analyzer(solid).IsValid() ? 1 : 0, props.Mass(), r, g, b);
    }
  }
  Bnd_Box box;
  BRepBndLib::AddOptimal(shapes->GetShape(free.Value(1)), box, false, false);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  std::printf("bbox %.6f %.6f %.6f %.6f %.6f %.6f\n", x0, y0, z0, x1, y1, z1);
  // OpenCASCADE keeps its document and shapes to the end; leaving without the exit
  // handlers keeps a sanitized build's leak check off the reader's own memory.
  std::fflush(stdout);
  ::_exit(0);
}
