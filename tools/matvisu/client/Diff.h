// `matvisu diff`: what an edit of a model changed in what is shown.
#pragma once

#include <string>

#include "client/MaterialTree.h"
#include "client/Reports.h"

namespace matvisu {

/// How the sons of an occurrence in one model are matched with those in the
/// other: by instance name, or by the name of the reference they instance,
/// the first son of a reference with the first, the second with the
/// second, ... (two CAD systems name one assembly's components their own
/// way).
enum class DiffMatch { Name, Reference };

/// The occurrences that show another material in `newer` than in `older`,
/// with what wins in `newer`, and those only one of the models has, as text,
/// JSON or TSV in `report`; true when there is any. Occurrences are matched
/// level by level as `match` says, so the work grows with the number of
/// occurrences, not with their depth. A matched occurrence is named by its
/// path in `older`.
bool DiffReport(const MaterialTree &older, const MaterialTree &newer, const Style &style,
                std::string &report, DiffMatch match = DiffMatch::Name);

} // namespace matvisu
