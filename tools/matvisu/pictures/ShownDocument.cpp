#include "pictures/ShownDocument.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include <unistd.h>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Message_ProgressRange.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <RWGltf_CafWriter.hxx>
#include <RWMesh_CoordinateSystem.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "pictures/GltfMeshSharing.h"
#include "step/XcafModel.h"

namespace matvisu {
namespace {

// Fine enough that curved faces look round in a picture of the whole part.
constexpr double kDeflectionPerDiagonal = 0.002;
constexpr double kAngularDeflection = 0.35; // radians

bool HasTriangles(const TopoDS_Shape &shape) {
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) &mesh =
        BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location);
    if (!mesh.IsNull() && mesh->NbTriangles() > 0)
      return true;
  }
  return false;
}

// The faces of a part are meshed on all cores, but under ThreadSanitizer,
// to which the parallel mesher's thread pool is opaque.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMeshInParallel = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kMeshInParallel = false;
#else
constexpr bool kMeshInParallel = true;
#endif
#else
constexpr bool kMeshInParallel = true;
#endif

// False when the part gets no triangle: no face, no size (a point gives the
// mesher a deflection of 0, which it throws on), or a mesher that fails.
bool MeshPart(const TopoDS_Shape &shape) {
  try {
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (box.IsVoid() || !(box.SquareExtent() > 0))
      return false;
    const double diagonal = std::sqrt(box.SquareExtent());
    BRepMesh_IncrementalMesh(shape, kDeflectionPerDiagonal * diagonal, false,
                             kAngularDeflection, kMeshInParallel);
    return HasTriangles(shape);
  } catch (const Standard_Failure &) {
    return false;
  }
}

void CollectParts(const ShownOccurrence &occurrence, TopTools_MapOfShape &parts) {
  if (!occurrence.shape.IsNull())
    parts.Add(occurrence.shape);
  for (const ShownOccurrence &son : occurrence.sons)
    CollectParts(son, parts);
}

// Takes the occurrences of `unmeshed` parts out of `occurrence` (at `path`,
// "" for the root), their paths in `leftOut`.
void LeaveOut(ShownOccurrence &occurrence, const std::string &path,
              const TopTools_MapOfShape &unmeshed, std::vector<std::string> &leftOut) {
  std::vector<ShownOccurrence> kept;
  for (ShownOccurrence &son : occurrence.sons) {
    const std::string sonPath = path.empty() ? son.name : path + "/" + son.name;
    if (!son.shape.IsNull() && unmeshed.Contains(son.shape)) {
      leftOut.push_back(sonPath);
      continue;
    }
    LeaveOut(son, sonPath, unmeshed, leftOut);
    kept.push_back(std::move(son));
  }
  occurrence.sons = std::move(kept);
}

void Name(const TDF_Label &label, const std::string &name) {
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
}

// The name of the node of an occurrence in the glTF file.
std::string NodeName(const std::string &name, const std::string &key) {
  return name + " [" + key + "]";
}

// A part as drawn: its shape and the colours on it. Parts drawn alike are
// one label of the document, so they are meshed and written once.
struct PartColouring {
  TopoDS_Shape shape;
  std::vector<std::uint32_t> colours; // the part's, then each object's
  std::vector<TopoDS_Shape> objects;

  bool operator==(const PartColouring &other) const {
    return shape.IsEqual(other.shape) && colours == other.colours &&
           std::equal(objects.begin(), objects.end(), other.objects.begin(),
                      other.objects.end(),
                      [](const TopoDS_Shape &one, const TopoDS_Shape &another) {
                        return one.IsEqual(another);
                      });
  }
};

