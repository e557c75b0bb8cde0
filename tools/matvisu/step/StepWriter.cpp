#include "step/StepWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Controller.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_AttributeSequence.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GraphNode.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include "client/PartialFile.h"

namespace matvisu {
namespace {

using Chain = std::vector<TDF_Label>; // components, from an assembly down

// The entries of a chain's labels ("0:1:1:3"), which order chains.
std::vector<std::string> Entries(const Chain &chain) {
  std::vector<std::string> entries;
  for (const TDF_Label &label : chain) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    entries.emplace_back(entry.ToCString());
  }
  return entries;
}

// The document made to show `edited`, one step after the other.
class DocumentEditor {
public:
  DocumentEditor(const Handle(TDocStd_Document) & document, const XcafModel &xcaf,
                 const Model &edited)
      : _Shapes(XCAFDoc_DocumentTool::ShapeTool(document->Main())),
        _Colours(XCAFDoc_DocumentTool::ColorTool(document->Main())), _Xcaf(xcaf),
        _Edited(edited), _Labels(edited.references.size()) {}

  bool Edit(std::string &error) {
    if (!RefuseColouredRests(error) || !RefuseCoveredObjects(error))
      return false;
    const auto origins = _Xcaf.OriginsOf(_Edited);
    TDF_LabelSequence freeBefore;
    _Shapes->GetFreeShapes(freeBefore);
    for (std::size_t reference = 0; reference < _Edited.references.size(); ++reference)
      if (!MatchInstances(reference, origins[reference], error))
        return false;
    ClearColours();
    SetColours();
    RemoveShapesFreedBy(freeBefore);
    _Shapes->UpdateAssemblies();
    return true;
  }

private:
  // The rest of a part's faces has no label in the document to hold a
  // colour of its own: it shows its part's.
  bool RefuseColouredRests(std::string &error) const {
    auto refuse = [&](const std::string &what) {
      error = "cannot write a colour on " + what +
              ": the rest of a part's faces shows the part's colour in a STEP file";
      return false;
    };
    for (const Reference &reference : _Edited.references) {
      if (reference.kind == "rest" && reference.core)
        return refuse("reference \"" + reference.name + "\"");
      for (const Instance &instance : reference.instances)
        if (instance.core && _Edited.references[instance.reference].kind == "rest")
          return refuse("instance \"" + instance.name + "\" of \"" + reference.name +
                        "\"");
    }
    for (const Covering &covering : _Edited.coverings)
      if (_Edited.references[_Edited.ReferenceAt(covering.path)].kind == "rest")
        return refuse("\"" + _Edited.PathText(covering.path) + "\"");
    return true;
  }

  // A colour in context is kept on a chain of components, which a face or
  // another object of a part ends none of: refused rather than lost.
  bool RefuseCoveredObjects(std::string &error) const {
    for (const Covering &covering : _Edited.coverings)
      if (_Edited.references[_Edited.ReferenceAt(covering.path)].IsSubObject()) {
        error = "cannot write the covering on \"" + _Edited.PathText(covering.path) +
                "\": a STEP file colours in context chains of components, which no " +
                "object of a part ends";
        return false;
      }
    return true;
  }

  bool IsPart(std::size_t reference) const {
    const TDF_Label &label = _Xcaf.ReferenceLabel(reference);
    return !label.IsNull() && !XCAFDoc_ShapeTool::IsAssembly(label);
  }

  // Where its assembly is, as a translation by nothing: Open CASCADE's
  // writer finds the usage to name by the located shape, and binds none to
  // a placement of the identity's form, whose name then goes to the
  // shape's first usage instead.
  static gp_Trsf Unmoved() {
    gp_Trsf unmoved;
    unmoved.SetTranslation(gp_Vec(0, 0, 0));
    return unmoved;
  }

