/*
 * Turns a tree of shown occurrences into a 3MF file through lib3mf's C interface. Write3mf starts
 * a Writer, which makes the model and one group of base materials, then has it add the tree from
 * the leaves up and finish with a build item and the file. Parts become mesh objects shared by
 * occurrences drawn alike, and assemblies become components objects that place them. The lib3mf
 * handles and the maps of materials and meshes live as long as the Writer, so Start has to succeed
 * before Add, and Add has to come before Finish.
 */
#include "pictures/ThreeMf.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Trsf.hxx>

#include <Model/COM/NMR_DLLInterfaces.h>

namespace matvisu {
namespace {

using namespace NMR;

// A lib3mf handle, released when it goes.
struct Released {
  void operator()(PLib3MFBase *handle) const { lib3mf_release(handle); }
};
// unique_ptr skips its deleter for null, so a handle not filled yet releases nothing.
template <class T> using Handle3mf = std::unique_ptr<T, Released>;

MODELTRANSFORM TransformOf(const TopLoc_Location &location) {
  const gp_Trsf trsf = location.Transformation();
  MODELTRANSFORM transform{};
  // gp_Trsf counts rows and columns from 1 and has the translation in its fourth column: a move by
  // (10, 0, 5) puts 10 in m_fFields[0][3] and 5 in m_fFields[2][3].
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      transform.m_fFields[row][column] =
          static_cast<FLOAT>(trsf.Value(row + 1, column + 1));
  return transform;
}

// The colour each face of a part shows: that of the smallest object holding
// it (a face over its solid), else the rest's, else the part's.
std::map<const TopoDS_TShape *, std::uint32_t> FaceColours(const ShownOccurrence &part,
                                                           std::uint32_t &other) {
  // `other` is the colour of faces missing from the returned map. It starts as the part's and
  // gives way to that of an object without a shape, the rest.
  other = DrawnColour(part.rgb);
  std::map<const TopoDS_TShape *, std::pair<int, std::uint32_t>> owned;
  for (const ShownObject &object : part.objects) {
    if (object.shape.IsNull()) {
      other = DrawnColour(object.rgb);
      continue;
    }
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(object.shape, TopAbs_FACE, faces);
    // TopAbs_ShapeEnum runs from compound to vertex, so a solid is 2, a face 4, and the larger
    // number is the smaller object. The entry keeps size + 1 because a new one starts at 0: a
    // solid stores 3, a face object then passes 3 <= 4 and stores 5, and a solid coming later
    // fails 5 <= 2. Of two objects of one kind, the first keeps the face.
    const int size = static_cast<int>(object.shape.ShapeType());
    for (int index = 1; index <= faces.Extent(); ++index) {
      // The TShape is the key, so a face is found again whatever its orientation or location.
      auto &entry = owned[faces(index).TShape().get()];
      if (entry.first <= size)
        entry = {size + 1, DrawnColour(object.rgb)};
    }
  }
  std::map<const TopoDS_TShape *, std::uint32_t> colours;
  for (const auto &[face, entry] : owned)
    colours[face] = entry.second;
  return colours;
}

// Holds one model from its creation to the file. Start and Finish explain a failure in `error`;
// Add answers with null, which also stands for nothing to draw.
class Writer {
public:
  bool Start(std::string &error) {
    PLib3MFModel *model = nullptr;
    PLib3MFModelBaseMaterial *group = nullptr;
    if (lib3mf_createmodel(&model) != LIB3MF_OK)
      return Failed("lib3mf cannot make a model", error);
    // Owned before the next call, so that an early return still releases it.
    _Model.reset(model);
    if (lib3mf_model_addbasematerialgroup(model, &group) != LIB3MF_OK)
      return Failed("lib3mf cannot make base materials", error);
    _Materials.reset(group);
    DWORD id = 0;
    lib3mf_resource_getresourceid(group, &id);
    _MaterialsId = id;
    return true;
  }

