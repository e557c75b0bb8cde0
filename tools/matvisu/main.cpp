// matvisu: shows which material the library resolves on every occurrence of
// a product model. Everything that can fail is checked before the first
// byte of a report, so a failure prints one line on stderr and nothing on
// stdout; reports are then written as they are made, and so is `generate`.
//
// Exit status: 0 done, 1 the library or the output failed, 2 bad input or
// usage.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "BundledModel.h"
#include "Generator.h"
#include "ModelLoader.h"
#include "Progress.h"
#include "Reports.h"

namespace {

// Dispatches the command line to one of a table of verbs. Arguments are parsed in full against the
// verb's row in that table, then its run function gets the result and returns the exit status. The
// verbs that report on a model share one path: the model is loaded, its tree is built, and the
// report is written from that tree, with one Progress object passed through these steps.
// `generate` stays outside that path and streams a synthetic model to stdout or a file. Failures
// go through Fail, whose result is handed up unchanged to main.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// What ParseArguments collects for a verb. Options that take a value end up in `values` under
// their long name, without the '='; --format is also folded into `json`, which is what the run
// functions read.
struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values; // option name -> value
  bool json = false;
  bool noColour = false;
  bool quiet = false;
};

// One row of the verb table. ParseArguments reads the row to decide which options and how many
// operands to accept, so a new verb needs no parsing code of its own unless it brings a new kind
// of flag.
struct Verb {
  const char *name;
  const char *operands; // as the usage line names them
  const char *help;     // the usage line first
  std::vector<const char *> valueOptions;
  bool reports; // takes --format, --no-color, --quiet and --max-size
  // Both bounds are inclusive and are checked before `run` is called, which is why the run
  // functions index their operands without testing the count.
  std::size_t minOperands;
  std::size_t maxOperands;
  int (*run)(const Arguments &);
};

// Returns the status it was given, so that a caller can print the line and leave in one `return
// Fail(...)`. Without a status the failure counts as bad input.
int Fail(const std::string &line, int status = kExitBadInput) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return status;
}

int Print(const std::string &text) {
  // The flush belongs to the check: stdio may hold the text in its buffer, and a full disk then
  // shows only when the buffer is written out.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0)
    return Fail("matvisu: cannot write the output", kExitFailure);
  return kExitOk;
}

matvisu::Style StyleOf(const Arguments &arguments) {
  const char *noColour = std::getenv("NO_COLOR");
  matvisu::Style style;
  style.json = arguments.json;
  // Three things must agree: no --no-color, stdout is a terminal, and NO_COLOR is unset or empty.
  // `NO_COLOR=` with nothing after it therefore leaves colour on.
  style.colour = !arguments.noColour && isatty(STDOUT_FILENO) && !(noColour && *noColour);
  return style;
}

// A whole-string number, or false.
bool ParseUnsigned(const std::string &text, unsigned long long &number) {
  char *end = nullptr;
  // strtoull reports overflow only through errno and does not clear it on success, so an old value
  // would make a good number look out of range.
  errno = 0;
  number = std::strtoull(text.c_str(), &end, 10);
  // The first character must be a digit because strtoull itself skips leading blanks and accepts a
  // sign: "-1" would otherwise wrap to the largest value. The test on `end` refuses trailing text,
  // such as the "x" in "5x".
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
         *end == '\0' && errno == 0;
}

// Bytes, or a whole number of K, M or G (powers of 1024): "2G".
bool ParseSize(std::string text, unsigned long long &bytes) {
  const std::string suffixes = "KMG";
  const std::size_t suffix =
      text.empty() ? std::string::npos : suffixes.find(text.back());
  // With the suffix removed, a bare "G" leaves an empty string, which ParseUnsigned refuses. A
  // lower-case "g" is not a suffix, stays in the text and is refused there too.
  if (suffix != std::string::npos)
    text.pop_back();
  if (!ParseUnsigned(text, bytes))
    return false;
  // K, M and G stand at 0, 1 and 2 in `suffixes`, giving shifts of 10, 20 and 30. "2G" becomes 2
  // << 30 = 2147483648.
  const unsigned shift = suffix == std::string::npos ? 0 : 10 * (unsigned(suffix) + 1);
  // Checked before shifting, since bits pushed out at the top would be lost silently. With G the
  // largest number accepted is 17179869183, which is 2^34 - 1.
  if (bytes > (~0ull >> shift))
    return false;
  bytes <<= shift;
  return true;
}

