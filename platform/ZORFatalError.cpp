/*
 * Writes one line about a fatal error to standard error, with placeholders for a null message or
 * file, then ends the process.
 */
#include "ZORFatalError.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

[[noreturn]] void ZORFatalError(const char *message, const char *text2, const char *text3,
                                const char *text4, const char *file, int line) {
  std::fprintf(stderr, "ZORFatalError: %s", message ? message : "(no message)");
  for (const char *extra : {text2, text3, text4})
    if (extra)
      std::fprintf(stderr, " %s", extra);
  std::fprintf(stderr, " (%s:%d)\n", file ? file : "?", line);
  // Flushed first because abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}
