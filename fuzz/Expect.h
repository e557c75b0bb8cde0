// The fuzz targets' one way to fail: a message on stderr, then abort, which
// libFuzzer reports with the input that led there.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zorfuzz {

/// Returns when `holds`; otherwise prints "`sides` disagree: `what`" and
/// aborts.
inline void ExpectAgreement(bool holds, const char *sides, const char *what) {
  if (holds)
    return;
  std::fprintf(stderr, "%s disagree: %s\n", sides, what);
  std::abort();
}

} // namespace zorfuzz
