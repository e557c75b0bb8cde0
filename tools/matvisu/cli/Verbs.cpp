// What the verbs share: how output is written and a failure said, and the
// steps most verbs take (load a model, build its tree, edit it, report).
#include "cli/Verbs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/ModelFiles.h"
#include "client/ModelLoader.h"
#include "client/PartialFile.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

bool IsSet(const char *variable) {
  const char *value = std::getenv(variable);
  return value && *value;
}

} // namespace

// Returns `status` so that a caller can report and return in one statement. The line passes
// through Visible before it is printed, since it can hold text from the command line, such as a
// file name.
int Fail(const std::string &line, int status) {
  std::fprintf(stderr, "%s\n", matvisu::Visible(line).c_str());
  return status;
}

// Returns -1 to let the command go on, with or without the option, or the exit status of a refused
// value.
int SetStepTimeoutOption(const Arguments &arguments) {
  const auto option = arguments.values.find("--step-timeout");
  if (option == arguments.values.end())
    return -1;
  const std::string &text = option->second;
  char *end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Beyond a year is no limit either, and keeps the milliseconds in range.
  constexpr double kYear = 365.0 * 24 * 3600;
  // strtod would take a sign, leading space, "inf" or "nan"; asking for a digit first refuses
  // them, and `end` refuses trailing text as in "5s".
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      *end != '\0' || !(seconds >= 0))
    return Fail(
        "matvisu: --step-timeout needs a number of seconds (0 for no limit), not \"" +
        text + "\"");
  // Rounded up so that a small limit does not become 0 ms: 0.0001 s gives 1 ms, and 1.5 s gives
  // 1500 ms.
  matvisu::SetStepTimeout(seconds == 0 || seconds > kYear
                              ? matvisu::kNoStepTimeout
                              : std::chrono::milliseconds(static_cast<std::int64_t>(
                                    std::ceil(seconds * 1000))));
  return -1;
}

// Flushes at once so that a full disk or closed pipe is reported here, while the status can still
// be changed, and not lost when buffered output is written at exit.
int Print(const std::string &text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0)
    return Fail("matvisu: cannot write the output", kExitFailure);
  return kExitOk;
}

std::string OutputExtension(const std::string &fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  // tolower needs a value in the range of unsigned char, so the lambda takes one; "Part.STEP"
  // gives ".step", and a name without an extension gives "".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

matvisu::Style StyleOf(const Arguments &arguments) {
  const char *colourTerm = std::getenv("COLORTERM");
  matvisu::Style style;
  style.format = arguments.format;
  // Colour takes all three: no --no-color, a terminal on stdout and no NO_COLOR. A report sent to
  // a file or pipe is therefore plain.
  style.colour =
      !arguments.flags.count("--no-color") && isatty(STDOUT_FILENO) && !IsSet("NO_COLOR");
  style.trueColour = colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 ||
                                    std::strcmp(colourTerm, "24bit") == 0);
  return style;
}

// A whole-string number, or false.
bool ParseUnsigned(const std::string &text, unsigned long long &number) {
  char *end = nullptr;
  // An overflow is told from a real maximum only by errno, which strtoull leaves alone on success,
  // so it is cleared first.
  errno = 0;
  number = std::strtoull(text.c_str(), &end, 10);
  // The digit check keeps out leading spaces and "-1", which strtoull would turn into the largest
  // value. `number` is written even when the answer is false.
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
         *end == '\0' && errno == 0;
}

// Bytes, or a whole number of K, M or G (powers of 1024): "2G".
bool ParseByteSize(std::string text, unsigned long long &bytes) {
  const std::string suffixes = "KMG";
  const std::size_t suffix =
      text.empty() ? std::string::npos : suffixes.find(text.back());
  if (suffix != std::string::npos)
    text.pop_back();
  if (!ParseUnsigned(text, bytes))
    return false;
  const unsigned shift = suffix == std::string::npos ? 0 : 10 * (unsigned(suffix) + 1);
  if (bytes > (~0ull >> shift))
    return false;
  bytes <<= shift;
  return true;
}

// Progress is drawn on stderr when it is a terminal, for text reports, and
// not with --quiet. MATVISU_PROGRESS_DELAY_MS changes how long a step runs
// before its line appears (1000 ms).
matvisu::Progress MakeProgress(const Arguments &arguments) {
  const bool wanted = !arguments.flags.count("--quiet") &&
                      arguments.format != matvisu::Format::Json && isatty(STDERR_FILENO);
  const char *delay = std::getenv("MATVISU_PROGRESS_DELAY_MS");
  unsigned long long milliseconds = 1000;
  // ParseUnsigned has already overwritten the default when it fails ("fast" leaves 0), so it is
  // put back.
  if (delay && !ParseUnsigned(delay, milliseconds))
    milliseconds = 1000;
  return matvisu::Progress(wanted ? stderr : nullptr,
                           std::chrono::milliseconds(milliseconds));
}

