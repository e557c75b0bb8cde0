// The verbs of the matvisu command, each run on its command line once it is
// parsed, with its help: ReportVerbs.cpp (show, stack, bare, check, diff),
// EditVerbs.cpp (apply, convert, generate), PictureVerbs.cpp (export,
// render), PageVerb.cpp (view). Verbs.cpp holds what they share with each
// other and with the parser: how output is written, how a failure is said,
// and the steps most verbs take.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/Source.h"
#include "client/Apply.h"
#include "client/MaterialTree.h"
#include "client/ModelEditor.h"
#include "client/Progress.h"
#include "client/Reports.h"
#include "occt/Pictures.h"

namespace matvisu {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

/// The arguments after the verb, checked against its options.
struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values; // option name -> value
  std::set<std::string> flags;               // options without value given
  Format format = Format::Text;
};

/// Prints `line` on stderr, made visible (names in it come from models and
/// command lines: it stays one line and does not drive the terminal), and
/// returns `status`.
int Fail(const std::string &line, int status = kExitBadInput);

/// Sets the STEP reader's time limit from --step-timeout SECONDS (0: none);
/// -1 to go on, or the exit status of a usage error.
int SetStepTimeoutOption(const Arguments &arguments);

/// Writes `text` to stdout: kExitOk, or kExitFailure when it cannot.
int Print(const std::string &text);

/// The extension of `fileName`, lower case and with its dot (".step"), or
/// "" when it has none: it decides what an output file is.
std::string OutputExtension(const std::string &fileName);

/// How the report verbs style their output: --format, --no-color, the
/// terminal and NO_COLOR, COLORTERM.
Style StyleOf(const Arguments &arguments);

/// A whole-string decimal number, or false.
bool ParseUnsigned(const std::string &text, unsigned long long &number);

/// The progress line of a verb (on stderr when it is a terminal, for text
/// reports, without --quiet).
Progress MakeProgress(const Arguments &arguments);

/// The largest model file read: the value of --max-size, or
/// kDefaultMaxModelFileSize without it. False when the value is no size.
bool MaxSizeOf(const Arguments &arguments, unsigned long long &maxSize);

/// Loads the model of `source` and builds its tree; the exit status.
int LoadAndBuild(const Source &source, const Arguments &arguments, Progress &progress,
                 MaterialTree &tree);

/// Writes a long report to stdout as it is made; the exit status.
int WriteReport(Progress &progress, const std::function<void(ReportOutput &)> &report);

/// Writes `text` to the --output file, or to stdout without one.
int WriteOutput(const Arguments &arguments, const std::string &text);

/// The tree of `model` as loaded, in `before`, and the one the edit script
/// `edits` updated, in `editor`, with the edits done; `verb` names the
/// command in its errors. The exit status.
int LoadAndEdit(const char *verb, const Source &model, const Source &edits,
                const Arguments &arguments, Progress &progress, MaterialTree &before,
                ModelEditor &editor, std::vector<AppliedEdit> &applied);

/// The --output option, which the picture and page verbs need; false without.
bool OutputOf(const Arguments &arguments, std::string &output);

/// The exit status of a picture: a picture made without some parts is made
/// (their line, and status 0).
int StatusOf(PictureStatus status, const std::string &error, const std::string &warning);

/// The verbs; each returns the command's exit status.
int RunShow(const Arguments &arguments);
int RunStack(const Arguments &arguments);
int RunBare(const Arguments &arguments);
int RunCheck(const Arguments &arguments);
int RunDiff(const Arguments &arguments);
int RunApply(const Arguments &arguments);
int RunConvert(const Arguments &arguments);
int RunExport(const Arguments &arguments);
int RunRender(const Arguments &arguments);
int RunView(const Arguments &arguments);
int RunGenerate(const Arguments &arguments);

/// Each verb's own help, its usage line first, beside the verb.
extern const char *const kShowHelp;
extern const char *const kStackHelp;
extern const char *const kBareHelp;
extern const char *const kCheckHelp;
extern const char *const kDiffHelp;
extern const char *const kApplyHelp;
extern const char *const kConvertHelp;
extern const char *const kExportHelp;
extern const char *const kRenderHelp;
extern const char *const kViewHelp;
extern const char *const kGenerateHelp;

} // namespace matvisu