  // The label of each edited instance of `reference`: the one it was read
  // from, or a new component; components of removed instances go.
  bool MatchInstances(std::size_t reference,
                      const std::vector<const XcafModel::Origin *> &origins,
                      std::string &error) {
    const std::vector<Instance> &edited = _Edited.references[reference].instances;
    const TDF_Label &label = _Xcaf.ReferenceLabel(reference);
    for (std::size_t index = 0; index < edited.size(); ++index) {
      if (origins[index] && IsFreeReference(origins[index]->label)) {
        _Labels[reference].push_back(ComponentOfTop(origins[index]->label));
        continue;
      }
      if (origins[index]) {
        _Labels[reference].push_back(origins[index]->label);
        continue;
      }
      if (label.IsNull() || IsPart(reference)) {
        error = "cannot write the instance \"" + edited[index].name + "\" added to \"" +
                _Edited.references[reference].name +
                "\": in the STEP file it is a part or the file's free shapes";
        return false;
      }
      const TDF_Label component =
          _Shapes->AddComponent(label, _Xcaf.ReferenceLabel(edited[index].reference),
                                TopLoc_Location(Unmoved()));
      TDataStd_Name::Set(component,
                         TCollection_ExtendedString(edited[index].name.c_str(), true));
      _Labels[reference].push_back(component);
    }
    return RemoveInstances(reference, origins, error);
  }

  static bool IsFreeReference(const TDF_Label &label) {
    return !label.IsNull() && XCAFDoc_ShapeTool::IsReference(label) &&
           !XCAFDoc_ShapeTool::IsComponent(label);
  }

  // A free shape that places another (an IGES subfigure instance) would be
  // written as a product of its own around that shape, dropping colours:
  // it becomes a component, named and placed alike, of one top assembly
  // named after the root.
  TDF_Label ComponentOfTop(const TDF_Label &freeReference) {
    if (_Top.IsNull()) {
      _Top = _Shapes->NewShape();
      TDataStd_Name::Set(_Top, TCollection_ExtendedString(
                                   _Edited.references[_Edited.root].name.c_str(), true));
    }
    TDF_Label shape;
    XCAFDoc_ShapeTool::GetReferredShape(freeReference, shape);
    const TDF_Label component =
        _Shapes->AddComponent(_Top, shape, XCAFDoc_ShapeTool::GetLocation(freeReference));
    Handle(TDataStd_Name) name;
    if (freeReference.FindAttribute(TDataStd_Name::GetID(), name))
      TDataStd_Name::Set(component, name->Get());
    _Shapes->RemoveShape(freeReference);
    return component;
  }

  // An object that goes keeps its face, without colour.
  bool RemoveInstances(std::size_t reference,
                       const std::vector<const XcafModel::Origin *> &origins,
                       std::string &error) {
    const std::vector<Instance> &read = _Xcaf.GetModel().references[reference].instances;
    for (std::size_t at = 0; at < read.size() && !IsPart(reference); ++at) {
      const XcafModel::Origin &origin = _Xcaf.InstanceOrigin(reference, at);
      if (std::find(origins.begin(), origins.end(), &origin) != origins.end())
        continue;
      if (_Xcaf.ReferenceLabel(reference).IsNull()) {
        error = "cannot write without \"" + read[at].name +
                "\": it is one of the file's free shapes";
        return false;
      }
      _Shapes->RemoveComponent(origin.label);
    }
    return true;
  }

  // A shape whose last component went would be one more top of the file,
  // which a reader puts beside the root: it goes too, and so, in turn, do
  // the shapes only it used.
  void RemoveShapesFreedBy(const TDF_LabelSequence &freeBefore) {
    auto wasFree = [&](const TDF_Label &label) {
      for (const TDF_Label &before : freeBefore)
        if (before == label)
          return true;
      return false;
    };
    for (bool removed = true; removed;) {
      removed = false;
      TDF_LabelSequence freeNow;
      _Shapes->GetFreeShapes(freeNow);
      for (const TDF_Label &label : freeNow)
        if (!wasFree(label) && label != _Top && _Shapes->RemoveShape(label, true))
          removed = true;
    }
  }

