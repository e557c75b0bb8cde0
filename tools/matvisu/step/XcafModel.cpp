/*
 * Turns a shape document into a model of references and instances, and keeps the way back from
 * that model to the document's labels. The walk starts at the free shapes and makes one reference
 * per shape label, then its components or coloured pieces, depth first. Names are settled only
 * after the walk, and coloured chains of components become coverings last, as they need the
 * finished structure. References, namings, labels and origins share one index, so they must grow
 * together. The lookups at the end rely on origins standing in the same order as instances.
 */
#include "step/XcafModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <Quantity_Color.hxx>
#include <TCollection_AsciiString.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_AttributeSequence.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GraphNode.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "step/ColourMaterials.h"
#include "step/ReferenceNaming.h"
#include "step/StepProgress.h"
#include "step/UniqueNames.h"

namespace matvisu {
namespace {

// The label's name in UTF-8, or an empty string without a name attribute, which callers take as
// the sign to fall back on another name.
std::string LabelName(const TDF_Label &label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name))
    return "";
  const TCollection_ExtendedString &text = name->Get();
  // One byte more than the text, for the terminating zero that the conversion writes; the resize
  // to the returned length drops it again.
  std::string utf8(static_cast<std::size_t>(text.LengthOfCString()) + 1, '\0');
  Standard_PCharacter buffer = utf8.data();
  utf8.resize(static_cast<std::size_t>(text.ToUTF8CString(buffer)));
  // Line ends are no part of a file's strings, but Open CASCADE's reader
  // keeps the CR of a string broken over two lines.
  utf8.erase(std::remove_if(utf8.begin(), utf8.end(),
                            [](char c) { return c == '\r' || c == '\n'; }),
             utf8.end());
  return utf8;
}

// "=>[0:1:1:2]" is what Open CASCADE writes for a component without name.
bool IsPlaceholder(const std::string &name) {
  // The prefix test comes first, so back() is not reached for an empty name.
  return name.rfind("=>[", 0) == 0 && name.back() == ']';
}

// Callers do this before UniqueNames::Take, so brothers "a/b" and "a_b" cannot end up alike: the
// second becomes "a_b (2)".
std::string InstanceNameOf(std::string name) {
  for (char &c : name)
    if (c == '/')
      c = '_';
  return name;
}

// The label's path of tags as text, such as "0:1:1:2". It is unique within a document, which makes
// it fit as a map key.
std::string Entry(const TDF_Label &label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

const char *KindName(TopAbs_ShapeEnum type) {
  switch (type) {
  case TopAbs_COMPOUND:
    return "compound";
  case TopAbs_COMPSOLID:
    return "compsolid";
  case TopAbs_SOLID:
    return "solid";
  case TopAbs_SHELL:
    return "shell";
  case TopAbs_FACE:
    return "face";
  case TopAbs_WIRE:
    return "wire";
  case TopAbs_EDGE:
    return "edge";
  default:
    return "vertex";
  }
}

} // namespace

// Fills an XcafModel from a document, reference by reference, depth first.
class XcafWalk {
public:
  XcafWalk(const Handle(TDocStd_Document) & document, XcafModel &result)
      : _Shapes(XCAFDoc_DocumentTool::ShapeTool(document->Main())),
        _Colours(XCAFDoc_DocumentTool::ColorTool(document->Main())), _Result(result),
        _Model(result._Model) {}

  // False with `error` set when there is no free shape, or when the coverings would need too many
  // occurrences to be visited.
  bool Build(const std::string &rootName, std::string &error) {
    TDF_LabelSequence freeShapes;
    _Shapes->GetFreeShapes(freeShapes);
    if (freeShapes.IsEmpty()) {
      error = "no shape in the file";
      return false;
    }
    // IGES subfigure instances read as free references: each places its
    // shape, with a name and colour of its own, as a component does.
    if (freeShapes.Length() == 1 && !XCAFDoc_ShapeTool::IsReference(freeShapes.First())) {
      // A single plain shape is the root itself, without a level above it.
      _Model.root = ReferenceOf(freeShapes.First(), kNoUser, rootName);
    } else {
      // Several free shapes, or one that is a reference, get a root made here. It has a null label
      // and no colour, and the free shapes become its instances.
      _Model.root = NewReference(TDF_Label(), {kNoUser, rootName, '/'}, std::nullopt);
      UniqueNames brothers;
      for (const TDF_Label &free : freeShapes) {
        TDF_Label shape = free;
        // Leaves `shape` as it is when `free` refers to nothing, so a plain free shape is its own
        // shape.
        XCAFDoc_ShapeTool::GetReferredShape(free, shape);
        AddUse(_Model.root, free, shape, brothers);
      }
    }
    NameReferences(_Namings, _Model);
    return AddCoverings(error);
  }

private:
  // A surface colour wins over a general one; a curve colour is not asked for.
  std::optional<std::uint32_t> ColourOf(const TDF_Label &label) const {
    Quantity_Color colour;
    if (_Colours->GetColor(label, XCAFDoc_ColorSurf, colour) ||
        _Colours->GetColor(label, XCAFDoc_ColorGen, colour))
      return StepRgb(colour);
    return std::nullopt;
  }

