// Every STEP or IGES file an end-to-end test writes is also read through Open
// CASCADE's own document explorer, to hold `show --as explorer` against it.
#pragma once

#include <string>

namespace matvisutest {

/// Adds a test failure for each part occurrence of a STEP or IGES file below
/// `directory` whose colour, or coloured sub-shapes, `matvisu show --as
/// explorer` and the explorer (`xcafcolours` beside matvisu) tell apart. A
/// file that either refuses is left out; without `xcafcolours` (no Open
/// CASCADE), nothing is compared. The number of files compared.
int ExpectExplorerAgreesOnStepFiles(const std::string &directory);

/// The same for one file; true when it was compared.
bool ExpectExplorerAgreesOnStepFile(const std::string &file);

} // namespace matvisutest