// Progress is drawn on stderr when it is a terminal, for text reports, and
// not with --quiet. MATVISU_PROGRESS_DELAY_MS changes how long a step runs
// before its line appears (1000 ms).
matvisu::Progress MakeProgress(const Arguments &arguments) {
  const bool wanted = !arguments.quiet && !arguments.json && isatty(STDERR_FILENO);
  const char *delay = std::getenv("MATVISU_PROGRESS_DELAY_MS");
  unsigned long long milliseconds = 1000;
  // ParseUnsigned stores what strtoull read even when it returns false, so "5x" would leave 5
  // here; the default has to be put back.
  if (delay && !ParseUnsigned(delay, milliseconds))
    milliseconds = 1000;
  return matvisu::Progress(wanted ? stderr : nullptr,
                           std::chrono::milliseconds(milliseconds));
}

// Loads the model (the bundled one for an empty name) and builds its tree.
int LoadAndBuild(const std::string &fileName, const Arguments &arguments,
                 matvisu::Progress &progress, matvisu::MaterialTree &tree) {
  std::string error;
  unsigned long long maxSize = matvisu::kDefaultMaxModelFileSize;
  // The option is checked before any loading starts, so a mistyped size fails at once, even when
  // the bundled model is used and the limit does not apply to it.
  auto maxSizeOption = arguments.values.find("--max-size");
  if (maxSizeOption != arguments.values.end() &&
      !ParseSize(maxSizeOption->second, maxSize))
    return Fail("matvisu: --max-size needs a number of bytes (or of K, M, G), not \"" +
                maxSizeOption->second + "\"");
  progress.Begin("loading " + (fileName.empty() ? matvisu::kBundledModelName : fileName),
                 "bytes");
  std::shared_ptr<const matvisu::Model> model =
      fileName.empty() ? matvisu::LoadModel(matvisu::BundledModelText(), error)
                       : matvisu::LoadModelFile(fileName, error, maxSize);
  // The step is ended before its result is looked at, because the failure line goes to stderr,
  // where progress is drawn as well.
  progress.End();
  // A model that cannot be loaded counts as bad input (status 2), whereas a failing build below is
  // the library's failure (status 1).
  if (!model)
    return Fail(fileName.empty() ? std::string(matvisu::kBundledModelName) + ": " + error
                                 : error);
  progress.Begin("building the tree", "values");
  const HRESULT result = tree.Build(model);
  progress.End();
  if (FAILED(result)) {
    char code[16];
    // The cast to unsigned prints the bit pattern of the negative result in eight hex digits, for
    // example 0x80004005: ten characters and the terminator, which fit in `code`.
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
                void (*report)(const matvisu::MaterialTree &, const matvisu::Style &,
                               matvisu::ReportOutput &),
                const matvisu::MaterialTree &tree, const matvisu::Style &style) {
  if (!isatty(STDOUT_FILENO))
    progress.Begin("reporting", "occurrences");
  matvisu::ReportOutput out(stdout);
  report(tree, style, out);
  progress.End();
  // Finish must run before the status is chosen: it writes the last, partly filled chunk, and it
  // also reports a write that failed earlier while the report was being made.
  return out.Finish() ? kExitOk : Fail("matvisu: cannot write the output", kExitFailure);
}

int RunShow(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  // `show` is the one verb whose model may be left out; the empty name then selects the bundled
  // model in LoadAndBuild.
  const int status = LoadAndBuild(arguments.operands.empty() ? "" : arguments.operands[0],
                                  arguments, progress, tree);
  return status ? status
                : WriteReport(progress, matvisu::ShowReport, tree, StyleOf(arguments));
}

int RunStack(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(arguments.operands[0], arguments, progress, tree))
    return status;
  std::string report, error;
  // The report is built in a string rather than streamed, so a path that names no occurrence ends
  // in an error line with nothing yet on stdout.
  if (!matvisu::StackReport(tree, arguments.operands[1], StyleOf(arguments), report,
                            error))
    return Fail("matvisu stack: PATH \"" + arguments.operands[1] + "\": " + error);
  return Print(report);
}

