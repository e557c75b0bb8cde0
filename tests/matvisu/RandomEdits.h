// Random edit scripts for the differentials of `apply`: lines of every edit
// kind made up from the model as the edits before them left it, applied
// through the client's editor, and the comparison of the updated tree with
// a new build of the edited model.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "client/MaterialTree.h"
#include "client/Model.h"
#include "client/ModelEditor.h"

namespace matvisutest {

using Random = std::mt19937;

/// A number below `count` (not 0).
std::size_t Pick(Random &random, std::size_t count);
bool Chance(Random &random, double probability);
/// "#rrggbb".
std::string RandomColour(Random &random);
/// Every occurrence of `model`, depth first in the model's order.
std::vector<matvisu::InstancePath> Occurrences(const matvisu::Model &model);

/// Up to `most` random lines applied to `editor` one by one; those it
/// applied are appended to `script`, those it refused left out. Empty, or
/// what went wrong (a line that does not parse, a failed update).
std::string ApplyRandomEdits(matvisu::ModelEditor &editor, Random &random,
                             std::size_t most, std::string &script);

/// Empty when `updated` and `built` (a new build of the edited model) tell
/// the same changes from `before`, as diff reports them, and every
/// occurrence resolves to the same connections in both; otherwise what
/// differs.
std::string CompareWithNewBuild(const matvisu::MaterialTree &before,
                                const matvisu::MaterialTree &updated,
                                const matvisu::MaterialTree &built);

} // namespace matvisutest