// The faces of a part grouped by who shows them: index 0 the part itself,
// index 1 + i object i. A face goes to the smallest object that holds it;
// the faces no object holds go to the object without shape, the part's
// rest, when there is one.
std::vector<TopTools_ListOfShape> FacesByOwner(const TopoDS_Shape &part,
                                               const std::vector<TopoDS_Shape> &objects) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(part, TopAbs_FACE, faces);
  const auto rest =
      std::find_if(objects.begin(), objects.end(),
                   [](const TopoDS_Shape &object) { return object.IsNull(); });
  const std::size_t unowned =
      rest == objects.end() ? 0 : static_cast<std::size_t>(rest - objects.begin()) + 1;
  std::vector<std::size_t> owner(faces.Extent() + 1, unowned);
  std::vector<TopAbs_ShapeEnum> ownerType(faces.Extent() + 1, TopAbs_COMPOUND);
  for (std::size_t index = 0; index < objects.size(); ++index)
    for (TopExp_Explorer face(objects[index], TopAbs_FACE); face.More(); face.Next()) {
      const Standard_Integer at = faces.FindIndex(face.Current());
      if (at > 0 &&
          (owner[at] == unowned || objects[index].ShapeType() >= ownerType[at])) {
        owner[at] = index + 1;
        ownerType[at] = objects[index].ShapeType();
      }
    }
  std::vector<TopTools_ListOfShape> byOwner(objects.size() + 1);
  for (Standard_Integer at = 1; at <= faces.Extent(); ++at)
    byOwner[owner[at]].Append(faces(at));
  return byOwner;
}

TopoDS_Shape CompoundOf(const TopTools_ListOfShape &faces) {
  TopoDS_Compound compound;
  BRep_Builder builder;
  builder.MakeCompound(compound);
  for (const TopoDS_Shape &face : faces)
    builder.Add(compound, face);
  return compound;
}

class DocumentBuilder {
public:
  explicit DocumentBuilder(const Handle(TDocStd_Document) & document)
      : _Shapes(XCAFDoc_DocumentTool::ShapeTool(document->Main())),
        _Colours(XCAFDoc_DocumentTool::ColorTool(document->Main())) {}

  TDF_Label Add(const ShownOccurrence &occurrence) {
    if (!occurrence.shape.IsNull())
      return AddPart(occurrence);
    // A copy per occurrence: the same assembly can show other colours
    // elsewhere.
    const TDF_Label assembly = NewAssembly(occurrence.name);
    for (const ShownOccurrence &son : occurrence.sons)
      AddComponent(assembly, Add(son), NodeName(son.name, son.key), son.location);
    return assembly;
  }

  void Finish() { _Shapes->UpdateAssemblies(); }

private:
  TDF_Label NewAssembly(const std::string &name) {
    const TDF_Label assembly = _Shapes->NewShape();
    Name(assembly, name);
    return assembly;
  }

  void AddComponent(const TDF_Label &assembly, const TDF_Label &shape,
                    const std::string &name, const TopLoc_Location &location) {
    Name(_Shapes->AddComponent(assembly, shape, location), name);
  }

  TDF_Label NewPiece(const std::string &name, const TopoDS_Shape &shape,
                     std::uint32_t rgb) {
    const TDF_Label piece = _Shapes->NewShape();
    _Shapes->SetShape(piece, shape);
    Name(piece, name);
    _Colours->SetColor(piece, ColourOf(rgb), XCAFDoc_ColorSurf);
    return piece;
  }

  TDF_Label AddPart(const ShownOccurrence &occurrence) {
    PartColouring colouring{occurrence.shape, {DrawnColour(occurrence.rgb)}, {}};
    for (const ShownObject &object : occurrence.objects) {
      colouring.colours.push_back(DrawnColour(object.rgb));
      colouring.objects.push_back(object.shape);
    }
    auto &known = _Parts[occurrence.shape.TShape().get()];
    for (const auto &[other, label] : known)
      if (other == colouring)
        return label;
    // The glTF writer keeps one primitive, with its material, per face it
    // meets: another colouring of a part needs faces of its own.
    PartColouring drawn = colouring;
    if (!known.empty()) {
      BRepBuilderAPI_Copy copy(occurrence.shape, false, true);
      drawn.shape = copy.Shape();
      for (TopoDS_Shape &object : drawn.objects)
        if (!object.IsNull())
          object = copy.ModifiedShape(object);
    }
    const TDF_Label label = occurrence.objects.empty()
                                ? NewPiece(occurrence.name, drawn.shape, drawn.colours[0])
                                : NewPieces(occurrence, drawn);
    known.emplace_back(std::move(colouring), label);
    return label;
  }