  void Unset(const TDF_Label &label) {
    _Colours->UnSetColor(label, XCAFDoc_ColorGen);
    _Colours->UnSetColor(label, XCAFDoc_ColorSurf);
  }

  // Every colour the walk read, and every colour in context, goes: what the
  // edited model decides is set anew.
  void ClearColours() {
    for (std::size_t reference = 0; reference < _Edited.references.size(); ++reference) {
      if (!_Xcaf.ReferenceLabel(reference).IsNull())
        Unset(_Xcaf.ReferenceLabel(reference));
      for (const TDF_Label &label : _Labels[reference]) {
        if (label.IsNull())
          continue; // the rest of a part
        Unset(label);
        _Colours->SetVisibility(label, true);
        TDF_AttributeSequence shuos;
        XCAFDoc_ShapeTool::GetAllComponentSHUO(label, shuos);
        for (const Handle(TDF_Attribute) & shuo : shuos)
          _Shapes->RemoveSHUO(shuo->Label());
      }
    }
  }

  void Colour(const TDF_Label &label, std::size_t material) {
    _Colours->SetColor(label, StepColour(_Edited.materials[material].rgb),
                       XCAFDoc_ColorSurf);
  }

  // Noted, and set once every covering is known: a chain holds one colour.
  void ColourInContext(const Chain &chain, std::size_t material) {
    _InContext[Entries(chain)] = {chain, material};
  }

  void SetColoursInContext() {
    for (const auto &[entries, colouring] : _InContext) {
      const auto &[chain, material] = colouring;
      TDF_LabelSequence labels;
      for (const TDF_Label &component : chain)
        labels.Append(component);
      Handle(XCAFDoc_GraphNode) usage;
      if (_Shapes->SetSHUO(labels, usage))
        Colour(usage->Label(), material);
    }
  }

  // The covering nearest the root wins over those below it, which are left
  // out; of two on one occurrence, the later wins.
  bool Shadowed(const Covering &covering) const {
    return std::any_of(
        _Edited.coverings.begin(), _Edited.coverings.end(), [&](const Covering &above) {
          return above.path.size() < covering.path.size() &&
                 std::equal(above.path.begin(), above.path.end(), covering.path.begin());
        });
  }

  void SetColours() {
    for (std::size_t reference = 0; reference < _Edited.references.size(); ++reference) {
      const Reference &edited = _Edited.references[reference];
      if (edited.core && IsPart(reference))
        Colour(_Xcaf.ReferenceLabel(reference), *edited.core);
      else if (edited.core && !_Xcaf.ReferenceLabel(reference).IsNull())
        PushCore(reference, *edited.core);
      for (std::size_t index = 0; index < edited.instances.size(); ++index)
        SetInstance(reference, index);
    }
    for (const Covering &covering : _Edited.coverings)
      if (!Shadowed(covering))
        SetCovering(covering);
    SetColoursInContext();
  }

  void SetInstance(std::size_t reference, std::size_t index) {
    const Instance &instance = _Edited.references[reference].instances[index];
    const TDF_Label &label = _Labels[reference][index];
    if (instance.core)
      Colour(label, *instance.core);
    if (instance.hidden && !IsPart(reference))
      Hide(label, instance.reference);
  }

  // OCCT's writer crashes on an invisible component without a colour: one
  // that has none takes its shape's, which reads back as no colour of its
  // own, or else kHiddenGrey.
  void Hide(const TDF_Label &component, std::size_t reference) {
    Quantity_Color colour;
    if (!_Colours->GetColor(component, XCAFDoc_ColorSurf, colour)) {
      const std::optional<std::size_t> core = _Edited.references[reference].core;
      _Colours->SetColor(component,
                         StepColour(core ? _Edited.materials[*core].rgb : kHiddenGrey),
                         XCAFDoc_ColorSurf);
    }
    _Colours->SetVisibility(component, false);
  }

