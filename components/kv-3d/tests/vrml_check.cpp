// Reads a VRML 2.0 file with OpenCASCADE's own VRML reader and prints what it found,
// for the VRML tests to compare with our reader:
//   status <0|1>                              1 when the scene read without error
//   triangles <n>                             over every face of the scene's shape
//   bbox <xmin> <ymin> <zmin> <xmax> <ymax> <zmax>   of the triangulations' nodes, placed
#include <cstdio>
#include <fstream>
#include <limits>

#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <VrmlData_DataMapOfShapeAppearance.hxx>
#include <VrmlData_Scene.hxx>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1]);
  VrmlData_Scene scene;
  scene << in;
  const bool ok = scene.Status() == VrmlData_StatusOK;
  std::printf("status %d\n", ok ? 1 : 0);
  if (!ok) return 0;
  VrmlData_DataMapOfShapeAppearance appearances;
  const TopoDS_Shape shape = scene.GetShape(appearances);
  long triangles = 0;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = std::numeric_limits<double>::infinity(), hi[k] = -lo[k];
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    TopLoc_Location where;
    const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(e.Current()), where);
    if (t.IsNull()) continue;
    triangles += t->NbTriangles();
    for (int i = 1; i <= t->NbNodes(); ++i) {
      const gp_Pnt p = t->Node(i).Transformed(where.Transformation());
      const double c[3] = {p.X(), p.Y(), p.Z()};
      for (int k = 0; k < 3; ++k) lo[k] = c[k] < lo[k] ? c[k] : lo[k], hi[k] = c[k] > hi[k] ? c[k] : hi[k];
    }
  }
  std::printf("triangles %ld\n", triangles);
  std::printf("bbox %.9g %.9g %.9g %.9g %.9g %.9g\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  return 0;
}
