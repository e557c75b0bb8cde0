// `matvisu diff`: what an edit of a model changed in what is shown.
#pragma once

#include <string>

#include "client/MaterialTree.h"
#include "client/OccurrenceMatch.h"
#include "client/Reports.h"

namespace matvisu {

/// The occurrences that show another material in `newer` than in `older`,
/// with what wins in `newer`, and those only one of the models has, as text,
/// JSON or TSV in `report`; true when there is any. Occurrences are matched
/// level by level as `match` says, so the work grows with the number of
/// occurrences, not with their depth. A matched occurrence is named by its
/// path in `older`.
bool DiffReport(const MaterialTree &older, const MaterialTree &newer, const Style &style,
                std::string &report, DiffMatch match = DiffMatch::Name);

} // namespace matvisu