// The largest model file read: the value of --max-size, or
// kDefaultMaxModelFileSize without it. False when the value is no size.
bool MaxSizeOf(const Arguments &arguments, unsigned long long &maxSize) {
  maxSize = matvisu::kDefaultMaxModelFileSize;
  auto option = arguments.values.find("--max-size");
  return option == arguments.values.end() || ParseByteSize(option->second, maxSize);
}

// Loads the model of `source` and builds its tree.
int LoadAndBuild(const Source &source, const Arguments &arguments,
                 matvisu::Progress &progress, matvisu::MaterialTree &tree) {
  std::string error;
  unsigned long long maxSize = 0;
  if (!MaxSizeOf(arguments, maxSize))
    return Fail("matvisu: --max-size needs a number of bytes (or of K, M, G), not " +
                Quoted(arguments.values.at("--max-size")));
  progress.Begin("loading " + source.Name(), "bytes");
  std::shared_ptr<const matvisu::Model> model = source.LoadModel(maxSize, error);
  progress.End();
  if (!model)
    return Fail(error);
  progress.Begin("building the tree", "values");
  const HRESULT result = tree.Build(model);
  progress.End();
  // A model that loads but does not build is a failure of the library, so it gets kExitFailure and
  // the HRESULT in hex, for example 0x80004005 for E_FAIL.
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    return Fail("matvisu: the library could not build the tree (" + std::string(code) +
                    ")",
                kExitFailure);
  }
  return kExitOk;
}

// Writes a long report as it is made. Its progress is drawn only when
// stdout is not the terminal, which shows the report itself.
int WriteReport(matvisu::Progress &progress,
                const std::function<void(matvisu::ReportOutput &)> &report) {
  if (!isatty(STDOUT_FILENO))
    progress.Begin("reporting", "occurrences");
  matvisu::ReportOutput out(stdout);
  report(out);
  progress.End();
  return out.Finish() ? kExitOk : Fail("matvisu: cannot write the output", kExitFailure);
}

// Writes `text` to the --output file, or to stdout without one.
int WriteOutput(const Arguments &arguments, const std::string &text) {
  auto output = arguments.values.find("--output");
  if (output == arguments.values.end())
    return Print(text);
  std::string error;
  if (!matvisu::WriteWholeFile(output->second, text, error))
    return Fail(output->second + ": " + error, kExitFailure);
  return kExitOk;
}

// The tree of `model` as loaded, in `before`, and the one the edit script
// `edits` updated, in `editor`, with the edits done; `verb` names the
// command in its errors.
int LoadAndEdit(const char *verb, const Source &model, const Source &edits,
                const Arguments &arguments, matvisu::Progress &progress,
                matvisu::MaterialTree &before, matvisu::ModelEditor &editor,
                std::vector<matvisu::AppliedEdit> &applied) {
  // Both would read the same stream, and the script would find it already used up.
  if (model.IsStdin() && edits.IsStdin())
    return Fail(std::string("matvisu ") + verb +
                ": only one of MODEL and EDITS can come from stdin (\"-\")");
  if (const int status = LoadAndBuild(model, arguments, progress, before))
    return status;
  unsigned long long maxSize = 0;
  // The result is dropped because LoadAndBuild has refused a bad value; the script is held to the
  // same limit as the model.
  MaxSizeOf(arguments, maxSize); // checked by LoadAndBuild
  std::string script, error;
  if (!edits.ReadText(maxSize, script, error))
    return Fail(error);
  progress.Begin("building the tree to edit", "values");
  // The editor starts from the model already loaded and has a tree of its own, so `before` stays
  // as it was for comparison.
  const HRESULT built = editor.Start(*before.GetModel());
  progress.End();
  if (FAILED(built))
    return Fail("matvisu: the library could not build the tree", kExitFailure);
  bool libraryFailed = false;
  // `libraryFailed` tells a library failure from a mistake in the script, which is bad input.
  if (!matvisu::ApplyEditScript(editor, script, edits.Name(), applied, error,
                                libraryFailed))
    return Fail(error, libraryFailed ? kExitFailure : kExitBadInput);
  return kExitOk;
}

// The --output option, which the picture verbs need.
bool OutputOf(const Arguments &arguments, std::string &output) {
  auto found = arguments.values.find("--output");
  if (found == arguments.values.end())
    return false;
  output = found->second;
  return true;
}

// A picture made without some parts is made: their line, and status 0.
int StatusOf(matvisu::PictureStatus status, const std::string &error,
             const std::string &warning) {
  // PictureStatus values are used as exit statuses, so the two numberings must agree.
  if (status != matvisu::PictureStatus::Done)
    return Fail(error, static_cast<int>(status));
  return warning.empty() ? kExitOk : Fail(warning, kExitOk);
}

} // namespace matvisu