  // The object of `occurrence` and everything below it; null when it
  // draws nothing.
  PLib3MFModelObjectResource *Add(const ShownOccurrence &occurrence) {
    if (!occurrence.shape.IsNull())
      return Mesh(occurrence);
    // Sons come first: their objects have to be in the model before components can refer to them.
    std::vector<std::pair<PLib3MFModelObjectResource *, MODELTRANSFORM>> sons;
    for (const ShownOccurrence &son : occurrence.sons)
      if (PLib3MFModelObjectResource *object = Add(son))
        sons.push_back({object, TransformOf(son.location)});
    // Null climbs the tree this way, so an assembly with nothing to draw below it leaves no empty
    // components object.
    if (sons.empty())
      return nullptr;
    PLib3MFModelComponentsObject *components = nullptr;
    if (lib3mf_model_addcomponentsobject(_Model.get(), &components) != LIB3MF_OK)
      return nullptr;
    Keep(components);
    lib3mf_object_setnameutf8(components, occurrence.name.c_str());
    for (auto &[object, transform] : sons) {
      PLib3MFModelComponent *component = nullptr;
      if (lib3mf_componentsobject_addcomponent(components, object, &transform,
                                               &component) == LIB3MF_OK)
        Keep(component);
    }
    return components;
  }

  // A null root adds no build item. The root goes in without a transform: its own location is not
  // used, since Add applies those of sons.
  bool Finish(PLib3MFModelObjectResource *root, const std::string &fileName,
              std::string &error) {
    PLib3MFModelBuildItem *item = nullptr;
    if (root &&
        lib3mf_model_addbuilditem(_Model.get(), root, nullptr, &item) == LIB3MF_OK)
      Keep(item);
    PLib3MFModelWriter *writer = nullptr;
    if (lib3mf_model_querywriter(_Model.get(), "3mf", &writer) != LIB3MF_OK)
      return Failed("lib3mf has no 3MF writer", error);
    Keep(writer);
    if (lib3mf_writer_writetofileutf8(writer, fileName.c_str()) != LIB3MF_OK)
      return Failed(CannotWrite(fileName, "(lib3mf)"), error);
    return true;
  }

private:
  static bool Failed(const std::string &line, std::string &error) {
    error = line;
    return false;
  }

  // Takes over the handle until the Writer goes, so the raw pointers in `_Meshes` and those Add
  // returns stay valid up to Finish.
  void Keep(void *handle) { _Kept.emplace_back(static_cast<PLib3MFBase *>(handle)); }

  // The index of `rgb` in the material group, added on first use and looked up after that. The
  // name, such as "#9e9e9e", fills the eight bytes with its closing null.
  DWORD MaterialOf(std::uint32_t rgb) {
    auto found = _MaterialOfColour.find(rgb);
    if (found != _MaterialOfColour.end())
      return found->second;
    DWORD index = 0;
    char name[8];
    std::snprintf(name, sizeof name, "#%06x", static_cast<unsigned>(rgb));
    const BYTE red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    lib3mf_basematerial_addmaterialutf8(_Materials.get(), name, red, green, blue, &index);
    // lib3mf leaves the colour transparent otherwise.
    lib3mf_basematerial_setdisplaycolorrgba(_Materials.get(), index, red, green, blue,
                                            255);
    return _MaterialOfColour[rgb] = index;
  }

