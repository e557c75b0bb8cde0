// What a reader that shows a STEP file through Open CASCADE's default
// presentation (its XCAF document explorer and that explorer's style
// propagation) shows of a model, and where that differs from the tree.
//
// The explorer gives each occurrence the colour of its component, else of
// its shape, else its father's; it follows no colour in context. In a
// model, that is the tree of the model without coverings, where a covering
// on a son of the root (a colour on its component in a STEP file) is that
// instance's core.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/MaterialTree.h"

namespace matvisu {

/// The model as the explorer shows it: coverings on sons of the root become
/// those instances' cores (the later of two wins), every other covering
/// goes.
std::shared_ptr<const Model> ExplorerModel(const Model &model);

/// One occurrence that shows another colour than the explorer gives it.
struct ExplorerWarning {
  const char *kind;
  std::string path;
  std::string message;
  std::optional<std::uint32_t> explorer; // the explorer's colour; none: no colour
};

/// The occurrences of `tree` whose shown colour the explorer does not give,
/// in the tree's order, each with the colour the explorer gives instead.
/// Empty when the explorer's tree cannot be built.
std::vector<ExplorerWarning> ExplorerWarnings(const MaterialTree &tree);

} // namespace matvisu
