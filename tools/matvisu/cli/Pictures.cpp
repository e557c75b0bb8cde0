/*
 * Turns a STEP file into a binary glTF file or a PNG picture. Both entry points go through
 * LoadShown, which loads the model, reads the file again for its shapes, resolves a colour for
 * each displayed occurrence and meshes the result. The nested ShownOccurrence it fills is then
 * made into a document, which is written or rendered and closed on return. The model and the
 * shapes come from separate reads and are joined by index alone, so they are compared before they
 * are combined.
 */
#include "cli/Pictures.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <filesystem>
#include <set>

#include "client/MaterialTree.h"
#include "client/ModelWriter.h"
#include "pictures/Render.h"
#include "pictures/ShownDocument.h"
#include "step/StepReader.h"
#include "step/XcafModel.h"

namespace matvisu {
namespace {

// An empty result means that no material is shown; the grey is not chosen here. The local resolved
// keeps the connection alive while the raw pointer taken from it is in use.
std::optional<std::uint32_t> ShownColour(const Model &model,
                                         ZORMatCoreAndCoveringTree *node) {
  const Resolved resolved = MaterialTree::Resolve(node);
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  if (!shown)
    return std::nullopt;
  return model.materials[shown->Material()].rgb;
}

// The occurrence at `path` (its node `node`, null when nothing reaches it)
// and everything below it that is displayed.
ShownOccurrence Shown(const MaterialTree &tree, const XcafModel &xcaf,
                      const InstancePath &path, ZORMatCoreAndCoveringTree *node) {
  const Model &model = *tree.GetModel();
  // This index is used both in the tree's model and in xcaf, which has a model of its own. It
  // means the same in both only because LoadShown has found their JSON equal.
  const std::size_t reference = model.ReferenceAt(path);
  const TDF_Label &label = xcaf.ReferenceLabel(reference);
  ShownOccurrence occurrence;
  occurrence.name = model.OccurrenceName(path);
  occurrence.rgb = ShownColour(model, node);
  // A null label does not count as a part, so such an occurrence gets no shape and its instances
  // are walked as sons.
  const bool part = !label.IsNull() && !XCAFDoc_ShapeTool::IsAssembly(label);
  if (part)
    occurrence.shape = XCAFDoc_ShapeTool::GetShape(label);
  const std::vector<Instance> &instances = model.references[reference].instances;
  // The nodes are parallel to instances, hidden ones included. The index must therefore keep
  // counting over skipped instances, or colours would move to the wrong son.
  const std::vector<ZORMatCoreAndCoveringTree *> sonNodes =
      MaterialTree::SonNodes(node, instances.size());
  for (std::size_t index = 0; index < instances.size(); ++index) {
    // Skipping here drops everything below the instance too, as the recursion never enters it.
    if (instances[index].hidden)
      continue;
    InstancePath sonPath = path;
    sonPath.push_back(index);
    ZORMatCoreAndCoveringTree *sonNode = sonNodes[index];
    const XcafModel::Origin &origin = xcaf.InstanceOrigin(reference, index);
    // The instances of a part are pieces of its own shape, so each becomes an object with a
    // sub-shape and a colour, and the walk goes no deeper.
    if (part) {
      occurrence.objects.push_back(
          {instances[index].name, origin.subShape, ShownColour(model, sonNode)});
      continue;
    }
    occurrence.sons.push_back(Shown(tree, xcaf, sonPath, sonNode));
    // A free shape below an added root stays where it is.
    if (XCAFDoc_ShapeTool::IsComponent(origin.label))
      occurrence.sons.back().location = XCAFDoc_ShapeTool::GetLocation(origin.label);
  }
  return occurrence;
}

// Colours are gathered as they are drawn, so an occurrence without material adds the colour
// DrawnColour gives it.
void CollectColours(const ShownOccurrence &occurrence, std::set<std::uint32_t> &colours) {
  colours.insert(DrawnColour(occurrence.rgb));
  for (const ShownObject &object : occurrence.objects)
    colours.insert(DrawnColour(object.rgb));
  for (const ShownOccurrence &son : occurrence.sons)
    CollectColours(son, colours);
}

// What the STEP file `modelFile` shows. The file is read in a child process
// first, exactly as `show` reads it, so that a file that crashes the reader
// is reported instead of crashing this process; the shapes are then read
// here, and must make the same model.
PictureStatus LoadShown(const std::string &modelFile, ShownOccurrence &root,
                        std::string &error) {
  const std::shared_ptr<const Model> model = LoadStepModelFile(modelFile, error);
  if (!model)
    return PictureStatus::BadInput;
  // Open CASCADE's default messenger prints to standard output, so its printers are removed before
  // the reader runs in this process. This affects the whole process and is not undone.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  Handle(TDocStd_Document) document;
  const bool read = ReadStepDocument(modelFile, document, error);
  // Created before the result is tested, so the document is closed on the failing returns as well.
  const DocumentCloser closer(document);
  XcafModel xcaf;
  if (!read ||
      !xcaf.Build(document, std::filesystem::path(modelFile).stem().string(), error)) {
    error = modelFile + ": " + error;
    return PictureStatus::BadInput;
  }
  // The whole JSON texts are compared, so any difference in names, order or materials stops the
  // drawing. It is Failed and not BadInput, since both reads succeeded.
  if (ModelJson(xcaf.GetModel()) != ModelJson(*model)) {
    error = modelFile + ": the STEP reader made another model the second time";
    return PictureStatus::Failed;
  }
  MaterialTree tree;
  if (FAILED(tree.Build(model))) {
    error = "matvisu: the library could not build the tree";
    return PictureStatus::Failed;
  }
  // The empty path stands for the root. The walk reads labels of the document, so it must finish
  // before closer closes it at the return.
  root = Shown(tree, xcaf, {}, tree.Root());
  MeshParts(root);
  return PictureStatus::Done;
}

} // namespace

PictureStatus ExportModel(const std::string &modelFile, const std::string &glbFile,
                          std::string &error) {
  ShownOccurrence root;
  const PictureStatus status = LoadShown(modelFile, root, error);
  if (status != PictureStatus::Done)
    return status;
  const DocumentCloser shown(BuildShownDocument(root));
  return WriteGlb(shown.Get(), glbFile, error) ? PictureStatus::Done
                                               : PictureStatus::Failed;
}

PictureStatus RenderModel(const std::string &modelFile, const std::string &pngFile,
                          const PictureSettings &settings, std::string &error) {
  ShownOccurrence root;
  const PictureStatus status = LoadShown(modelFile, root, error);
  if (status != PictureStatus::Done)
    return status;
  std::set<std::uint32_t> colours;
  CollectColours(root, colours);
  // The caller's settings are const, so the background is changed in a copy. Only an exact match
  // counts: one object drawn in the background's own colour switches it, a nearly equal shade does
  // not.
  PictureSettings drawn = settings;
  if (colours.count(drawn.background))
    drawn.background = kBackgroundForWhite;
  const DocumentCloser shown(BuildShownDocument(root));
  return RenderPicture(shown.Get(), drawn, pngFile, error) ? PictureStatus::Done
                                                           : PictureStatus::Failed;
}

} // namespace matvisu