  TDF_Label NewPieces(const ShownOccurrence &occurrence, const PartColouring &drawn) {
    const TDF_Label assembly = NewAssembly(occurrence.name);
    const std::vector<TopTools_ListOfShape> faces =
        FacesByOwner(drawn.shape, drawn.objects);
    for (std::size_t owner = 0; owner < faces.size(); ++owner) {
      if (faces[owner].IsEmpty())
        continue;
      const ShownObject *object = owner == 0 ? nullptr : &occurrence.objects[owner - 1];
      const std::string &name = object ? object->name : occurrence.name;
      AddComponent(assembly,
                   NewPiece(name, CompoundOf(faces[owner]), drawn.colours[owner]),
                   object ? NodeName(name, "+" + std::to_string(object->instance)) : name,
                   TopLoc_Location());
    }
    return assembly;
  }

  Handle(XCAFDoc_ShapeTool) _Shapes;
  Handle(XCAFDoc_ColorTool) _Colours;
  std::map<const void *, std::vector<std::pair<PartColouring, TDF_Label>>> _Parts;
};

} // namespace

DocumentCloser::~DocumentCloser() {
  if (!_Document.IsNull())
    XCAFApp_Application::GetApplication()->Close(_Document);
}

Quantity_Color ColourOf(std::uint32_t rgb) { return StepColour(rgb); }

std::uint32_t DrawnColour(const std::optional<std::uint32_t> &rgb) {
  return rgb ? *rgb : kBareGrey;
}

std::vector<std::string> MeshParts(ShownOccurrence &root) {
  TopTools_MapOfShape parts, unmeshed;
  CollectParts(root, parts);
  for (TopTools_MapOfShape::Iterator part(parts); part.More(); part.Next())
    if (!MeshPart(part.Value()))
      unmeshed.Add(part.Value());
  std::vector<std::string> leftOut;
  if (!root.shape.IsNull() && unmeshed.Contains(root.shape)) {
    leftOut.push_back("/");
    root.shape.Nullify(); // an empty assembly: nothing drawn
    root.objects.clear();
  }
  LeaveOut(root, "", unmeshed, leftOut);
  return leftOut;
}

Handle(TDocStd_Document) BuildShownDocument(const ShownOccurrence &root) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  DocumentBuilder builder(document);
  builder.Add(root);
  builder.Finish();
  return document;
}

std::string CannotWrite(const std::string &fileName, const std::string &what) {
  const std::filesystem::path path(fileName);
  std::error_code ignored;
  std::string where = fileName; // or the directory it would be made in
  if (!std::filesystem::exists(path, ignored))
    where = path.has_parent_path() ? path.parent_path().string() : ".";
  if (access(where.c_str(), W_OK) != 0)
    return fileName + ": cannot write: " + std::strerror(errno);
  return fileName + ": cannot write " + what;
}

bool WriteGltf(const Handle(TDocStd_Document) & document, const std::string &fileName,
               bool binary, const std::string &bufferName, std::string &error) {
  RWGltf_CafWriter writer(fileName.c_str(), binary);
  writer.ChangeCoordinateSystemConverter().SetInputLengthUnit(0.001);
  writer.ChangeCoordinateSystemConverter().SetInputCoordinateSystem(
      RWMesh_CoordinateSystem_Zup);
  TColStd_IndexedDataMapOfStringString fileInfo;
  fileInfo.Add("generator", "matvisu");
  if (!writer.Perform(document, fileInfo, Message_ProgressRange())) {
    error = CannotWrite(fileName, "(the glTF writer failed)");
    return false;
  }
  return ShareGltfMeshes(fileName, binary, bufferName, error);
}

} // namespace matvisu
