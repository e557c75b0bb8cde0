// The STEP benchmark's helper (bench/step_scaling.py):
//   matvisu-step-bench template flat FILE
//   matvisu-step-bench template balanced SUBASSEMBLIES FILE
//     writes, through Open CASCADE's writer, the smallest file of the kind
//     that the script then grows: an assembly of two uses of one coloured
//     part, or of SUBASSEMBLIES sub-assemblies, each its own product, of
//     two uses of it;
//   matvisu-step-bench readfile FILE
//     parses FILE with Open CASCADE's STEPCAFControl_Reader::ReadFile alone
//     and prints the seconds it took;
//   matvisu-step-bench transfer FILE
//     parses it and transfers it into an XCAF document (names, colours,
//     layers, colours in context), as the full read does, and prints the
//     seconds of the parse and of both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <BRepPrimAPI_MakeBox.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

namespace {

TDF_Label NewAssembly(const Handle(XCAFDoc_ShapeTool) & shapes, const char *name) {
  const TDF_Label assembly = shapes->NewShape();
  TDataStd_Name::Set(assembly, TCollection_ExtendedString(name));
  return assembly;
}

void AddTwice(const Handle(XCAFDoc_ShapeTool) & shapes, const TDF_Label &assembly,
              const TDF_Label &shape) {
  for (int use = 1; use <= 2; ++use) {
    gp_Trsf placement;
    placement.SetTranslation(gp_Vec(5.0 * use, 0, 0));
    shapes->AddComponent(assembly, shape, TopLoc_Location(placement));
  }
}

int WriteTemplate(int subAssemblies, const char *fileName) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const Handle(XCAFDoc_ShapeTool) shapes =
      XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TDF_Label peg = shapes->AddShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), false);
  TDataStd_Name::Set(peg, TCollection_ExtendedString("peg"));
  XCAFDoc_DocumentTool::ColorTool(document->Main())
      ->SetColor(peg, Quantity_Color(0.2, 0.4, 0.6, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  const TDF_Label top = NewAssembly(shapes, "top");
  if (subAssemblies == 0)
    AddTwice(shapes, top, peg);
  for (int number = 1; number <= subAssemblies; ++number) {
    const TDF_Label sub = NewAssembly(shapes, ("sub " + std::to_string(number)).c_str());
    AddTwice(shapes, sub, peg);
    gp_Trsf placement;
    placement.SetTranslation(gp_Vec(0, 0, 10.0 * number));
    shapes->AddComponent(top, sub, TopLoc_Location(placement));
  }
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  const bool written = writer.Transfer(document, STEPControl_AsIs) &&
                       writer.Write(fileName) == IFSelect_RetDone;
  XCAFApp_Application::GetApplication()->Close(document);
  return written ? 0 : 1;
}

int TimeReadFile(const char *fileName) {
  const auto start = std::chrono::steady_clock::now();
  STEPCAFControl_Reader reader;
  if (reader.ReadFile(fileName) != IFSelect_RetDone)
    return 1;
  std::printf(
      "%.3f\n",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

int TimeTransfer(const char *fileName) {
  const auto start = std::chrono::steady_clock::now();
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  reader.SetSHUOMode(true);
  if (reader.ReadFile(fileName) != IFSelect_RetDone)
    return 1;
  const auto parsed = std::chrono::steady_clock::now();
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (!reader.Transfer(document))
    return 1;
  const auto end = std::chrono::steady_clock::now();
  std::printf("%.3f %.3f\n", std::chrono::duration<double>(parsed - start).count(),
              std::chrono::duration<double>(end - start).count());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  Message::DefaultMessenger()->ChangePrinters().Clear();
  if (argc == 4 && std::strcmp(argv[1], "template") == 0 &&
      std::strcmp(argv[2], "flat") == 0)
    return WriteTemplate(0, argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "template") == 0 &&
      std::strcmp(argv[2], "balanced") == 0 && std::atoi(argv[3]) > 0)
    return WriteTemplate(std::atoi(argv[3]), argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "readfile") == 0)
    return TimeReadFile(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "transfer") == 0)
    return TimeTransfer(argv[2]);
  std::fprintf(stderr,
               "usage: %s template flat FILE | template balanced SUBASSEMBLIES FILE | "
               "readfile FILE | transfer FILE\n",
               argv[0]);
  return 2;
}
