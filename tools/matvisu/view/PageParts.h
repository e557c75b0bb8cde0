// The page of `matvisu view` around its data, generated from page/ at build
// time with three.js bundled in and the hashes of its inline script and
// style in its Content-Security-Policy.
#pragma once

namespace matvisu {

/// From the doctype to where the data goes.
extern const char *const kPageBeforeData;
/// From after the data to the end.
extern const char *const kPageAfterData;

} // namespace matvisu