  // A reference named as `naming` says, once every reference is known.
  std::size_t NewReference(const TDF_Label &label, const ReferenceNaming &naming,
                           std::optional<std::uint32_t> colour) {
    // These four lists grow in step, so the index returned is good for each of them. The growth
    // may move the references in memory: callers hold indexes, not C++ references, across this
    // call.
    _Model.references.push_back(Reference{{}, _Materials.Of(_Model, colour), {}});
    _Namings.push_back(naming);
    _Result._ReferenceLabels.push_back(label);
    _Result._Origins.emplace_back();
    return _Model.references.size() - 1;
  }

  // The reference of a shape label, made with its instances on first
  // meeting by `user` (kNoUser for a free shape). A label without name is
  // named after the user and `instanceName`, its first instance, or
  // `rootName` without user.
  std::size_t ReferenceOf(const TDF_Label &label, std::size_t user,
                          const std::string &instanceName) {
    // A shape used many times is walked once; later uses get the same index, and the naming keeps
    // the user and instance name of the first.
    const std::string entry = Entry(label);
    auto found = _ReferenceOfLabel.find(entry);
    if (found != _ReferenceOfLabel.end())
      return found->second;
    const std::string name = LabelName(label);
    const std::size_t reference =
        NewReference(label,
                     name.empty() ? ReferenceNaming{user, instanceName, ' '}
                                  : ReferenceNaming{user, name, '/'},
                     ColourOf(label));
    // Entered before going down into the components, so that meeting this label again below finds
    // the reference instead of making a second one.
    _ReferenceOfLabel[entry] = reference;
    if (XCAFDoc_ShapeTool::IsAssembly(label))
      AddComponents(reference, label);
    else
      AddColouredSubShapes(reference, label);
    return reference;
  }

  // Adds one instance and its origin to `reference`, first making the reference of `shape` if it
  // is new. The unique name is taken before that, as a shape without name is named after it.
  void AddInstance(std::size_t reference, const XcafModel::Origin &origin,
                   const std::string &name, const TDF_Label &shape,
                   std::optional<std::size_t> core, bool hidden, UniqueNames &brothers) {
    // A product of several shape representations holds one unnamed
    // component per representation.
    const std::string instanceName = brothers.Take(InstanceNameOf(
        name.empty() ? "shape " + std::to_string(brothers.Size() + 1) : name));
    // This may walk a whole subtree and add references, so `references[reference]` is looked up
    // only afterwards.
    const std::size_t son = ReferenceOf(shape, reference, instanceName);
    _Model.references[reference].instances.push_back(
        Instance{instanceName, son, core, hidden});
    StepProgress::Advance();
    // Pushed once per instance, so that an origin has the index of its instance; FindInstance and
    // OriginsOf depend on it.
    _Result._Origins[reference].push_back(origin);
  }

  // A component that refers to no shape is skipped, so an instance's index may differ from the
  // component's place in the assembly.
  void AddComponents(std::size_t reference, const TDF_Label &assembly) {
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(assembly, components);
    UniqueNames brothers;
    for (const TDF_Label &component : components) {
      TDF_Label shape;
      if (XCAFDoc_ShapeTool::GetReferredShape(component, shape))
        AddUse(reference, component, shape, brothers);
    }
  }

