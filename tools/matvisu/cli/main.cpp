// matvisu: shows which material the library resolves on every occurrence of
// a product model. Everything that can fail is checked before the first
// byte of a report, so a failure prints one line on stderr and nothing on
// stdout; reports are then written as they are made, and so is `generate`.
//
// Exit status: 0 done, 1 the library or the output failed, 2 bad input or
// usage; `check` and `diff` answer 1 for warnings or differences, and 2 for
// any trouble.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/BundledModel.h"
#include "cli/ModelFiles.h"
#include "client/Apply.h"
#include "client/Check.h"
#include "client/Diff.h"
#include "client/Generator.h"
#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#include "client/Progress.h"
#include "client/Reports.h"
#include "client/TerminalText.h"
#ifdef MATVISU_HAVE_PICTURES
#include "cli/Pictures.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values; // option name -> value
  std::set<std::string> flags;               // options without value given
  matvisu::Format format = matvisu::Format::Text;
};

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
  int (*run)(const Arguments &);
  // Options that cannot be given together.
  std::vector<std::pair<const char *, const char *>> conflicts = {};
};

// Names in a line come from models and command lines: they are made
// visible, so that the line stays one line and the terminal is not driven.
int Fail(const std::string &line, int status = kExitBadInput) {
  std::fprintf(stderr, "%s\n", matvisu::Visible(line).c_str());
  return status;
}

int Print(const std::string &text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0)
    return Fail("matvisu: cannot write the output", kExitFailure);
  return kExitOk;
}

bool IsSet(const char *variable) {
  const char *value = std::getenv(variable);
  return value && *value;
}

matvisu::Style StyleOf(const Arguments &arguments) {
  const char *colourTerm = std::getenv("COLORTERM");
  matvisu::Style style;
  style.format = arguments.format;
  style.colour =
      !arguments.flags.count("--no-color") && isatty(STDOUT_FILENO) && !IsSet("NO_COLOR");
  style.trueColour = colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 ||
                                    std::strcmp(colourTerm, "24bit") == 0);
  return style;
}

// A whole-string number, or false.
bool ParseUnsigned(const std::string &text, unsigned long long &number) {
  char *end = nullptr;
  errno = 0;
  number = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
         *end == '\0' && errno == 0;
}

// Bytes, or a whole number of K, M or G (powers of 1024): "2G".
bool ParseSize(std::string text, unsigned long long &bytes) {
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
  if (delay && !ParseUnsigned(delay, milliseconds))
    milliseconds = 1000;
  return matvisu::Progress(wanted ? stderr : nullptr,
                           std::chrono::milliseconds(milliseconds));
}

const char *const kStdinName = "-";

// The model named on the command line: the bundled one for an empty name,
// standard input for "-" (read as a file is, within the same limit).
std::shared_ptr<const matvisu::Model>
LoadNamedModel(const std::string &fileName, std::uint64_t maxSize, std::string &error) {
  if (fileName.empty()) {
    std::shared_ptr<const matvisu::Model> model =
        matvisu::LoadModel(matvisu::BundledModelText(), error);
    if (!model)
      error = std::string(matvisu::kBundledModelName) + ": " + error;
    return model;
  }
  if (fileName != kStdinName)
    return matvisu::LoadAnyModelFile(fileName, error, maxSize);
  const std::string device = "/dev/stdin";
  std::shared_ptr<const matvisu::Model> model =
      matvisu::LoadModelFile(device, error, maxSize);
  if (!model)
    error = "stdin" + error.substr(device.size());
  return model;
}

// The name progress and errors give the model of `fileName`.
std::string ModelName(const std::string &fileName) {
  return fileName.empty()         ? matvisu::kBundledModelName
         : fileName == kStdinName ? "stdin"
                                  : fileName;
}

