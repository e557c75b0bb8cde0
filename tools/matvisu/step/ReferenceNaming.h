// How the STEP readers name references: after their labels or products,
// "USER/NAME" where several bear one name, and the aliases the earlier
// numbering gave them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "client/Model.h"

namespace matvisu {

inline constexpr std::size_t kNoUser = static_cast<std::size_t>(-1);

// How a reference is named once the walk is over: a label's own name
// (`joint` '/'), qualified by the name of its first user when other labels
// share it; or, for an unnamed label or a piece of a part, after the user
// or the part and `name` (`joint` ' ': "FATHER INSTANCE", "PART face 3").
// Users are met before what they use, so names are made in order.
struct ReferenceNaming {
  std::size_t user; // kNoUser for a free shape or an added root
  std::string name;
  char joint;
};

/// Names the references of `model`, one naming each, in order: a label's name shared with
/// other labels becomes "USER/NAME"; what stays alike (two uses by users of one name) is
/// then told apart by " (2)", " (3)", ... in file order. Each name that the earlier rule
/// (every name alike numbered in file order) gave otherwise is kept as an alias, unless a
/// reference now bears it or another reference's own name is that too.
void NameReferences(const std::vector<ReferenceNaming> &namings, Model &model);

} // namespace matvisu