  // The instance of `shape` that `use` (a component, or a free shape: then
  // `shape` itself, or the shape it refers to) makes in `reference`.
  void AddUse(std::size_t reference, const TDF_Label &use, const TDF_Label &shape,
              UniqueNames &brothers) {
    std::string name = LabelName(use);
    if (name.empty() || IsPlaceholder(name))
      name = LabelName(shape);
    const std::optional<std::uint32_t> colour = ColourOf(use);
    const std::optional<std::uint32_t> shapeColour = ColourOf(shape);
    const bool hidden = !_Colours->IsVisible(use);
    // A use has a colour of its own only if it differs from its shape's. Red on a red shape gives
    // none, red on an uncoloured shape gives red. A hidden use of an uncoloured shape with exactly
    // kHiddenGrey gives none either, while hidden and red still gives red.
    const bool own = colour && colour != shapeColour &&
                     !(hidden && !shapeColour && colour == kHiddenGrey);
    AddInstance(reference, {use, TopoDS_Shape()}, name, shape,
                own ? _Materials.Of(_Model, colour) : std::nullopt, hidden, brothers);
    // Must follow AddInstance directly: it takes the last instance of `reference` to be this use.
    NoteShuos(reference, use);
  }

  // Splits a part into one piece per coloured sub-shape, plus one for the faces that are left. A
  // part without coloured sub-shapes gets no instances.
  void AddColouredSubShapes(std::size_t reference, const TDF_Label &part) {
    TDF_LabelSequence subShapes;
    XCAFDoc_ShapeTool::GetSubShapes(part, subShapes);
    const TopoDS_Shape partShape = XCAFDoc_ShapeTool::GetShape(part);
    UniqueNames brothers;
    TopTools_IndexedMapOfShape colouredFaces;
    // The part's sub-shapes of each type, numbered once: a part may have
    // thousands of coloured faces.
    TopTools_IndexedMapOfShape ofType[TopAbs_SHAPE];
    for (const TDF_Label &label : subShapes) {
      const std::optional<std::uint32_t> colour = ColourOf(label);
      const TopoDS_Shape subShape = XCAFDoc_ShapeTool::GetShape(label);
      if (!colour || subShape.IsNull())
        continue;
      TopTools_IndexedMapOfShape &ofItsType = ofType[subShape.ShapeType()];
      // Filled when the first coloured sub-shape of this type turns up, so types without colour
      // cost nothing.
      if (ofItsType.IsEmpty())
        TopExp::MapShapes(partShape, subShape.ShapeType(), ofItsType);
      const std::string kind = KindName(subShape.ShapeType());
      // The index counts from 1 in the part's own order and ignores orientation: the third face is
      // "face 3", whichever faces are coloured.
      const std::string numbered =
          kind + " " + std::to_string(ofItsType.FindIndex(subShape));
      const std::string name = LabelName(label);
      // The label's name goes to the instance only; the reference is named by number. A third face
      // called "Lid" is an instance "Lid" of the part's "face 3".
      AddSubObject(reference, {label, subShape}, name.empty() ? numbered : name, numbered,
                   kind, colour, brothers);
      // An edge's or a vertex's colour is not on any face.
      if (subShape.ShapeType() <= TopAbs_FACE)
        TopExp::MapShapes(subShape, TopAbs_FACE, colouredFaces);
    }
    // With only an edge coloured, all faces count as other faces. When the coloured pieces cover
    // each face, or the part has no face, no rest is added.
    if (brothers.Size() != 0 && !AllFacesIn(partShape, colouredFaces))
      AddSubObject(reference, {TDF_Label(), TopoDS_Shape()}, "other faces", "other faces",
                   "rest", std::nullopt, brothers);
  }