// Loads the model (see LoadNamedModel) and builds its tree.
int LoadAndBuild(const std::string &fileName, const Arguments &arguments,
                 matvisu::Progress &progress, matvisu::MaterialTree &tree) {
  std::string error;
  unsigned long long maxSize = matvisu::kDefaultMaxModelFileSize;
  auto maxSizeOption = arguments.values.find("--max-size");
  if (maxSizeOption != arguments.values.end() &&
      !ParseSize(maxSizeOption->second, maxSize))
    return Fail("matvisu: --max-size needs a number of bytes (or of K, M, G), not \"" +
                maxSizeOption->second + "\"");
  progress.Begin("loading " + ModelName(fileName), "bytes");
  std::shared_ptr<const matvisu::Model> model = LoadNamedModel(fileName, maxSize, error);
  progress.End();
  if (!model)
    return Fail(error);
  progress.Begin("building the tree", "values");
  const HRESULT result = tree.Build(model);
  progress.End();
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

// The filter of `show` from its options and PATH; false with `error`.
bool ParseShowFilter(const Arguments &arguments, const matvisu::Model &model,
                     matvisu::ShowFilter &filter, std::string &error) {
  if (arguments.operands.size() > 1 &&
      !model.FindOccurrence(arguments.operands[1], filter.start, error)) {
    error = "PATH \"" + arguments.operands[1] + "\": " + error;
    return false;
  }
  auto value = [&](const char *option) {
    auto found = arguments.values.find(option);
    return found == arguments.values.end() ? nullptr : &found->second;
  };
  unsigned long long depth = 0;
  if (const std::string *text = value("--depth")) {
    if (!ParseUnsigned(*text, depth)) {
      error = "--depth needs a whole number, not \"" + *text + "\"";
      return false;
    }
    filter.depth = static_cast<std::size_t>(depth);
  }
  if (const std::string *name = value("--material")) {
    filter.material = model.FindMaterial(*name);
    if (!filter.material) {
      error = "--material: no material \"" + *name + "\" in the model";
      return false;
    }
  }
  filter.bare = arguments.flags.count("--bare") != 0;
  return true;
}

int RunShow(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status =
          LoadAndBuild(arguments.operands.empty() ? "" : arguments.operands[0], arguments,
                       progress, tree))
    return status;
  matvisu::ShowFilter filter;
  std::string error;
  if (!ParseShowFilter(arguments, *tree.GetModel(), filter, error))
    return Fail("matvisu show: " + error);
  return WriteReport(progress, [&](matvisu::ReportOutput &out) {
    matvisu::ShowReport(tree, filter, StyleOf(arguments), out);
  });
}

int RunStack(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(arguments.operands[0], arguments, progress, tree))
    return status;
  std::string report, error;
  if (!matvisu::StackReport(tree, arguments.operands[1], StyleOf(arguments), report,
                            error))
    return Fail("matvisu stack: PATH \"" + arguments.operands[1] + "\": " + error);
  return Print(report);
}

int RunBare(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(arguments.operands[0], arguments, progress, tree))
    return status;
  return WriteReport(progress, [&](matvisu::ReportOutput &out) {
    matvisu::BareReport(tree, StyleOf(arguments), out);
  });
}

// `check` and `diff` keep 1 for what they found: any trouble is 2.
int Trouble(int status) { return status == kExitOk ? kExitOk : kExitBadInput; }

int RunCheck(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(arguments.operands[0], arguments, progress, tree))
    return Trouble(status);
  std::string report;
  const bool warned = matvisu::CheckReport(tree, StyleOf(arguments), report);
  return Print(report) ? Trouble(kExitFailure) : warned ? kExitFailure : kExitOk;
}

int RunDiff(const Arguments &arguments) {
  if (arguments.operands[0] == kStdinName && arguments.operands[1] == kStdinName)
    return Fail("matvisu diff: only one model can come from stdin (\"-\")");
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree older, newer;
  if (const int status = LoadAndBuild(arguments.operands[0], arguments, progress, older))
    return Trouble(status);
  if (const int status = LoadAndBuild(arguments.operands[1], arguments, progress, newer))
    return Trouble(status);
  std::string report;
  const bool changed = matvisu::DiffReport(older, newer, StyleOf(arguments), report);
  return Print(report) ? Trouble(kExitFailure) : changed ? kExitFailure : kExitOk;
}

