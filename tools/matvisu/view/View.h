// `matvisu view`: one HTML file that shows an assembly in a browser, with
// why each occurrence shows what it shows, and that opens from disk with
// no network.
#pragma once

#include <string>
#include <vector>

#include "client/Apply.h"
#include "client/MaterialTree.h"

namespace matvisu {

/// The edits that made a page's tree from `before` (null: no edits).
struct ViewEdits {
  const MaterialTree *before = nullptr;
  std::vector<AppliedEdit> applied;
};

/// What the page reads of `tree`: every occurrence in depth-first order,
/// with its parent, name, path, path key, material, why (and, on a part
/// whose sub-objects `show` folds, what its MATERIAL cell says and their
/// colours) and the report `stack` prints of it, as one of the page's
/// stack templates; and, when `edits` changed its colour, the last of them
/// that changed the tree at it or above it. As JSON in which no '<' is
/// left (written \u003c), so that the data cannot end the script element
/// that holds it.
std::string ViewData(const MaterialTree &tree, const ViewEdits &edits = {});

/// The page of `tree`, drawing `glb` (its shapes as binary glTF, their
/// nodes named as BuildShownDocument names them); no 3D when it is empty.
/// `tree` is the one `edits` left, when there are edits.
std::string ViewPage(const MaterialTree &tree, const std::string &glb,
                     const ViewEdits &edits = {});

} // namespace matvisu
