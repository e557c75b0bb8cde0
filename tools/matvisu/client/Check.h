// `matvisu check`: what a model's author wants to hear before anyone reads
// the result.
#pragma once

#include <string>

#include "client/MaterialTree.h"
#include "client/Reports.h"

namespace matvisu {

/// The warnings on the model of `tree`, as text or JSON in `report`; true
/// when there is at least one.
bool CheckReport(const MaterialTree &tree, const Style &style, std::string &report);

} // namespace matvisu
