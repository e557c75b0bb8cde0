#include "occt/Pictures.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Standard_Failure.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cctype>
#include <filesystem>
#include <set>

#include "client/MaterialTree.h"
#include "client/ModelWriter.h"
#include "occt/StepModelFiles.h"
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

// What `drawing` shows, meshed; the parts that cannot be are left out, and
// said in `warning`. Its STEP file was read in a child process first,
// exactly as `show` reads it, so that a file that crashes the reader is
// reported instead of crashing this process; the shapes are then read here,
// and must make the same model.
PictureStatus LoadShown(const Drawing &drawing, ShownOccurrence &root, std::string &error,
                        std::string &warning) {
  Handle(TDocStd_Document) document;
  XcafModel xcaf;
  bool badFile = false;
  const bool read =
      ReadStepAgain(drawing.modelFile, drawing.read, document, xcaf, error, badFile);
  const DocumentCloser closer(document);
  if (!read)
    return badFile ? PictureStatus::BadInput : PictureStatus::Failed;
  root = Shown(drawing.tree, xcaf, xcaf.OriginsOf(*drawing.tree.GetModel()), {},
               drawing.tree.Root());
  warning = LeftOutLine(drawing.modelFile, MeshParts(root));
  return PictureStatus::Done;
}

// `lower` (".glb") in any case.
bool HasExtension(const std::string &fileName, const std::string &lower) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == lower;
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

PictureStatus ExportModel(const Drawing &drawing, const std::string &gltfFile,
                          std::string &error, std::string &warning) {
  return Guarded(drawing.modelFile, error, [&] {
    ShownOccurrence root;
    const PictureStatus status = LoadShown(drawing, root, error, warning);
    if (status != PictureStatus::Done)
      return status;
#ifdef MATVISU_HAVE_3MF
    if (HasExtension(gltfFile, ".3mf"))
      return Write3mf(root, gltfFile, error) ? PictureStatus::Done
                                             : PictureStatus::Failed;
#endif
    const DocumentCloser shown(BuildShownDocument(root));
    return WriteGltf(shown.Get(), gltfFile, HasExtension(gltfFile, ".glb"), error)
               ? PictureStatus::Done
               : PictureStatus::Failed;
  });
}

PictureStatus RenderModel(const Drawing &drawing, const std::string &pngFile,
                          const PictureSettings &settings, std::string &error,
                          std::string &warning) {
  return Guarded(drawing.modelFile, error, [&] {
    ShownOccurrence root;
    const PictureStatus status = LoadShown(drawing, root, error, warning);
    if (status != PictureStatus::Done)
      return status;
    std::set<std::uint32_t> colours;
    CollectColours(root, colours);
    PictureSettings drawn = settings;
    if (colours.count(drawn.background))
      drawn.background = kBackgroundForWhite;
    const DocumentCloser shown(BuildShownDocument(root));
    return RenderPicture(shown.Get(), drawn, pngFile, error) ? PictureStatus::Done
                                                             : PictureStatus::Failed;
  });
}

} // namespace matvisu