int RunBare(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  const int status = LoadAndBuild(arguments.operands[0], arguments, progress, tree);
  return status ? status
                : WriteReport(progress, matvisu::BareReport, tree, StyleOf(arguments));
}

// Turns the option texts into numbers and stops at the first bad one. The map is sorted by name,
// so with several bad values the one reported is first by name, not by position on the command
// line. Options that were not given keep the defaults in `settings`.
bool ParseSettings(const Arguments &arguments, matvisu::GeneratorSettings &settings,
                   std::string &error) {
  for (const auto &[name, text] : arguments.values) {
    unsigned long long number = 0;
    char *end = nullptr;
    if (name == "--output") {
      continue; // where to write, not a setting
    } else if (name == "--density") {
      settings.density = std::strtod(text.c_str(), &end);
      // Only the form is checked here, that the whole text is a number; CheckGeneratorSettings
      // judges the settings once all of them are read.
      if (text.empty() || *end != '\0')
        error = "--density needs a number between 0 and 1, not \"" + text + "\"";
    } else if (!ParseUnsigned(text, number) ||
               (name == "--seed" && number > 0xffffffffull)) {
      // A seed above 4294967295 lands here too, as the cast to 32 bits below would silently turn
      // it into another seed.
      error = name + " needs a whole number, not \"" + text + "\"";
    } else if (name == "--depth" || name == "--fanout") {
      // Clamped: anything this large is refused by the range check anyway.
      const std::size_t value = static_cast<std::size_t>(std::min(number, 1ull << 40));
      (name == "--depth" ? settings.depth : settings.fanout) = value;
    } else if (name == "--seed") {
      settings.seed = static_cast<std::uint32_t>(number);
    }
    if (!error.empty())
      return false;
  }
  return matvisu::CheckGeneratorSettings(settings, error);
}

int RunGenerate(const Arguments &arguments) {
  matvisu::GeneratorSettings settings;
  std::string error;
  if (!ParseSettings(arguments, settings, error))
    return Fail("matvisu generate: " + error);
  auto output = arguments.values.find("--output");
  if (output == arguments.values.end()) {
    // The model is streamed, so a write error can come after part of it is out. Flushing before
    // the stream is tested brings out errors still hidden in the buffer.
    matvisu::WriteGeneratedModel(settings, std::cout);
    std::cout.flush();
    return std::cout ? kExitOk : Fail("matvisu: cannot write the output", kExitFailure);
  }
  // Binary mode keeps the bytes as generated, with no newline translation on platforms that do it.
  std::ofstream file(output->second, std::ios::binary);
  if (file)
    matvisu::WriteGeneratedModel(settings, file);
  // Closed explicitly before the test, since the last buffered bytes are written only now and a
  // failure to write them sets the stream's state. A file that never opened fails the same test.
  file.close();
  if (!file)
    return Fail(output->second + ": cannot write: " + std::strerror(errno), kExitFailure);
  return kExitOk;
}

// Added by Help to the text of each verb that reports. The 1G default and the one-second delay are
// repeated here by hand, so they must follow kDefaultMaxModelFileSize and MakeProgress when those
// change.
const char *const kReportOptions =
    "Options:\n"
    "  --format FORMAT  text (the default) or json\n"
    "  --no-color       no colour swatches, also in a terminal\n"
    "  --quiet          no progress line\n"
    "  --max-size SIZE  the largest model file read, in bytes or with K, M or G\n"
    "                   (powers of 1024; default 1G)\n"
    "  -h, --help       this help\n"
    "\n"
    "Colour is used only when stdout is a terminal and "
    "NO_COLOR is not set.\n"
    "A step (loading, building, reporting) that takes more than a second shows\n"
    "a progress line on stderr when it is a terminal, except with json.\n";