  // True for a shape without faces. Faces are compared without regard to orientation.
  static bool AllFacesIn(const TopoDS_Shape &shape,
                         const TopTools_IndexedMapOfShape &faces) {
    for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next())
      if (!faces.Contains(face.Current()))
        return false;
    return true;
  }

  // A piece of a part: an instance `name` of a reference "PART what" of
  // that kind, with its colour as core.
  void AddSubObject(std::size_t part, const XcafModel::Origin &origin,
                    const std::string &name, const std::string &what,
                    const std::string &kind, std::optional<std::uint32_t> colour,
                    UniqueNames &brothers) {
    // Each piece has a new reference that is not entered in `_ReferenceOfLabel`, so pieces are not
    // shared between parts.
    const std::size_t object = NewReference(origin.label, {part, what, ' '}, colour);
    _Model.references[object].kind = kind;
    _Model.references[part].instances.push_back(
        Instance{brothers.Take(InstanceNameOf(name)), object});
    StepProgress::Advance();
    _Result._Origins[part].push_back(origin);
  }

  // Remembers the coloured chains of components that start at `component`,
  // instance `instances.size() - 1` of `reference`; they become coverings
  // once every reference is known.
  void NoteShuos(std::size_t reference, const TDF_Label &component) {
    TDF_AttributeSequence shuos;
    if (!XCAFDoc_ShapeTool::GetAllComponentSHUO(component, shuos))
      return;
    for (const Handle(TDF_Attribute) & attribute : shuos) {
      Handle(XCAFDoc_GraphNode) node = Handle(XCAFDoc_GraphNode)::DownCast(attribute);
      if (node.IsNull() || node->NbFathers() != 0)
        continue; // not the upper usage of its chain
      // A chain without colour covers nothing and is dropped here.
      const std::optional<std::size_t> material =
          _Materials.Of(_Model, ColourOf(node->Label()));
      if (!material)
        continue;
      Shuo shuo{
          reference, _Model.references[reference].instances.size() - 1, {}, *material};
      // Follows the first child at each level. An upper usage in A with usages in B and C below it
      // gives the chain {B, C}; a node without children gives an empty chain, and the covering
      // then falls on the upper usage itself.
      for (Handle(XCAFDoc_GraphNode) next = node; next->NbChildren() > 0;) {
        next = next->GetChild(1);
        shuo.chain.push_back(next->Label().Father());
      }
      _Shuos.push_back(std::move(shuo));
    }
  }

  // A coloured chain as noted during the walk. It holds indexes for its upper end, and labels for
  // the rest, which AddCovering turns into instances.
  struct Shuo {
    std::size_t reference;        // holds the upper usage
    std::size_t instance;         // the upper usage
    std::vector<TDF_Label> chain; // the next usages' components, downwards
    std::size_t material;
  };

  // One covering per occurrence of each noted chain: every occurrence is
  // visited once, depth first, when there is any.
  bool AddCoverings(std::string &error) {
    // Without chains no occurrence is visited, so the limit on occurrences is not applied either.
    if (_Shuos.empty())
      return true;
    // Keyed by the upper usage, so each step of the visit finds its chains with one lookup. The
    // pointers stay good because `_Shuos` no longer grows.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<const Shuo *>> atInstance;
    for (const Shuo &shuo : _Shuos)
      atInstance[{shuo.reference, shuo.instance}].push_back(&shuo);
    std::size_t visited = 0;
    // Starts with the empty path, which is the root. Shared references are visited once per use:
    // three uses of an assembly of four parts make 1 + 3 + 12 = 16 visits.
    std::vector<InstancePath> open{{}};
    while (!open.empty()) {
      InstancePath path = std::move(open.back());
      open.pop_back();
      // Occurrences multiply with each level of shared assemblies, so the count is bounded;
      // exactly kMaxOccurrences, root included, still passes.
      if (++visited > kMaxOccurrences) {
        error =
            "the model has more than " + std::to_string(kMaxOccurrences) + " occurrences";
        return false;
      }
      const std::size_t reference = _Model.ReferenceAt(path);
      // Pushed from last to first, so that the stack gives the first instance first. Testing
      // before the decrement ends the loop at 0, and at once for a reference without instances.
      for (std::size_t instance = _Model.references[reference].instances.size();
           instance-- > 0;) {
        InstancePath son = path;
        son.push_back(instance);
        auto shuos = atInstance.find({reference, instance});
        if (shuos != atInstance.end())
          for (const Shuo *shuo : shuos->second)
            AddCovering(son, *shuo);
        open.push_back(std::move(son));
      }
    }
    return true;
  }

  // `path` leads to the upper usage and is this call's own copy. With path {0, 2} and two chain
  // components found at 1 and 0, the covering is on {0, 2, 1, 0}. It is added only when the whole
  // chain is found.
  void AddCovering(InstancePath path, const Shuo &shuo) {
    std::size_t reference = _Model.ReferenceAt(path);
    for (const TDF_Label &component : shuo.chain) {
      std::size_t instance = 0;
      if (!_Result.FindInstance(reference, component, instance))
        return; // a chain that leaves the structure: nothing to cover
      path.push_back(instance);
      reference = _Model.references[reference].instances[instance].reference;
    }
    _Model.coverings.push_back(Covering{std::move(path), shuo.material});
  }

  Handle(XCAFDoc_ShapeTool) _Shapes;
  Handle(XCAFDoc_ColorTool) _Colours;
  XcafModel &_Result;
  // The model inside `_Result`, not a copy.
  Model &_Model;
  // Holds shape labels only, neither the pieces of parts nor a root made for several free shapes.
  std::map<std::string, std::size_t> _ReferenceOfLabel; // by label entry
  std::vector<ReferenceNaming> _Namings;                // per reference
  ColourMaterials _Materials;
  std::vector<Shuo> _Shuos;
};

