// matvisu: shows which material the library resolves on every occurrence of
// a product model. Everything that can fail is checked before the first
// byte of a report, so a failure prints one line on stderr and nothing on
// stdout; reports are then written as they are made, and so is `generate`.
// This file parses the command line against the table of verbs; the verbs,
// each with its help, are in the files Verbs.h names.
//
// Exit status: 0 done, 1 the library or the output failed, 2 bad input or
// usage; `check` and `diff` answer 1 for warnings or differences, and 2 for
// any trouble.
#include <algorithm>
#include <cctype>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <string>
#include <utility>
#include <vector>

#include "cli/Help.h"
#include "cli/Verbs.h"
#include "client/TerminalText.h"

namespace {

using namespace matvisu;

struct Verb {
  const char *name;
  const char *operands; // as the usage line names them
  const char *help;     // the usage line first
  std::vector<const char *> valueOptions;
  std::vector<const char *> flagOptions;
  // The values of --format, the default first; none: the verb takes neither
  // --format nor --no-color.
  std::vector<const char *> formats;
  std::size_t minOperands;
  std::size_t maxOperands;
  // Its operands include a PATH: its help says how one is written.
  bool takesPath;
  // It reads models, so it takes --step-timeout.
  bool readsModels;
  int (*run)(const Arguments &);
  // Options that cannot be given together.
  std::vector<std::pair<const char *, const char *>> conflicts = {};
  // The extensions of the --output file, which decide what it is written
  // as.
  std::vector<const char *> outputs = {};
};

const std::vector<Verb> &Verbs() {
  static const std::vector<Verb> verbs = {
      {"show",
       "[MODEL [PATH]]",
       kShowHelp,
       {"--depth", "--material", "--as"},
       {"--bare", "--faces"},
       {"text", "json", "tsv"},
       0,
       2,
       true,
       true,
       RunShow,
       {{"--material", "--bare"}}},
      {"stack",
       "MODEL PATH",
       kStackHelp,
       {},
       {},
       {"text", "json"},
       2,
       2,
       true,
       true,
       RunStack},
      {"bare", "MODEL", kBareHelp, {}, {}, {"text", "json"}, 1, 1, false, true, RunBare},
      {"check",
       "MODEL",
       kCheckHelp,
       {"--expect"},
       {},
       {"text", "json"},
       1,
       1,
       false,
       true,
       RunCheck},
      {"diff",
       "OLD NEW",
       kDiffHelp,
       {"--match"},
       {},
       {"text", "json", "tsv"},
       2,
       2,
       false,
       true,
       RunDiff},
      {"apply",
       "MODEL EDITS",
       kApplyHelp,
       {"--output", "--schema"},
       {"--show", "--rewrite"},
       {"text", "json", "tsv"},
       2,
       2,
       true,
       true,
       RunApply,
       {},
       {".json", ".step", ".stp"}},
      {"convert",
       "MODEL",
       kConvertHelp,
       {"--output", "--schema"},
       {"--rewrite"},
       {},
       1,
       1,
       false,
       true,
       RunConvert,
       {},
       {".json", ".step", ".stp"}},
      {"export",
       "MODEL",
       kExportHelp,
       {"--output", "--edits"},
       {},
       {},
       1,
       1,
       false,
       true,
       RunExport,
       {},
#ifdef MATVISU_HAVE_3MF
       {".glb", ".gltf", ".3mf"}},
#else
       {".glb", ".gltf"}},
#endif
      {"render",
       "MODEL",
       kRenderHelp,
       {"--output", "--size", "--view", "--edits"},
       {"--unlit", "--edges"},
       {},
       1,
       1,
       false,
       true,
       RunRender,
       {},
       {".png"}},
      {"view",
       "MODEL",
       kViewHelp,
       {"--output", "--edits"},
       {},
       {},
       1,
       1,
       false,
       true,
       RunView,
       {},
       {".html"}},
      {"generate",
       "no arguments",
       kGenerateHelp,
       {"--depth", "--fanout", "--density", "--seed", "--output"},
       {},
       {},
       0,
       0,
       false,
       false,
       RunGenerate,
       {},
       {".json"}},
  };
  return verbs;
}

std::string Help(const Verb &verb) {
  std::string help = verb.help;
  if (!verb.formats.empty())
    help += ReportOptions(verb.formats);
  if (verb.takesPath)
    help += std::string("\n") + kPathRule;
  return help;
}

int UsageError(const Verb &verb, const std::string &what) {
  return Fail(std::string("matvisu ") + verb.name + ": " + what + " (see matvisu " +
              verb.name + " --help)");
}

bool Among(const std::vector<const char *> &names, const std::string &name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char *listed) { return name == listed; });
}

// The report verbs all take --format, --max-size, --no-color and --quiet;
// every verb that reads a model takes --step-timeout.
bool TakesValue(const Verb &verb, const std::string &option) {
  return Among(verb.valueOptions, option) ||
         (!verb.formats.empty() && (option == "--format" || option == "--max-size")) ||
         (option == "--step-timeout" && verb.readsModels);
}