  // A part drawn alike elsewhere (same shape, same colours) shares its
  // mesh object.
  PLib3MFModelObjectResource *Mesh(const ShownOccurrence &part) {
    // The drawn colours, the part's first and then its objects' in their order. A bare part and
    // one decided as 0x9e9e9e have the same key, as they look the same.
    std::vector<std::uint32_t> key{DrawnColour(part.rgb)};
    for (const ShownObject &object : part.objects)
      key.push_back(DrawnColour(object.rgb));
    auto found = _Meshes.find({part.shape.TShape().get(), key});
    if (found != _Meshes.end())
      return found->second;
    std::vector<MODELMESHVERTEX> vertices;
    std::vector<MODELMESHTRIANGLE> triangles;
    std::vector<DWORD> materials;
    // Vertex number by position, compared after narrowing to FLOAT, so that points equal in the
    // mesh's own precision become one vertex.
    std::map<std::array<FLOAT, 3>, DWORD> welded;
    std::uint32_t other = 0;
    const auto colours = FaceColours(part, other);
    for (TopExp_Explorer faces(part.shape, TopAbs_FACE); faces.More(); faces.Next()) {
      const TopoDS_Face &face = TopoDS::Face(faces.Current());
      TopLoc_Location location;
      const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
      if (mesh.IsNull())
        continue;
      auto colour = colours.find(face.TShape().get());
      const DWORD material = MaterialOf(colour != colours.end() ? colour->second : other);
      // Faces meet on the nodes of their common edges: one vertex each, so
      // that the part is one closed mesh, as slicers want it.
      std::vector<DWORD> nodes(mesh->NbNodes() + 1);
      // Open CASCADE numbers nodes from 1; slot 0 of `nodes` stays unused. The face's location
      // brings its nodes into the space the whole part shares, without which they could not be
      // welded.
      for (int node = 1; node <= mesh->NbNodes(); ++node) {
        const gp_Pnt point = mesh->Node(node).Transformed(location.Transformation());
        const std::array<FLOAT, 3> position{static_cast<FLOAT>(point.X()),
                                            static_cast<FLOAT>(point.Y()),
                                            static_cast<FLOAT>(point.Z())};
        auto [at, added] = welded.emplace(position, static_cast<DWORD>(vertices.size()));
        if (added)
          vertices.push_back({{position[0], position[1], position[2]}});
        nodes[node] = at->second;
      }
      // Triangles follow the surface, not the face. Swapping two corners of a reversed face turns
      // their winding, so that its normals agree with its neighbours'.
      const bool reversed = face.Orientation() == TopAbs_REVERSED;
      for (int index = 1; index <= mesh->NbTriangles(); ++index) {
        int a = 0, b = 0, c = 0;
        mesh->Triangle(index).Get(a, b, c);
        if (reversed)
          std::swap(b, c);
        // Nodes that meet in one point (a cone's apex, a sphere's pole) leave
        // a triangle without area, which lib3mf refuses with the whole mesh.
        if (nodes[a] == nodes[b] || nodes[b] == nodes[c] || nodes[c] == nodes[a])
          continue;
        // Both lists grow together: materials[i] belongs to triangles[i], which the property loop
        // below relies on.
        triangles.push_back({{nodes[a], nodes[b], nodes[c]}});
        materials.push_back(material);
      }
    }
    PLib3MFModelMeshObject *object = nullptr;
    if (triangles.empty() ||
        lib3mf_model_addmeshobject(_Model.get(), &object) != LIB3MF_OK)
      return nullptr;
    Keep(object);
    // A shared mesh keeps the name of the occurrence that was added first.
    lib3mf_object_setnameutf8(object, part.name.c_str());
    if (lib3mf_meshobject_setgeometry(
            object, vertices.data(), static_cast<DWORD>(vertices.size()),
            triangles.data(), static_cast<DWORD>(triangles.size())) != LIB3MF_OK)
      return nullptr;
    PLib3MFPropertyHandler *properties = nullptr;
    if (lib3mf_meshobject_createpropertyhandler(object, &properties) == LIB3MF_OK) {
      Keep(properties);
      for (std::size_t index = 0; index < materials.size(); ++index)
        lib3mf_propertyhandler_setbasematerial(properties, static_cast<DWORD>(index),
                                               _MaterialsId, materials[index]);
    }
    // The object's default is the colour of faces that no object owns.
    PLib3MFDefaultPropertyHandler *defaults = nullptr;
    if (lib3mf_object_createdefaultpropertyhandler(object, &defaults) == LIB3MF_OK) {
      Keep(defaults);
      lib3mf_defaultpropertyhandler_setbasematerial(defaults, _MaterialsId,
                                                    MaterialOf(other));
    }
    // Remembered after the geometry is set, so a mesh that failed is not handed to a later
    // occurrence.
    return _Meshes[{part.shape.TShape().get(), key}] = object;
  }

  // Members go in reverse order, so the kept handles and the material group are released before
  // the model they came from.
  Handle3mf<PLib3MFBase> _Model;
  Handle3mf<PLib3MFBase> _Materials;
  DWORD _MaterialsId = 0;
  std::vector<Handle3mf<PLib3MFBase>> _Kept;
  std::map<std::uint32_t, DWORD> _MaterialOfColour;
  std::map<std::pair<const TopoDS_TShape *, std::vector<std::uint32_t>>,
           PLib3MFModelObjectResource *>
      _Meshes;
};

} // namespace

bool Write3mf(const ShownOccurrence &root, const std::string &fileName,
              std::string &error) {
  Writer writer;
  if (!writer.Start(error))
    return false;
  return writer.Finish(writer.Add(root), fileName, error);
}

} // namespace matvisu