// Packs the colour as 0xRRGGBB in sRGB. Each channel is clamped before it is scaled, as a value
// above 1 would spill into the next channel's bits; 0.5 gives 127.5, rounded to 128 or 0x80.
std::uint32_t StepRgb(const Quantity_Color &colour) {
  Standard_Real red = 0, green = 0, blue = 0;
  colour.Values(red, green, blue, Quantity_TOC_sRGB);
  auto byte = [](Standard_Real value) {
    return static_cast<std::uint32_t>(
        std::lround(std::min(1.0, std::max(0.0, value)) * 255));
  };
  return byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// The way back from StepRgb. The masks keep each channel within 0 to 1 and ignore bits above the
// lowest 24; the rounding in StepRgb absorbs the small error of the conversion.
Quantity_Color StepColour(std::uint32_t rgb) {
  return Quantity_Color(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, Quantity_TOC_sRGB);
}

bool XcafModel::Build(const Handle(TDocStd_Document) & document,
                      const std::string &rootName, std::string &error) {
  *this = XcafModel();
  // The walk writes straight into this object, so after a false it holds whatever was built until
  // then.
  return XcafWalk(document, *this).Build(rootName, error);
}

// The first instance of `reference` that was read from `label`. On false, `instance` is the number
// of origins, which is not a valid index.
bool XcafModel::FindInstance(std::size_t reference, const TDF_Label &label,
                             std::size_t &instance) const {
  const std::vector<Origin> &origins = _Origins[reference];
  for (instance = 0; instance < origins.size(); ++instance)
    if (origins[instance].label.IsEqual(label))
      return true;
  return false;
}

// For each instance of `edited`, the origin of the instance as read, or null for one that was
// added, renamed or pointed elsewhere. References are matched by index, so `edited` must keep them
// in the order read, with none added. The pointers lead into this model and last until it is built
// again or destroyed.
std::vector<std::vector<const XcafModel::Origin *>>
XcafModel::OriginsOf(const Model &edited) const {
  std::vector<std::vector<const Origin *>> origins(edited.references.size());
  for (std::size_t reference = 0; reference < edited.references.size(); ++reference) {
    const std::vector<Instance> &read = _Model.references[reference].instances;
    std::vector<bool> taken(read.size(), false);
    for (const Instance &instance : edited.references[reference].instances) {
      std::size_t at = 0;
      // An instance matches by name and reference, whatever its position, and each one read is
      // given out once. With A and B read and B and C edited, the result is B's origin, then null.
      while (at < read.size() && (taken[at] || read[at].name != instance.name ||
                                  read[at].reference != instance.reference))
        ++at;
      origins[reference].push_back(at < read.size() ? &_Origins[reference][at] : nullptr);
      if (at < read.size())
        taken[at] = true;
    }
  }
  return origins;
}

// `labels` may start with the root's own label or just below it: {root, a, b} and {a, b} give the
// same path. The root's label alone gives an empty path and true. On false, `path` keeps the
// levels found so far.
bool XcafModel::FindPath(const std::vector<TDF_Label> &labels, InstancePath &path) const {
  path.clear();
  std::size_t reference = _Model.root;
  // The test for an empty list guards `labels[0]`, as the return for that case comes only after
  // this.
  const bool fromRoot = !labels.empty() && _ReferenceLabels[reference].IsEqual(labels[0]);
  if (labels.empty())
    return false;
  for (std::size_t level = fromRoot ? 1 : 0; level < labels.size(); ++level) {
    std::size_t instance = 0;
    if (!FindInstance(reference, labels[level], instance))
      return false;
    path.push_back(instance);
    reference = _Model.references[reference].instances[instance].reference;
  }
  return true;
}

} // namespace matvisu
