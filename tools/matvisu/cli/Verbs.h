// The verbs of the matvisu command, each run on its command line once it is
// parsed, and what they share with the parser: how output is written and
// how a failure is said.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/Reports.h"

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

/// Writes `text` to stdout: kExitOk, or kExitFailure when it cannot.
int Print(const std::string &text);

/// The extension of `fileName`, lower case and with its dot (".step"), or
/// "" when it has none: it decides what an output file is.
std::string OutputExtension(const std::string &fileName);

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

} // namespace matvisu