const char *const kShowHelp =
    "Usage: matvisu show [--format FORMAT] [--no-color] [MODEL]\n"
    "\n"
    "Prints the product tree of MODEL (a JSON model file; the bundled bicycle\n"
    "when omitted) with the material the library shows on every occurrence,\n"
    "and why: a mark where a core or a covering ends, or the occurrence above\n"
    "that the shown material comes from.\n";

const char *const kStackHelp =
    "Usage: matvisu stack [--format FORMAT] [--no-color] MODEL PATH\n"
    "\n"
    "Prints the stack of material connections of the occurrence at PATH\n"
    "(instance names from the root joined by '/', e.g. \"rear wheel/tyre\";\n"
    "\"/\" is the root): its coverings and those above it up to the root,\n"
    "then the core that applies, and the one shown.\n";

const char *const kBareHelp =
    "Usage: matvisu bare [--format FORMAT] [--no-color] MODEL\n"
    "\n"
    "Prints the occurrences that carry no material, nor does anything below\n"
    "them, and whether the root is fully materialised.\n";

// With the defaults given here, D = 3 and F = 4, the formula gives 1 + 4 + 16 + 64 = 85
// occurrences. This text carries its own options section, because Help adds the shared one only to
// report verbs.
const char *const kGenerateHelp =
    "Usage: matvisu generate [--depth D] [--fanout F] [--density P] [--seed S]\n"
    "                        [--output FILE]\n"
    "\n"
    "Writes a synthetic model to stdout or FILE. Levels 1..D below the root\n"
    "have F references each; every assembly instances each reference of the\n"
    "next level once, giving 1 + F + ... + F^D occurrences (at most 16777216,\n"
    "D at most 256). P (0 to 1) is the share of references with a core and\n"
    "of occurrences with a covering, drawn from seed S: the same settings\n"
    "always give the same file.\n"
    "\n"
    "Options:\n"
    "  --depth D          levels below the root (default 3)\n"
    "  --fanout F         instances per assembly (default 4)\n"
    "  --density P        material density (default 0.1)\n"
    "  --seed S           seed of the draws (default 1)\n"
    "  -o, --output FILE  where to write (default stdout)\n"
    "  -h, --help         this help\n";

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. It stands after the run functions and help texts because it names them.
const std::vector<Verb> &Verbs() {
  static const std::vector<Verb> verbs = {
      {"show", "[MODEL]", kShowHelp, {}, true, 0, 1, RunShow},
      {"stack", "MODEL PATH", kStackHelp, {}, true, 2, 2, RunStack},
      {"bare", "MODEL", kBareHelp, {}, true, 1, 1, RunBare},
      {"generate",
       "no arguments",
       kGenerateHelp,
       {"--depth", "--fanout", "--density", "--seed", "--output"},
       false,
       0,
       0,
       RunGenerate},
  };
  return verbs;
}

// The verbs are listed by hand, apart from the table in Verbs(), so a verb added there has to be
// added here too.
const char *const kUsage =
    "Usage: matvisu VERB [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Shows which material the ZORMatVisuAlgo library resolves on every\n"
    "occurrence of a product model.\n"
    "\n"
    "Verbs:\n"
    "  show [MODEL]       the product tree with the material of every occurrence\n"
    "  stack MODEL PATH   the stack of connections of one occurrence\n"
    "  bare MODEL         the occurrences that carry no material\n"
    "  generate           a synthetic model, for benchmarks\n"
    "\n"
    "See matvisu VERB --help. Exit status: 0 done, 1 failure, 2 bad input or usage.\n";

std::string Help(const Verb &verb) {
  return std::string(verb.help) +
         (verb.reports ? std::string("\n") + kReportOptions : "");
}

