// `matvisu apply`: edits a built tree through the library's updates and
// tells what the edits changed in what is shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/EditScript.h"
#include "client/MaterialTree.h"
#include "client/ModelEditor.h"
#include "client/Reports.h"

namespace matvisu {

/// One edit done, and where the tree's answers may have changed.
struct AppliedEdit {
  Edit edit;
  std::vector<std::string> changedBelow;
};

/// The text of the edit script read from the open `file`, at most `maxSize`
/// bytes; false with what is wrong, without naming the file, in `error`.
bool ReadEditScript(std::FILE *file, std::uint64_t maxSize, std::string &script,
                    std::string &error);

/// Applies the edits of `script`, named `scriptName`, one after the other
/// to `editor`. False at the first line that is not an edit or names what
/// the model (as the edits before it left it) lacks, with
/// "SCRIPT:LINE: what is wrong" in `error`; `libraryFailed` is then set
/// when the library's update failed rather than the line.
bool ApplyEditScript(ModelEditor &editor, const std::string &script,
                     const std::string &scriptName, std::vector<AppliedEdit> &applied,
                     std::string &error, bool &libraryFailed);

/// The edits, each with where the tree changed, then the occurrences whose
/// shown material differs between `before` and the edited tree, as `diff`
/// of the two models prints them (TSV: only those).
std::string ApplyReport(const MaterialTree &before, const ModelEditor &editor,
                        const std::vector<AppliedEdit> &applied, const Style &style);

} // namespace matvisu
