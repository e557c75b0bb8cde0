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
//   matvisu-step-bench board FILE PART.step USES [PART.step USES ...]
//     writes a board as an exporter of circuit boards writes one
//     (bench/picture_time.py): a green board and, placed on it in rows,
//     USES uses of each part read from its STEP file, with its colours.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_LabelSequence.hxx>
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
    // The peg is 1 wide along X, so the shifts of 5 and 10 put its two uses at X 5 to 6 and 10 to
    // 11, clear of each other. Both components refer to the same label, so the shape itself is
    // stored once.
    placement.SetTranslation(gp_Vec(5.0 * use, 0, 0));
    shapes->AddComponent(assembly, shape, TopLoc_Location(placement));
  }
}

int WriteTemplate(int subAssemblies, const char *fileName) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const Handle(XCAFDoc_ShapeTool) shapes =
      XCAFDoc_DocumentTool::ShapeTool(document->Main());
  // The false argument keeps the box a simple shape instead of having it taken apart as an
  // assembly.
  const TDF_Label peg = shapes->AddShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), false);
  TDataStd_Name::Set(peg, TCollection_ExtendedString("peg"));
  XCAFDoc_DocumentTool::ColorTool(document->Main())
      ->SetColor(peg, Quantity_Color(0.2, 0.4, 0.6, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  const TDF_Label top = NewAssembly(shapes, "top");
  // Zero stands for the flat layout: the pegs hang directly under the top and the loop below runs
  // no times. With 2, the top gets two sub-assemblies at Z 10 and 20, which makes four uses of one
  // peg.
  if (subAssemblies == 0)
    AddTwice(shapes, top, peg);
  for (int number = 1; number <= subAssemblies; ++number) {
    const TDF_Label sub = NewAssembly(shapes, ("sub " + std::to_string(number)).c_str());
    AddTwice(shapes, sub, peg);
    gp_Trsf placement;
    placement.SetTranslation(gp_Vec(0, 0, 10.0 * number));
    shapes->AddComponent(top, sub, TopLoc_Location(placement));
  }
  // Components were added after the assemblies' labels were made, so the assemblies' compound
  // shapes are rebuilt before the writer reads them.
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  // A failed transfer skips the write, yet the document is still closed below in either case.
  const bool written = writer.Transfer(document, STEPControl_AsIs) &&
                       writer.Write(fileName) == IFSelect_RetDone;
  XCAFApp_Application::GetApplication()->Close(document);
  return written ? 0 : 1;
}

int TimeReadFile(const char *fileName) {
  // The clock starts before the reader is constructed, so its set-up counts too. Nothing is
  // transferred into a document, and a failed read prints no figure.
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

// The first free shape that reading `fileName` into `document` adds; a null
// label when it adds none.
TDF_Label ReadPart(Handle(TDocStd_Document) & document,
                   const Handle(XCAFDoc_ShapeTool) & shapes, const char *fileName) {
  TDF_LabelSequence before, after;
  shapes->GetFreeShapes(before);
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  if (reader.ReadFile(fileName) != IFSelect_RetDone || !reader.Transfer(document))
    return {};
  shapes->GetFreeShapes(after);
  for (const TDF_Label &label : after) {
    bool old = false;
    for (const TDF_Label &known : before)
      old = old || known == label;
    if (!old)
      return label;
  }
  return {};
}

// argv: FILE, then pairs of a part's STEP file and its count of uses.
int WriteBoard(int argc, char **argv) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const Handle(XCAFDoc_ShapeTool) shapes =
      XCAFDoc_DocumentTool::ShapeTool(document->Main());
  constexpr int kPerRow = 12;
  constexpr double kPitch = 12.0; // mm between uses
  std::vector<std::pair<TDF_Label, int>> parts;
  int rows = 0;
  for (int at = 1; at + 1 < argc; at += 2) {
    const TDF_Label part = ReadPart(document, shapes, argv[at]);
    if (part.IsNull()) {
      std::fprintf(stderr, "%s: cannot read a part\n", argv[at]);
      return 1;
    }
    parts.emplace_back(part, std::atoi(argv[at + 1]));
    rows += (parts.back().second + kPerRow - 1) / kPerRow;
  }
  const TDF_Label board = NewAssembly(shapes, "board");
  const TDF_Label pcb = shapes->AddShape(
      BRepPrimAPI_MakeBox(gp_Pnt(-kPitch, -kPitch, -1.6), kPitch * (kPerRow + 1),
                          kPitch * (rows + 1), 1.6)
          .Shape(),
      false);
  TDataStd_Name::Set(pcb, TCollection_ExtendedString("PCB"));
  XCAFDoc_DocumentTool::ColorTool(document->Main())
      ->SetColor(pcb, Quantity_Color(0.1, 0.4, 0.15, Quantity_TOC_RGB),
                 XCAFDoc_ColorSurf);
  shapes->AddComponent(board, pcb, TopLoc_Location());
  int row = 0;
  for (const auto &[part, uses] : parts) {
    for (int use = 0; use < uses; ++use) {
      gp_Trsf placement;
      placement.SetTranslation(
          gp_Vec(kPitch * (use % kPerRow), kPitch * (row + use / kPerRow), 0));
      shapes->AddComponent(board, part, TopLoc_Location(placement));
    }
    row += (uses + kPerRow - 1) / kPerRow;
  }
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  const bool written = writer.Transfer(document, STEPControl_AsIs) &&
                       writer.Write(argv[0]) == IFSelect_RetDone;
  XCAFApp_Application::GetApplication()->Close(document);
  return written ? 0 : 1;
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
  if (argc >= 5 && argc % 2 == 1 && std::strcmp(argv[1], "board") == 0)
    return WriteBoard(argc - 2, argv + 2);
  std::fprintf(stderr,
               "usage: %s template flat FILE | template balanced SUBASSEMBLIES FILE | "
               "readfile FILE | transfer FILE | board FILE PART.step USES ...\n",
               argv[0]);
  return 2;
}