int UsageError(const Verb &verb, const std::string &what) {
  return Fail(std::string("matvisu ") + verb.name + ": " + what + " (see matvisu " +
              verb.name + " --help)");
}

// Accepts the verb's own value options, plus the two shared by report verbs. ParseArguments calls
// it with the bare name, after any "=value" has been cut off.
bool TakesValue(const Verb &verb, const std::string &option) {
  for (const char *name : verb.valueOptions)
    if (option == name)
      return true;
  return verb.reports && (option == "--format" || option == "--max-size");
}

// Parses the arguments after the verb; returns -1 to go on running the
// verb, or the exit status.
int ParseArguments(const Verb &verb, int argc, char **argv, Arguments &arguments) {
  bool optionsEnded = false;
  for (int index = 0; index < argc; ++index) {
    std::string argument = argv[index];
    // An empty word and a lone "-" are operands, not options. After "--" everything is, which lets
    // a model whose name starts with '-' be given.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      arguments.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      // Help ends parsing at once, before the operands are counted, so `matvisu stack --help`
      // works without MODEL and PATH. An error in an earlier argument still comes first.
      return Print(Help(verb));
    } else if (verb.reports && argument == "--no-color") {
      arguments.noColour = true;
    } else if (verb.reports && argument == "--quiet") {
      arguments.quiet = true;
    } else {
      std::string value;
      // Only the first '=' separates name from value, so "--output=a=b" names the file "a=b".
      const std::size_t equals = argument.find('=');
      if (argument == "-o" && !verb.valueOptions.empty())
        argument = "--output";
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
        argument.erase(equals);
      }
      // The name is checked before a value is fetched, so an unknown option at the end of the line
      // is reported as unknown and not as lacking a value.
      if (!TakesValue(verb, argument))
        return UsageError(verb, "unknown option \"" + argument + "\"");
      if (equals == std::string::npos) {
        if (index + 1 == argc)
          return UsageError(verb, argument + " needs a value");
        // The next word is taken whatever it looks like, and the index moves past it so that it is
        // not parsed again. In "--seed -1" the "-1" becomes the value and is refused later by
        // ParseSettings.
        value = argv[++index];
      }
      if (argument == "--format" && value != "text" && value != "json")
        return UsageError(verb, "--format is text or json, not \"" + value + "\"");
      if (argument == "--format")
        arguments.json = value == "json";
      // A repeated option overwrites the earlier value, so the last one on the line wins.
      arguments.values[argument] = value;
    }
  }
  if (arguments.operands.size() < verb.minOperands)
    return UsageError(verb, std::string("expects ") + verb.operands);
  // Indexing by the maximum names the first operand too many: `show a b` allows one, so
  // operands[1], "b", is reported.
  if (arguments.operands.size() > verb.maxOperands)
    return UsageError(verb, "unexpected argument \"" +
                                arguments.operands[verb.maxOperands] + "\"");
  return -1;
}

} // namespace

int main(int argc, char **argv) {
#ifdef M_MXFAST
  // A large tree frees a million small blocks at its end; without fast bins
  // glibc merges each as it is freed instead of sweeping the bins over and
  // over (a tenth of the run on a million occurrences).
  mallopt(M_MXFAST, 0);
#endif
  if (argc < 2)
    return Fail("matvisu: missing verb (see matvisu --help)");
  const std::string verbName = argv[1];
  if (verbName == "-h" || verbName == "--help" || verbName == "help")
    return Print(kUsage);
  for (const Verb &verb : Verbs()) {
    if (verbName != verb.name)
      continue;
    Arguments arguments;
    // The program name and the verb are skipped, so ParseArguments sees only what follows them.
    const int status = ParseArguments(verb, argc - 2, argv + 2, arguments);
    // Exit statuses are zero or above, which leaves -1 free to mean that parsing succeeded and the
    // verb should run. After --help the status is that of printing the help, and the verb does not
    // run.
    return status >= 0 ? status : verb.run(arguments);
  }
  return Fail("matvisu: unknown verb \"" + verbName + "\" (see matvisu --help)");
}
