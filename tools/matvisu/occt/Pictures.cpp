// The picture drawn by the child that read the file (DrawnFiles.h): the
// occurrences of the tree with the shapes of the document, meshed, written
// as glTF or 3MF, or drawn.
#include "occt/DrawnFiles.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Standard_Failure.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <set>

#include "client/MaterialTree.h"
#include "client/ModelLoader.h"
#include "pictures/Render.h"
#include "pictures/ShownDocument.h"
#ifdef MATVISU_HAVE_3MF
#include "pictures/ThreeMf.h"
#endif
#include "step/XcafModel.h"

namespace matvisu {
namespace {

std::optional<std::uint32_t> ShownColour(const Model &model,
                                         ZORMatCoreAndCoveringTree *node) {
  const Resolved resolved = MaterialTree::Resolve(node);
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  if (!shown)
    return std::nullopt;
  return model.materials[shown->Material()].rgb;
}

// What the instances of the drawn model stand for in the read document.
using Origins = std::vector<std::vector<const XcafModel::Origin *>>;

// The occurrence at `path` (its node `node`, null when nothing reaches it)
// and everything below it that is displayed. An instance an edit added has
// no origin: it is placed where its assembly is.
ShownOccurrence Shown(const MaterialTree &tree, const XcafModel &xcaf,
                      const Origins &origins, const InstancePath &path,
                      ZORMatCoreAndCoveringTree *node) {
  const Model &model = *tree.GetModel();
  const std::size_t reference = model.ReferenceAt(path);
  const TDF_Label &label = xcaf.ReferenceLabel(reference);
  ShownOccurrence occurrence;
  occurrence.name = model.OccurrenceName(path);
  occurrence.key = PathKey(path);
  occurrence.rgb = ShownColour(model, node);
  const bool part = !label.IsNull() && !XCAFDoc_ShapeTool::IsAssembly(label);
  if (part)
    occurrence.shape = XCAFDoc_ShapeTool::GetShape(label);
  const std::vector<Instance> &instances = model.references[reference].instances;
  const std::vector<ZORMatCoreAndCoveringTree *> sonNodes =
      MaterialTree::SonNodes(node, instances.size());
  for (std::size_t index = 0; index < instances.size(); ++index) {
    if (instances[index].hidden)
      continue;
    InstancePath sonPath = path;
    sonPath.push_back(index);
    ZORMatCoreAndCoveringTree *sonNode = sonNodes[index];
    const XcafModel::Origin *origin = origins[reference][index];
    if (part) {
      if (origin)
        occurrence.objects.push_back({instances[index].name, index, origin->subShape,
                                      ShownColour(model, sonNode)});
      continue;
    }
    occurrence.sons.push_back(Shown(tree, xcaf, origins, sonPath, sonNode));
    // A free shape below an added root stays where it is, or where its
    // reference places it.
    if (origin && XCAFDoc_ShapeTool::IsReference(origin->label))
      occurrence.sons.back().location = XCAFDoc_ShapeTool::GetLocation(origin->label);
  }
  return occurrence;
}

void CollectColours(const ShownOccurrence &occurrence, std::set<std::uint32_t> &colours) {
  colours.insert(DrawnColour(occurrence.rgb));
  for (const ShownObject &object : occurrence.objects)
    colours.insert(DrawnColour(object.rgb));
  for (const ShownOccurrence &son : occurrence.sons)
    CollectColours(son, colours);
}

// One line naming the first few of the occurrences `paths` left out of the
// picture; "" for none.
std::string LeftOutLine(const std::string &modelFile,
                        const std::vector<std::string> &paths) {
  constexpr std::size_t kNamed = 3;
  if (paths.empty())
    return "";
  std::string line = modelFile + ": " + std::to_string(paths.size()) +
                     (paths.size() == 1 ? " part cannot be meshed (no face, or no size) "
                                          "and is left out of the picture: "
                                        : " parts cannot be meshed (no face, or no "
                                          "size) and are left out of the picture: ");
  for (std::size_t index = 0; index < paths.size() && index < kNamed; ++index)
    line += (index == 0 ? "\"" : ", \"") + paths[index] + "\"";
  return paths.size() > kNamed ? line + ", ..." : line;
}

// What `tree` shows, over the shapes of `xcaf`, meshed; the parts that
// cannot be are left out, and said in `warning`.
ShownOccurrence MeshedShown(const XcafModel &xcaf, const MaterialTree &tree,
                            const std::string &modelFile, std::string &warning) {
  ShownOccurrence root =
      Shown(tree, xcaf, xcaf.OriginsOf(*tree.GetModel()), {}, tree.Root());
  warning = LeftOutLine(modelFile, MeshParts(root));
  return root;
}

// The model drawn: the one read, or the request's edited one.
std::shared_ptr<const Model>
DrawnModel(const XcafModel &xcaf, const PictureRequest &request, std::string &error) {
  if (request.editedModel.empty())
    return std::make_shared<const Model>(xcaf.GetModel());
  std::shared_ptr<const Model> model = LoadModel(request.editedModel, error);
  if (!model)
    error = request.modelFile + ": the edited model cannot be drawn: " + error;
  return model;
}

bool Rendered(const ShownOccurrence &root, const PictureSettings &settings,
              const std::string &pngFile, std::string &error) {
  std::set<std::uint32_t> colours;
  CollectColours(root, colours);
  PictureSettings drawn = settings;
  if (colours.count(drawn.background))
    drawn.background = kBackgroundForWhite;
  const DocumentCloser shown(BuildShownDocument(root));
  return RenderPicture(shown.Get(), drawn, pngFile, error);
}

bool Written(const ShownOccurrence &root, const PictureRequest &request,
             std::string &error) {
  switch (request.format) {
  case PictureFormat::ThreeMf:
#ifdef MATVISU_HAVE_3MF
    return Write3mf(root, request.outputFile, error);
#else
    error = request.outputFile + ": this matvisu was built without lib3mf";
    return false;
#endif
  case PictureFormat::Png:
    return Rendered(root, request.settings, request.outputFile, error);
  case PictureFormat::Glb:
  case PictureFormat::Gltf:
    break;
  }
  const DocumentCloser shown(BuildShownDocument(root));
  return WriteGltf(shown.Get(), request.outputFile, request.format == PictureFormat::Glb,
                   request.bufferName, error);
}

// `draw()`, with any exception of Open CASCADE's (whose readers, meshers
// and writers throw on shapes they cannot handle) as a failure of one line.
template <class Draw>
PictureStatus Guarded(const std::string &modelFile, std::string &error, Draw draw) {
  try {
    return draw();
  } catch (const Standard_Failure &failure) {
    error = modelFile + ": Open CASCADE failed (" + failure.DynamicType()->Name() + ": " +
            failure.GetMessageString() + ")";
    return PictureStatus::Failed;
  }
}

} // namespace

PictureStatus DrawDocument(const XcafModel &xcaf, const PictureRequest &request,
                           std::string &error, std::string &warning) {
  const std::shared_ptr<const Model> model = DrawnModel(xcaf, request, error);
  if (!model)
    return PictureStatus::Failed;
  MaterialTree tree;
  if (FAILED(tree.Build(model))) {
    error = request.modelFile + ": the library could not build the tree to draw";
    return PictureStatus::Failed;
  }
  return Guarded(request.modelFile, error, [&] {
    const ShownOccurrence root = MeshedShown(xcaf, tree, request.modelFile, warning);
    return Written(root, request, error) ? PictureStatus::Done : PictureStatus::Failed;
  });
}

} // namespace matvisu
