// The example model built into the command, so that `matvisu show` works
// from any directory.
#pragma once

namespace matvisu {

/// The name error messages give the bundled model.
constexpr const char *kBundledModelName = "bicycle.json (bundled)";

/// The text of bicycle.json, as it was when the command was configured.
const char *BundledModelText();

} // namespace matvisu