bool TakesFlag(const Verb &verb, const std::string &option) {
  return Among(verb.flagOptions, option) ||
         (!verb.formats.empty() && (option == "--no-color" || option == "--quiet"));
}

// Records one option; returns -1 to go on, or the exit status of a usage
// error. An option given twice is refused, even with the same value: the
// command does not guess which one was meant.
int TakeOption(const Verb &verb, const std::string &option, const std::string *value,
               Arguments &arguments) {
  if (arguments.values.count(option) || arguments.flags.count(option))
    return UsageError(verb, option + " given twice");
  if (!value) {
    arguments.flags.insert(option);
    return -1;
  }
  if (option == "--format") {
    auto format = std::find_if(verb.formats.begin(), verb.formats.end(),
                               [&](const char *name) { return *value == name; });
    if (format == verb.formats.end())
      return UsageError(verb, "--format is " + Alternatives(verb.formats) + ", not " +
                                  Quoted(*value));
    arguments.format = *value == std::string("json")  ? matvisu::Format::Json
                       : *value == std::string("tsv") ? matvisu::Format::Tsv
                                                      : matvisu::Format::Text;
  }
  arguments.values[option] = *value;
  return -1;
}

// "-x" or "--name": what an option looks like. Anything else that starts
// with '-' is more likely a name or a path ("-> Rotor Assembly").
bool LooksLikeAnOption(const std::string &argument) {
  const bool letters =
      std::all_of(argument.begin() + 1, argument.end(),
                  [](unsigned char c) { return std::isalnum(c) || c == '-'; });
  return letters && (argument.size() == 2 || argument.compare(0, 2, "--") == 0);
}

std::string UnknownOption(const std::string &argument) {
  const std::string line = "unknown option " + Quoted(argument);
  return LooksLikeAnOption(argument) ? line
                                     : line + " (after -- every argument is a path)";
}

// Parses the arguments after the verb; returns -1 to go on running the
// verb, or the exit status.
int ParseArguments(const Verb &verb, int argc, char **argv, Arguments &arguments) {
  bool optionsEnded = false;
  for (int index = 0; index < argc; ++index) {
    std::string argument = argv[index];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      arguments.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "-h" || argument == "--help")
      return Print(Help(verb));
    const std::string given = argument;
    if (argument == "-o" && Among(verb.valueOptions, "--output"))
      argument = "--output";
    std::string value;
    const std::size_t equals = argument.find('=');
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument.erase(equals);
    }
    int status = -1;
    if (TakesFlag(verb, argument))
      status = equals == std::string::npos
                   ? TakeOption(verb, argument, nullptr, arguments)
                   : UsageError(verb, argument + " takes no value");
    else if (!TakesValue(verb, argument))
      status = UsageError(verb, UnknownOption(given));
    else if (equals == std::string::npos && index + 1 == argc)
      status = UsageError(verb, argument + " needs a value");
    else
      status = TakeOption(verb, argument,
                          equals == std::string::npos ? &(value = argv[++index]) : &value,
                          arguments);
    if (status >= 0)
      return status;
  }
  auto output = arguments.values.find("--output");
  if (output != arguments.values.end() &&
      !Among(verb.outputs, OutputExtension(output->second)))
    return UsageError(verb, "-o FILE ends in " + Alternatives(verb.outputs) + ", not " +
                                Quoted(output->second));
  for (const auto &[one, other] : verb.conflicts)
    if ((arguments.values.count(one) || arguments.flags.count(one)) &&
        (arguments.values.count(other) || arguments.flags.count(other)))
      return UsageError(verb, std::string(one) + " and " + other + " exclude each other");
  if (arguments.operands.size() < verb.minOperands)
    return UsageError(verb, std::string("expects ") + verb.operands);
  if (arguments.operands.size() > verb.maxOperands)
    return UsageError(verb, "unexpected argument " +
                                Quoted(arguments.operands[verb.maxOperands]));
  return -1;
}

const Verb *FindVerb(const std::string &name) {
  for (const Verb &verb : Verbs())
    if (name == verb.name)
      return &verb;
  return nullptr;
}

int UnknownVerb(const std::string &name) {
  return Fail("matvisu: unknown verb " + Quoted(name) + " (see matvisu --help)");
}

// `matvisu help [VERB]`.
int RunHelp(int argc, char **argv) {
  if (argc == 0)
    return Print(kUsage);
  if (argc > 1)
    return Fail("matvisu help: expects one VERB at most (see matvisu --help)");
  const Verb *verb = FindVerb(argv[0]);
  return verb ? Print(Help(*verb)) : UnknownVerb(argv[0]);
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
    return RunHelp(argc - 2, argv + 2);
  if (verbName == "--version")
    return argc == 2 ? Print("matvisu " MATVISU_VERSION "\n")
                     : Fail("matvisu: --version takes no argument");
  const Verb *verb = FindVerb(verbName);
  if (!verb)
    return UnknownVerb(verbName);
  Arguments arguments;
  int status = ParseArguments(*verb, argc - 2, argv + 2, arguments);
  if (status < 0)
    status = SetStepTimeoutOption(arguments);
  return status >= 0 ? status : verb->run(arguments);
}
