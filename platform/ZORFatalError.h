// The platform's report of an unrecoverable contract violation.
#pragma once

#include "ZORPlatformExport.h"

/// Prints `message` (and the optional texts, where not null) with `file` and
/// `line` to standard error, then aborts the process. Never returns.
[[noreturn]] ZORPLATFORM_API void ZORFatalError(const char *message, const char *text2,
                                                const char *text3, const char *text4,
                                                const char *file, int line);
