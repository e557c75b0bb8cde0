// Open CASCADE's own account of the colours of a STEP or IGES file, to hold
// matvisu's against: xcafcolours FILE.step | FILE.igs
//
// One JSON line per part occurrence, in the order of OCCT's document
// explorer (depth first, components in order), with the explorer's style
// propagation for the occurrence's colour, and the colour tool on the
// part's sub-shapes:
//   {"depth": D, "colour": "#rrggbb" or null,
//    "pieces": {"face #rrggbb": N, "solid #rrggbb": N, ...},
//    "faces": F, "uncoloured_faces": U}
// D counts from the free shape (0); a piece is a coloured sub-shape, by its
// type and colour; U counts the faces of the part's shape that no coloured
// face, shell, solid or compound holds. Colours are the file's sRGB values
// x 255, rounded. It reads the file as matvisu does: colours, names,
// layers and colours in context; *.igs and *.iges by the IGES reader. Status 0, or 1 with
// one line on stderr when the file cannot be read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>

namespace {

std::string Hex(const Quantity_Color &colour) {
  Standard_Real red = 0, green = 0, blue = 0;
  colour.Values(red, green, blue, Quantity_TOC_sRGB);
  auto byte = [](Standard_Real value) {
    return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
  return text;
}

const char *TypeName(TopAbs_ShapeEnum type) {
  static const char *const names[] = {"compound", "compsolid", "solid", "shell",
                                      "face",     "wire",      "edge",  "vertex"};
  return type <= TopAbs_VERTEX ? names[type] : "shape";
}

std::optional<std::string> LabelColour(const Handle(XCAFDoc_ColorTool) & colours,
                                       const TDF_Label &label) {
  Quantity_Color colour;
  if (colours->GetColor(label, XCAFDoc_ColorSurf, colour) ||
      colours->GetColor(label, XCAFDoc_ColorGen, colour))
    return Hex(colour);
  return std::nullopt;
}

std::string Quoted(const std::optional<std::string> &text) {
  return text ? "\"" + *text + "\"" : "null";
}

// The line of one part occurrence.
std::string PartLine(const Handle(XCAFDoc_ColorTool) & colours,
                     const XCAFPrs_DocumentNode &node, int depth) {
  std::optional<std::string> colour;
  if (node.Style.IsSetColorSurf())
    colour = Hex(node.Style.GetColorSurf());
  const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(node.RefLabel);
  TDF_LabelSequence subShapes;
  XCAFDoc_ShapeTool::GetSubShapes(node.RefLabel, subShapes);
  std::map<std::string, int> pieces;
  TopTools_IndexedMapOfShape coloured;
  for (const TDF_Label &label : subShapes) {
    const std::optional<std::string> pieceColour = LabelColour(colours, label);
    const TopoDS_Shape piece = XCAFDoc_ShapeTool::GetShape(label);
    if (!pieceColour || piece.IsNull())
      continue;
    ++pieces[std::string(TypeName(piece.ShapeType())) + " " + *pieceColour];
    if (piece.ShapeType() <= TopAbs_FACE)
      TopExp::MapShapes(piece, TopAbs_FACE, coloured);
  }
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  int uncoloured = 0;
  for (int index = 1; index <= faces.Extent(); ++index)
    uncoloured += coloured.Contains(faces(index)) ? 0 : 1;
  std::string line = "{\"depth\": " + std::to_string(depth) +
                     ", \"colour\": " + Quoted(colour) + ", \"pieces\": {";
  const char *separator = "";
  for (const auto &[piece, count] : pieces) {
    line += separator + Quoted(piece) + ": " + std::to_string(count);
    separator = ", ";
  }
  return line + "}, \"faces\": " + std::to_string(faces.Extent()) +
         ", \"uncoloured_faces\": " + std::to_string(uncoloured) + "}";
}

bool IsIges(std::string fileName) {
  std::transform(fileName.begin(), fileName.end(), fileName.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto endsWith = [&](const std::string &end) {
    return fileName.size() >= end.size() &&
           fileName.compare(fileName.size() - end.size(), end.size(), end) == 0;
  };
  return endsWith(".igs") || endsWith(".iges");
}

template <typename Reader>
bool Read(Reader &reader, const char *fileName, Handle(TDocStd_Document) & document) {
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  return reader.ReadFile(fileName) == IFSelect_RetDone && reader.Transfer(document);
}

bool Read(const char *fileName, Handle(TDocStd_Document) & document) {
  if (IsIges(fileName)) {
    IGESCAFControl_Reader reader;
    return Read(reader, fileName, document);
  }
  STEPCAFControl_Reader reader;
  reader.SetSHUOMode(true);
  return Read(reader, fileName, document);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.step|FILE.igs\n", argv[0]);
    return 2;
  }
  Message::DefaultMessenger()->ChangePrinters().Clear();
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (!Read(argv[1], document)) {
    std::fprintf(stderr, "%s: Open CASCADE cannot read it\n", argv[1]);
    XCAFApp_Application::GetApplication()->Close(document);
    return 1;
  }
  const Handle(XCAFDoc_ColorTool) colours =
      XCAFDoc_DocumentTool::ColorTool(document->Main());
  for (XCAFPrs_DocumentExplorer part(document,
                                     XCAFPrs_DocumentExplorerFlags_OnlyLeafNodes);
       part.More(); part.Next())
    std::printf("%s\n", PartLine(colours, part.Current(), part.CurrentDepth()).c_str());
  XCAFApp_Application::GetApplication()->Close(document);
  return 0;
}
