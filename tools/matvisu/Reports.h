// The reports of the matvisu verbs, built in memory from a built tree, as
// text for people or as JSON for scripts.
#pragma once

#include <string>

#include "MaterialTree.h"

namespace matvisu {

struct Style {
  bool json = false;
  bool colour = false; // colour swatches (text only)
};

/// Every occurrence with the material the library shows on it, and why.
std::string ShowReport(const MaterialTree &tree, const Style &style);

/// The stack of connections of the occurrence at `pathText`. False, with
/// `error`, when the path names no occurrence.
bool StackReport(const MaterialTree &tree, const std::string &pathText,
                 const Style &style, std::string &report, std::string &error);

/// The occurrences that carry no material, nor does anything below them,
/// and whether the root is fully materialised.
std::string BareReport(const MaterialTree &tree, const Style &style);

} // namespace matvisu
