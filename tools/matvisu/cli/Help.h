// The help texts of the matvisu command: its usage, and each verb's, which
// the command completes with the options every report verb takes and with
// how a PATH is written.
#pragma once

#include <string>
#include <vector>

namespace matvisu {

/// `matvisu --help`: the verbs, the exit statuses.
extern const char *const kUsage;

/// How a PATH names an occurrence, for the verbs that take one.
extern const char *const kPathRule;

/// Each verb's own help, its usage line first (apply's is kApplyHelp).
extern const char *const kShowHelp;
extern const char *const kStackHelp;
extern const char *const kBareHelp;
extern const char *const kCheckHelp;
extern const char *const kDiffHelp;
extern const char *const kConvertHelp;
extern const char *const kExportHelp;
extern const char *const kRenderHelp;
extern const char *const kViewHelp;
extern const char *const kGenerateHelp;

/// "a, b or c".
std::string Alternatives(const std::vector<const char *> &names);

/// The options every report verb takes, after the verb's own, for a verb
/// whose --format takes `formats` (the default first), and what its models
/// and its output are.
std::string ReportOptions(const std::vector<const char *> &formats);

} // namespace matvisu
