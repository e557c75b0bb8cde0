/*
 * Finds the occurrences whose colour would differ in readers that use Open CASCADE's document
 * explorer. ExplorerWarnings builds a second tree from the model that ExplorerModel rewrites
 * without coverings, walks both trees and compares the colours at equal positions. Where they
 * differ, Reason tells the cause from the occurrence on which the shown connection ends.
 */
#include "client/Explorer.h"

#include "client/ReportPieces.h"

namespace matvisu {
namespace {

struct Seen {
  InstancePath path;
  Resolved resolved;
};

std::vector<Seen> Walk(const MaterialTree &tree) {
  std::vector<Seen> seen;
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        seen.push_back({path, resolved});
      });
  return seen;
}

// `model` must be the one the connection's tree was built from, so the caller passes each tree's
// own. No material gives no colour.
std::optional<std::uint32_t> ColourOf(const Model &model, ZORBaseUnknown *shown) {
  const Material *material = MaterialOf(model, shown);
  return material ? std::optional(material->rgb) : std::nullopt;
}

std::string ColourWords(const std::optional<std::uint32_t> &rgb) {
  return rgb ? ColourText(*rgb) : std::string("no colour");
}

// Why the explorer does not show the covering that `occurrence` shows: its
// kind and the reason, in words.
std::pair<const char *, std::string> Reason(const Model &model,
                                            const InstancePath &occurrence,
                                            const MaterialConnection &covering) {
  const InstancePath end = covering.EndsOn();
  if (end == occurrence && model.references[model.ReferenceAt(occurrence)].IsSubObject())
    return {"explorer_ignores_face_colour_in_context",
            "its colour in context (a covering on this sub-object)"};
  if (end == occurrence)
    return {"explorer_ignores_colour_in_context",
            "its colour in context (a covering on this occurrence)"};
  // A covering on a son of the root became that instance's core in ExplorerModel. For an
  // occurrence at {2, 0, 1} covered from {2}, the explorer still has that colour, but a colour
  // further down goes before it.
  if (end.size() == 1)
    return {"explorer_keeps_colour_below_covering",
            "the covering on " + model.PathText(end) +
                " above it, whose colour the explorer gives only where nothing below has "
                "its own"};
  // Left are coverings deeper than the root's sons, such as one on {2, 0} seen at {2, 0, 1};
  // ExplorerModel drops these altogether.
  return {"explorer_ignores_covering_above",
          "the colour in context on " + model.PathText(end) + " above it"};
}

} // namespace

std::shared_ptr<const Model> ExplorerModel(const Model &model) {
  auto explorer = std::make_shared<Model>(model);
  // A path of one index names an instance of the root. The colour goes on that instance, not on
  // its reference, so other instances of the same reference keep theirs.
  for (const Covering &covering : model.coverings)
    if (covering.path.size() == 1)
      explorer->references[explorer->root].instances[covering.path[0]].core =
          covering.material;
  explorer->coverings.clear();
  return explorer;
}

std::vector<ExplorerWarning> ExplorerWarnings(const MaterialTree &tree) {
  const Model &model = *tree.GetModel();
  std::vector<ExplorerWarning> warnings;
  if (model.coverings.empty())
    return warnings; // nothing the explorer leaves out
  MaterialTree explorer;
  if (FAILED(explorer.Build(ExplorerModel(model))))
    return warnings;
  const std::vector<Seen> shown = Walk(tree);
  const std::vector<Seen> given = Walk(explorer);
  // ExplorerModel changes cores and coverings but no structure, so equal positions in the two
  // walks are the same occurrence.
  for (std::size_t index = 0; index < shown.size() && index < given.size(); ++index) {
    const std::optional<std::uint32_t> colour =
        ColourOf(model, shown[index].resolved.shown.get());
    const std::optional<std::uint32_t> instead =
        ColourOf(*explorer.GetModel(), given[index].resolved.shown.get());
    const MaterialConnection *connection =
        MaterialConnection::From(shown[index].resolved.shown.get());
    // Colours are compared, not materials: two materials of equal rgb give no warning. Reason
    // needs a connection to explain, so occurrences without one are passed over.
    if (colour == instead || !connection)
      continue;
    const auto [kind, reason] = Reason(model, shown[index].path, *connection);
    const std::string path = model.PathText(shown[index].path);
    warnings.push_back({kind, path,
                        path + " shows " + ColourWords(colour) + " by " + reason +
                            "; readers that use Open CASCADE's document explorer show " +
                            ColourWords(instead),
                        instead});
  }
  return warnings;
}

} // namespace matvisu
