// `matvisu diff`: what an edit of a model changed in what is shown.
#pragma once

#include <string>

#include "client/MaterialTree.h"
#include "client/Reports.h"

namespace matvisu {

/// The occurrences that show another material in `newer` than in `older`,
/// with what wins in `newer`, and those only one of the models has, as text,
/// JSON or TSV in `report`; true when there is any. Occurrences are matched
/// by the names along their paths, level by level, so the work grows with
/// the number of occurrences, not with their depth.
bool DiffReport(const MaterialTree &older, const MaterialTree &newer, const Style &style,
                std::string &report);

} // namespace matvisu