// Both trees are kept: the one of MODEL as loaded, and the one the edits
// update, so that what changed is read from the library's answers.
int RunApply(const Arguments &arguments) {
  const std::string &modelName = arguments.operands[0];
  const std::string &scriptName = arguments.operands[1];
  if (modelName == kStdinName && scriptName == kStdinName)
    return Fail("matvisu apply: only one of MODEL and EDITS can come from stdin (\"-\")");
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree before;
  if (const int status = LoadAndBuild(modelName, arguments, progress, before))
    return status;
  unsigned long long maxSize = matvisu::kDefaultMaxModelFileSize;
  auto maxSizeOption = arguments.values.find("--max-size");
  if (maxSizeOption != arguments.values.end())
    ParseSize(maxSizeOption->second, maxSize); // checked by LoadAndBuild
  std::string script, error;
  const bool fromStdin = scriptName == kStdinName;
  if (!matvisu::ReadEditScript(fromStdin ? "/dev/stdin" : scriptName, maxSize, script,
                               error))
    return Fail(fromStdin ? "stdin" + error.substr(error.find(':')) : error);
  matvisu::ModelEditor editor;
  progress.Begin("building the tree to edit", "values");
  const HRESULT built = editor.Start(*before.GetModel());
  progress.End();
  if (FAILED(built))
    return Fail("matvisu: the library could not build the tree", kExitFailure);
  std::vector<matvisu::AppliedEdit> applied;
  bool libraryFailed = false;
  if (!matvisu::ApplyEditScript(editor, script, ModelName(scriptName), applied, error,
                                libraryFailed))
    return Fail(error, libraryFailed ? kExitFailure : kExitBadInput);
  auto output = arguments.values.find("--output");
  if (output != arguments.values.end()) {
    std::ofstream file(output->second, std::ios::binary);
    file << matvisu::ModelJson(editor.Edited());
    file.close();
    if (!file)
      return Fail(output->second + ": cannot write: " + std::strerror(errno),
                  kExitFailure);
  }
  if (arguments.flags.count("--show"))
    return WriteReport(progress, [&](matvisu::ReportOutput &out) {
      matvisu::ShowReport(editor.Tree(), {}, StyleOf(arguments), out);
    });
  return Print(matvisu::ApplyReport(before, editor, applied, StyleOf(arguments)));
}

