// The help texts the verbs share: the command's usage, the options every
// report verb takes and how a PATH is written, which complete each verb's
// own help (beside the verb, see Verbs.h).
#pragma once

#include <string>
#include <vector>

namespace matvisu {

/// `matvisu --help`: the verbs, the exit statuses.
extern const char *const kUsage;

/// How a PATH names an occurrence, for the verbs that take one.
extern const char *const kPathRule;

/// "a, b or c".
std::string Alternatives(const std::vector<const char *> &names);

/// The options every report verb takes, after the verb's own, for a verb
/// whose --format takes `formats` (the default first), and what its models
/// and its output are.
std::string ReportOptions(const std::vector<const char *> &formats);

} // namespace matvisu