  // The components of the occurrence at `path`, from the root down; the
  // root's own reference is no component.
  Chain ChainOf(const InstancePath &path) const {
    Chain chain;
    std::size_t reference = _Edited.root;
    for (std::size_t index : path) {
      chain.push_back(_Labels[reference][index]);
      reference = _Edited.references[reference].instances[index].reference;
    }
    return chain;
  }

  // A chain of one component cannot be coloured in context: a covering on a
  // son of the root goes on its component, and in context on the sons of an
  // assembly, over everything below them.
  void SetCovering(const Covering &covering) {
    const Chain chain = ChainOf(covering.path);
    if (chain.size() >= 2)
      return ColourInContext(chain, covering.material);
    Colour(chain.front(), covering.material);
    const std::size_t reference = _Edited.ReferenceAt(covering.path);
    if (!IsPart(reference))
      for (const TDF_Label &son : _Labels[reference])
        ColourInContext({chain.front(), son}, covering.material);
  }

  // A core on the assembly `reference` ends on its occurrences, which its
  // instances reach: it is the core of each instance that has none. The
  // root, and a free shape below an added root, are reached by none; there
  // the core goes on each component that has no core, nor its shape.
  void PushCore(std::size_t reference, std::size_t material) {
    bool below = reference == _Edited.root;
    for (std::size_t father = 0; father < _Edited.references.size(); ++father) {
      const std::vector<Instance> &sons = _Edited.references[father].instances;
      for (std::size_t index = 0; index < sons.size(); ++index) {
        if (sons[index].reference != reference || sons[index].core)
          continue;
        if (XCAFDoc_ShapeTool::IsComponent(_Labels[father][index]))
          Colour(_Labels[father][index], material);
        else
          below = true;
      }
    }
    const std::vector<Instance> &instances = _Edited.references[reference].instances;
    for (std::size_t index = 0; below && index < instances.size(); ++index)
      if (!instances[index].core && !_Edited.references[instances[index].reference].core)
        Colour(_Labels[reference][index], material);
  }

  Handle(XCAFDoc_ShapeTool) _Shapes;
  Handle(XCAFDoc_ColorTool) _Colours;
  const XcafModel &_Xcaf;
  const Model &_Edited;
  std::vector<std::vector<TDF_Label>> _Labels; // per reference, per edited instance
  TDF_Label _Top; // the assembly made for free references, when there are
  std::map<std::vector<std::string>, std::pair<Chain, std::size_t>> _InContext;
};

bool Write(const Handle(TDocStd_Document) & document, StepSchema schema,
           const std::string &fileName, std::string &error) {
  STEPControl_Controller::Init();
  Interface_Static::SetCVal("write.step.schema",
                            schema == StepSchema::AP242 ? "AP242DIS" : "AP214IS");
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  writer.SetLayerMode(true);
  writer.SetSHUOMode(true);
  if (!writer.Transfer(document, STEPControl_AsIs)) {
    error = "the STEP writer cannot transfer the assembly";
    return false;
  }
  if (writer.Write(fileName.c_str()) != IFSelect_RetDone) {
    error = "cannot write";
    return false;
  }
  return true;
}

} // namespace

bool WriteEditedStep(const Handle(TDocStd_Document) & document, const XcafModel &xcaf,
                     const Model &edited, StepSchema schema, const std::string &fileName,
                     std::string &error, bool &refused) {
  PartialFile partial(fileName);
  bool written = false;
  try {
    refused = !DocumentEditor(document, xcaf, edited).Edit(error);
    written = !refused && Write(document, schema, partial.Path(), error);
  } catch (const Standard_Failure &failure) {
    error = std::string("the STEP writer failed: ") + failure.GetMessageString();
  }
  written = written && partial.Commit(error);
  if (!written)
    error = fileName + ": " + error;
  return written;
}

} // namespace matvisu