bool ParseSettings(const Arguments &arguments, matvisu::GeneratorSettings &settings,
                   std::string &error) {
  for (const auto &[name, text] : arguments.values) {
    unsigned long long number = 0;
    char *end = nullptr;
    if (name == "--output") {
      continue; // where to write, not a setting
    } else if (name == "--density") {
      settings.density = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0')
        error = "--density needs a number between 0 and 1, not \"" + text + "\"";
    } else if (!ParseUnsigned(text, number) ||
               (name == "--seed" && number > 0xffffffffull)) {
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

// Writes `text` to the --output file, or to stdout without one.
int WriteOutput(const Arguments &arguments, const std::string &text) {
  auto output = arguments.values.find("--output");
  if (output == arguments.values.end())
    return Print(text);
  std::ofstream file(output->second, std::ios::binary);
  file << text;
  file.close();
  if (!file)
    return Fail(output->second + ": cannot write: " + std::strerror(errno), kExitFailure);
  return kExitOk;
}

int RunConvert(const Arguments &arguments) {
  std::string error;
  std::shared_ptr<const matvisu::Model> model =
      LoadNamedModel(arguments.operands[0], matvisu::kDefaultMaxModelFileSize, error);
  return model ? WriteOutput(arguments, matvisu::ModelJson(*model)) : Fail(error);
}

const char *const kExportHelp =
    "Usage: matvisu export MODEL -o FILE.glb\n"
    "\n"
    "Writes the STEP assembly MODEL as a binary glTF 2.0 file in which every\n"
    "occurrence shows the material that `show` gives it: a face or solid that\n"
    "is an object of its own in its own material, an occurrence without\n"
    "material in neutral grey (#9e9e9e). Lengths in metres, Y up.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write\n"
    "  -h, --help         this help\n";

const char *const kRenderHelp =
    "Usage: matvisu render MODEL -o FILE.png [--size WxH] [--unlit]\n"
    "\n"
    "Draws the STEP assembly MODEL, seen isometrically, in the materials that\n"
    "`show` gives its occurrences (without material: neutral grey, #9e9e9e),\n"
    "on a white background (dark grey when something is white). Needs an X\n"
    "display with OpenGL; without one, run it through a virtual one:\n"
    "xvfb-run -a matvisu render ...\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write the PNG picture\n"
    "  --size WxH         picture size in pixels (default 1024x768)\n"
    "  --unlit            flat colours without light: every pixel of a face\n"
    "                     is exactly its material's colour\n"
    "  -h, --help         this help\n";

// The --output option, which the picture verbs need.
bool OutputOf(const Arguments &arguments, std::string &output) {
  auto found = arguments.values.find("--output");
  if (found == arguments.values.end())
    return false;
  output = found->second;
  return true;
}

#ifdef MATVISU_HAVE_PICTURES
int StatusOf(matvisu::PictureStatus status, const std::string &error) {
  return status == matvisu::PictureStatus::Done ? kExitOk
                                                : Fail(error, static_cast<int>(status));
}

int RunExport(const Arguments &arguments) {
  std::string output, error;
  if (!OutputOf(arguments, output))
    return Fail("matvisu export: expects -o FILE.glb (see matvisu export --help)");
  return StatusOf(matvisu::ExportModel(arguments.operands[0], output, error), error);
}

// "WxH", each between 1 and 8192.
bool ParseSize(const std::string &text, matvisu::PictureSettings &settings) {
  const std::size_t x = text.find('x');
  unsigned long long width = 0, height = 0;
  if (x == std::string::npos || !ParseUnsigned(text.substr(0, x), width) ||
      !ParseUnsigned(text.substr(x + 1), height) || width < 1 || height < 1 ||
      width > 8192 || height > 8192)
    return false;
  settings.width = static_cast<int>(width);
  settings.height = static_cast<int>(height);
  return true;
}

int RunRender(const Arguments &arguments) {
  std::string output, error;
  if (!OutputOf(arguments, output))
    return Fail("matvisu render: expects -o FILE.png (see matvisu render --help)");
  matvisu::PictureSettings settings;
  auto size = arguments.values.find("--size");
  if (size != arguments.values.end() && !ParseSize(size->second, settings))
    return Fail("matvisu render: --size is WxH, each from 1 to 8192, not \"" +
                size->second + "\"");
  settings.unlit = arguments.flags.count("--unlit") != 0;
  return StatusOf(matvisu::RenderModel(arguments.operands[0], output, settings, error),
                  error);
}
#else
int RunWithoutPictures(const Arguments &) {
  return Fail("matvisu: this matvisu was built without Open CASCADE's mesh writer "
              "and visualisation, so it makes no pictures",
              kExitFailure);
}
const auto RunExport = RunWithoutPictures;
const auto RunRender = RunWithoutPictures;
#endif

int RunGenerate(const Arguments &arguments) {
  matvisu::GeneratorSettings settings;
  std::string error;
  if (!ParseSettings(arguments, settings, error))
    return Fail("matvisu generate: " + error);
  auto output = arguments.values.find("--output");
  if (output == arguments.values.end()) {
    matvisu::WriteGeneratedModel(settings, std::cout);
    std::cout.flush();
    return std::cout ? kExitOk : Fail("matvisu: cannot write the output", kExitFailure);
  }
  std::ofstream file(output->second, std::ios::binary);
  if (file)
    matvisu::WriteGeneratedModel(settings, file);
  file.close();
  if (!file)
    return Fail(output->second + ": cannot write: " + std::strerror(errno), kExitFailure);
  return kExitOk;
}

// The options every report verb takes, after the verb's own.
// "a, b or c".
std::string Alternatives(const std::vector<const char *> &names) {
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index)
    text += (index == 0                 ? ""
             : index + 1 < names.size() ? ", "
                                        : " or ") +
            std::string(names[index]);
  return text;
}

std::string ReportOptions(const Verb &verb) {
  return "  --format FORMAT  " + Alternatives(verb.formats) + " (" + verb.formats[0] +
         " by default)" +
         "\n"
         "  --no-color       no colour swatches, also in a terminal\n"
         "  --quiet          no progress line\n"
         "  --max-size SIZE  the largest model file read, in bytes or with K, M or G\n"
         "                   (powers of 1024; default 1G)\n"
         "  -h, --help       this help\n"
         "\n"
         "A model is a JSON model file, a STEP file (*.step, *.stp, or starting\n"
         "with ISO-10303-21;), or - for a JSON model on standard input. Colour is\n"
         "used only when stdout is a terminal and NO_COLOR is not set; swatches are\n"
         "24-bit when COLORTERM is truecolor or 24bit, of 256 colours otherwise.\n"
         "Control characters in names are printed escaped (\\n, \\u001b, ...) in\n"
         "text and TSV; JSON carries names exactly.\n"
         "A step (loading, building, reporting) that takes more than a second shows\n"
         "a progress line on stderr when it is a terminal, except with json.\n";
}

const char *const kPathRule =
    "A PATH is instance names from the root joined by '/', as in \"rear\n"
    "wheel/tyre\"; one leading and one trailing '/' are ignored (\"/a\", \"a/\"\n"
    "and \"a\" are the same occurrence) and \"/\" is the root. The root is\n"
    "written \"/\" in every report.\n";

const char *const kShowHelp =
    "Usage: matvisu show [--format FORMAT] [--no-color] [--depth N]\n"
    "                    [--material NAME | --bare] [MODEL [PATH]]\n"
    "\n"
    "Prints the product tree of MODEL (the bundled bicycle when omitted), or\n"
    "of its occurrence at PATH, with the material the library shows on every\n"
    "occurrence, and why: a mark where a core or a covering ends, or the\n"
    "occurrence above that the shown material comes from. With --material or\n"
    "--bare the text lists paths instead of drawing the tree.\n"
    "\n"
    "Options:\n"
    "  --depth N        at most N levels below the first occurrence printed\n"
    "  --material NAME  only the occurrences that show the material NAME\n"
    "  --bare           only the occurrences that show no material\n";

const char *const kStackHelp =
    "Usage: matvisu stack [--format FORMAT] [--no-color] MODEL PATH\n"
    "\n"
    "Prints the stack of material connections of the occurrence at PATH: its\n"
    "coverings and those above it up to the root, then the core that applies,\n"
    "and the one shown. An occurrence that no connection reaches has an empty\n"
    "stack and shows no material (\"-\", null in JSON).\n"
    "\n"
    "Options:\n";

const char *const kBareHelp =
    "Usage: matvisu bare [--format FORMAT] [--no-color] MODEL\n"
    "\n"
    "Prints the occurrences that show no material, the assemblies that hold\n"
    "nothing else, and, apart, what the library's IsFullyMaterialized answers\n"
    "for the root (it counts an undecorated part as fully materialised).\n"
    "\n"
    "Options:\n";

const char *const kCheckHelp =
    "Usage: matvisu check [--format FORMAT] [--no-color] MODEL\n"
    "\n"
    "Warns of what a model's author wants to know before anyone looks at the\n"
    "result: two coverings on one occurrence (the later wins), a covering\n"
    "that changes nothing (the shown materials are the same without it),\n"
    "references that no occurrence uses, materials that nothing shows or\n"
    "could show, and empty names. Exit status: 0 no warning, 1 warnings,\n"
    "2 a bad model or any other trouble.\n"
    "\n"
    "Options:\n";

const char *const kDiffHelp =
    "Usage: matvisu diff [--format FORMAT] [--no-color] OLD NEW\n"
    "\n"
    "Prints the occurrences that show another material in model NEW than in\n"
    "model OLD, and why (what wins in NEW), and the occurrences only one of\n"
    "them has. Occurrences are matched by their paths, so a renamed instance\n"
    "is one removed and one added. Exit status: 0 nothing visible changed,\n"
    "1 something did, 2 a bad model or any other trouble.\n"
    "\n"
    "Options:\n";

const char *const kConvertHelp =
    "Usage: matvisu convert MODEL [--output FILE]\n"
    "\n"
    "Writes MODEL (a STEP assembly or a JSON model) in the JSON model format,\n"
    "as matvisu understood it: every verb gives the same answers on the\n"
    "written file as on MODEL.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write (default stdout)\n"
    "  -h, --help         this help\n";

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

const std::vector<Verb> &Verbs() {
  static const std::vector<Verb> verbs = {
      {"show",
       "[MODEL [PATH]]",
       kShowHelp,
       {"--depth", "--material"},
       {"--bare"},
       {"text", "json", "tsv"},
       0,
       2,
       RunShow,
       {{"--material", "--bare"}}},
      {"stack", "MODEL PATH", kStackHelp, {}, {}, {"text", "json"}, 2, 2, RunStack},
      {"bare", "MODEL", kBareHelp, {}, {}, {"text", "json"}, 1, 1, RunBare},
      {"check", "MODEL", kCheckHelp, {}, {}, {"text", "json"}, 1, 1, RunCheck},
      {"diff", "OLD NEW", kDiffHelp, {}, {}, {"text", "json", "tsv"}, 2, 2, RunDiff},
      {"apply",
       "MODEL EDITS",
       matvisu::kApplyHelp,
       {"--output"},
       {"--show"},
       {"text", "json", "tsv"},
       2,
       2,
       RunApply},
      {"convert", "MODEL", kConvertHelp, {"--output"}, {}, {}, 1, 1, RunConvert},
      {"export", "MODEL", kExportHelp, {"--output"}, {}, {}, 1, 1, RunExport},
      {"render",
       "MODEL",
       kRenderHelp,
       {"--output", "--size"},
       {"--unlit"},
       {},
       1,
       1,
       RunRender},
      {"generate",
       "no arguments",
       kGenerateHelp,
       {"--depth", "--fanout", "--density", "--seed", "--output"},
       {},
       {},
       0,
       0,
       RunGenerate},
  };
  return verbs;
}

const char *const kUsage =
    "Usage: matvisu VERB [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Shows which material the ZORMatVisuAlgo library resolves on every\n"
    "occurrence of a product model: a JSON model, or a STEP assembly\n"
    "(*.step, *.stp, or any file that starts with ISO-10303-21;).\n"
    "\n"
    "Verbs:\n"
    "  show [MODEL [PATH]]  the product tree with the material of every occurrence\n"
    "  stack MODEL PATH     the stack of connections of one occurrence\n"
    "  bare MODEL           the occurrences that show no material\n"
    "  check MODEL          warnings about a model: coverings that change nothing,\n"
    "                       unused references and materials, empty names\n"
    "  diff OLD NEW         the occurrences that show another material in NEW\n"
    "  apply MODEL EDITS    edits applied to the built tree, and what they change\n"
    "  convert MODEL        the model in the JSON model format\n"
    "  export MODEL         a glTF file of a STEP assembly in its shown materials\n"
    "  render MODEL         a PNG picture of a STEP assembly in its shown materials\n"
    "  generate             a synthetic model, for benchmarks\n"
    "  help VERB            the help of VERB (as matvisu VERB --help)\n"
    "\n"
    "MODEL is a JSON model file, or - for standard input.\n"
    "Options: -h, --help this help; --version the version.\n"
    "Exit status: 0 done, 1 failure, 2 bad input or usage (check and diff:\n"
    "1 warnings or differences, 2 any trouble).\n";

std::string Help(const Verb &verb) {
  std::string help = verb.help;
  if (!verb.formats.empty())
    help += ReportOptions(verb);
  if (verb.run == RunShow || verb.run == RunStack || verb.run == RunApply)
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

// The report verbs all take --format, --max-size, --no-color and --quiet.
bool TakesValue(const Verb &verb, const std::string &option) {
  return Among(verb.valueOptions, option) ||
         (!verb.formats.empty() && (option == "--format" || option == "--max-size"));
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
      return UsageError(verb, "--format is " + Alternatives(verb.formats) + ", not \"" +
                                  *value + "\"");
    arguments.format = *value == std::string("json")  ? matvisu::Format::Json
                       : *value == std::string("tsv") ? matvisu::Format::Tsv
                                                      : matvisu::Format::Text;
  }
  arguments.values[option] = *value;
  return -1;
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
      status = UsageError(verb, "unknown option \"" + argument + "\"");
    else if (equals == std::string::npos && index + 1 == argc)
      status = UsageError(verb, argument + " needs a value");
    else
      status = TakeOption(verb, argument,
                          equals == std::string::npos ? &(value = argv[++index]) : &value,
                          arguments);
    if (status >= 0)
      return status;
  }
  for (const auto &[one, other] : verb.conflicts)
    if ((arguments.values.count(one) || arguments.flags.count(one)) &&
        (arguments.values.count(other) || arguments.flags.count(other)))
      return UsageError(verb, std::string(one) + " and " + other + " exclude each other");
  if (arguments.operands.size() < verb.minOperands)
    return UsageError(verb, std::string("expects ") + verb.operands);
  if (arguments.operands.size() > verb.maxOperands)
    return UsageError(verb, "unexpected argument \"" +
                                arguments.operands[verb.maxOperands] + "\"");
  return -1;
}

const Verb *FindVerb(const std::string &name) {
  for (const Verb &verb : Verbs())
    if (name == verb.name)
      return &verb;
  return nullptr;
}

int UnknownVerb(const std::string &name) {
  return Fail("matvisu: unknown verb \"" + name + "\" (see matvisu --help)");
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
  const int status = ParseArguments(*verb, argc - 2, argv + 2, arguments);
  return status >= 0 ? status : verb->run(arguments);
}
