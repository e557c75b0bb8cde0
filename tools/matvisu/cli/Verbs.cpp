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
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include "cli/ModelFiles.h"
#include "cli/Source.h"
#include "client/Apply.h"
#include "client/Check.h"
#include "client/Diff.h"
#include "client/Generator.h"
#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#include "client/Progress.h"
#include "client/TerminalText.h"
#ifdef MATVISU_HAVE_STEP
#include "cli/OcctModule.h"
#endif
#ifdef MATVISU_HAVE_VIEW
#include "view/View.h"
#endif

namespace matvisu {

int Fail(const std::string &line, int status) {
  std::fprintf(stderr, "%s\n", matvisu::Visible(line).c_str());
  return status;
}

int SetStepTimeoutOption(const Arguments &arguments) {
  const auto option = arguments.values.find("--step-timeout");
  if (option == arguments.values.end())
    return -1;
  const std::string &text = option->second;
  char *end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Beyond a year is no limit either, and keeps the milliseconds in range.
  constexpr double kYear = 365.0 * 24 * 3600;
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      *end != '\0' || !(seconds >= 0))
    return Fail(
        "matvisu: --step-timeout needs a number of seconds (0 for no limit), not \"" +
        text + "\"");
  matvisu::SetStepTimeout(seconds == 0 || seconds > kYear
                              ? matvisu::kNoStepTimeout
                              : std::chrono::milliseconds(static_cast<std::int64_t>(
                                    std::ceil(seconds * 1000))));
  return -1;
}

int Print(const std::string &text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0)
    return Fail("matvisu: cannot write the output", kExitFailure);
  return kExitOk;
}

std::string OutputExtension(const std::string &fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

namespace {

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

// The largest model file read: the value of --max-size, or
// kDefaultMaxModelFileSize without it. False when the value is no size.
bool MaxSizeOf(const Arguments &arguments, unsigned long long &maxSize) {
  maxSize = matvisu::kDefaultMaxModelFileSize;
  auto option = arguments.values.find("--max-size");
  return option == arguments.values.end() || ParseSize(option->second, maxSize);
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
    error = "PATH " + Quoted(arguments.operands[1]) + ": " + error;
    return false;
  }
  auto value = [&](const char *option) {
    auto found = arguments.values.find(option);
    return found == arguments.values.end() ? nullptr : &found->second;
  };
  unsigned long long depth = 0;
  if (const std::string *text = value("--depth")) {
    if (!ParseUnsigned(*text, depth)) {
      error = "--depth needs a whole number, not " + Quoted(*text);
      return false;
    }
    filter.depth = static_cast<std::size_t>(depth);
  }
  if (const std::string *name = value("--material")) {
    filter.material = model.FindMaterial(*name);
    if (!filter.material) {
      error = "--material: no material " + Quoted(*name) + " in the model";
      return false;
    }
  }
  filter.bare = arguments.flags.count("--bare") != 0;
  filter.pieces = arguments.flags.count("--faces") != 0;
  return true;
}

// `check` and `diff` keep 1 for what they found: any trouble is 2.
int Trouble(int status) { return status == kExitOk ? kExitOk : kExitBadInput; }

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
        error = "--density needs a number between 0 and 1, not " + Quoted(text);
    } else if (!ParseUnsigned(text, number) ||
               (name == "--seed" && number > 0xffffffffull)) {
      error = name + " needs a whole number, not " + Quoted(text);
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

} // namespace

int RunShow(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(
          Source::OfModel(arguments.operands.empty() ? "" : arguments.operands[0]),
          arguments, progress, tree))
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
  if (const int status =
          LoadAndBuild(Source::OfModel(arguments.operands[0]), arguments, progress, tree))
    return status;
  std::string report, error;
  if (!matvisu::StackReport(tree, arguments.operands[1], StyleOf(arguments), report,
                            error))
    return Fail("matvisu stack: PATH " + Quoted(arguments.operands[1]) + ": " + error);
  return Print(report);
}

int RunBare(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status =
          LoadAndBuild(Source::OfModel(arguments.operands[0]), arguments, progress, tree))
    return status;
  return WriteReport(progress, [&](matvisu::ReportOutput &out) {
    matvisu::BareReport(tree, StyleOf(arguments), out);
  });
}

int RunCheck(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status =
          LoadAndBuild(Source::OfModel(arguments.operands[0]), arguments, progress, tree))
    return Trouble(status);
  std::string report;
  const bool warned = matvisu::CheckReport(tree, StyleOf(arguments), report);
  return Print(report) ? Trouble(kExitFailure) : warned ? kExitFailure : kExitOk;
}

int RunDiff(const Arguments &arguments) {
  const Source oldModel = Source::OfModel(arguments.operands[0]);
  const Source newModel = Source::OfModel(arguments.operands[1]);
  if (oldModel.IsStdin() && newModel.IsStdin())
    return Fail("matvisu diff: only one model can come from stdin (\"-\")");
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree older, newer;
  if (const int status = LoadAndBuild(oldModel, arguments, progress, older))
    return Trouble(status);
  if (const int status = LoadAndBuild(newModel, arguments, progress, newer))
    return Trouble(status);
  auto match = arguments.values.find("--match");
  if (match != arguments.values.end() && match->second != "name" &&
      match->second != "reference")
    return Fail("matvisu diff: --match is name or reference, not " +
                Quoted(match->second));
  std::string report;
  const bool changed =
      matvisu::DiffReport(older, newer, StyleOf(arguments), report,
                          match != arguments.values.end() && match->second == "reference"
                              ? matvisu::DiffMatch::Reference
                              : matvisu::DiffMatch::Name);
  return Print(report) ? Trouble(kExitFailure) : changed ? kExitFailure : kExitOk;
}

namespace {

// The tree of `model` as loaded, in `before`, and the one the edit script
// `edits` updated, in `editor`, with the edits done; `verb` names the
// command in its errors.
int LoadAndEdit(const char *verb, const Source &model, const Source &edits,
                const Arguments &arguments, matvisu::Progress &progress,
                matvisu::MaterialTree &before, matvisu::ModelEditor &editor,
                std::vector<matvisu::AppliedEdit> &applied) {
  if (model.IsStdin() && edits.IsStdin())
    return Fail(std::string("matvisu ") + verb +
                ": only one of MODEL and EDITS can come from stdin (\"-\")");
  if (const int status = LoadAndBuild(model, arguments, progress, before))
    return status;
  unsigned long long maxSize = 0;
  MaxSizeOf(arguments, maxSize); // checked by LoadAndBuild
  std::string script, error;
  if (!edits.ReadText(maxSize, script, error))
    return Fail(error);
  progress.Begin("building the tree to edit", "values");
  const HRESULT built = editor.Start(*before.GetModel());
  progress.End();
  if (FAILED(built))
    return Fail("matvisu: the library could not build the tree", kExitFailure);
  bool libraryFailed = false;
  if (!matvisu::ApplyEditScript(editor, script, edits.Name(), applied, error,
                                libraryFailed))
    return Fail(error, libraryFailed ? kExitFailure : kExitBadInput);
  return kExitOk;
}

bool IsStepOutput(const std::string &fileName) {
  const std::string extension = OutputExtension(fileName);
  return extension == ".step" || extension == ".stp";
}

// Writes `edited`, the model of `source` (`read` as loaded) or that model as
// edits left it, to the --output file: JSON, or STEP by its extension.
int WriteModel(const Arguments &arguments, const Source &source,
               const matvisu::Model &read, const matvisu::Model &edited) {
  const std::string &output = arguments.values.at("--output");
  auto schema = arguments.values.find("--schema");
  const bool rewrite = arguments.flags.count("--rewrite") != 0;
  if (!IsStepOutput(output)) {
    if (schema != arguments.values.end() || rewrite)
      return Fail(std::string("matvisu: ") + (rewrite ? "--rewrite" : "--schema") +
                  " is for STEP output (-o FILE.step)");
    return WriteOutput(arguments, matvisu::ModelJson(edited));
  }
#ifdef MATVISU_HAVE_STEP
  // A schema asked for is the writer's: the file's text keeps its own.
  matvisu::StepWriting writing{matvisu::StepSchema::AP214,
                               rewrite || schema != arguments.values.end()};
  if (schema != arguments.values.end() && schema->second != "AP214") {
    if (schema->second != "AP242")
      return Fail("matvisu: --schema is AP214 or AP242, not " + Quoted(schema->second));
    writing.schema = matvisu::StepSchema::AP242;
  }
  if (source.IsStdin())
    return Fail("matvisu: a model from stdin has no shapes to write as STEP");
  if (!matvisu::IsStepFile(source.Name()))
    return Fail(source.Name() +
                ": not a STEP file; a JSON model has no shapes to write as STEP");
  std::string error;
  const matvisu::OcctModule *occt = matvisu::OpenOcctModule(error);
  if (!occt)
    return Fail("matvisu: " + error, kExitFailure);
  bool badFile = false;
  std::string note;
  if (!occt->WriteStepModel(source.Name(), read, edited, writing, output, error, badFile,
                            note))
    return Fail(error, badFile ? kExitBadInput : kExitFailure);
  if (!arguments.flags.count("--quiet"))
    std::fprintf(stderr, "matvisu: %s\n", note.c_str());
  return kExitOk;
#else
  (void)source;
  (void)read;
  return Fail("matvisu: this matvisu was built without Open CASCADE, so it writes no "
              "STEP files",
              kExitFailure);
#endif
}

} // namespace

// Both trees are kept: the one of MODEL as loaded, and the one the edits
// update, so that what changed is read from the library's answers.
int RunApply(const Arguments &arguments) {
  const Source model = Source::OfModel(arguments.operands[0]);
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree before;
  matvisu::ModelEditor editor;
  std::vector<matvisu::AppliedEdit> applied;
  if (const int status =
          LoadAndEdit("apply", model, Source::OfFile(arguments.operands[1]), arguments,
                      progress, before, editor, applied))
    return status;
  if (arguments.values.count("--output"))
    if (const int status =
            WriteModel(arguments, model, *before.GetModel(), editor.Edited()))
      return status;
  if (arguments.flags.count("--show"))
    return WriteReport(progress, [&](matvisu::ReportOutput &out) {
      matvisu::ShowReport(editor.Tree(), {}, StyleOf(arguments), out);
    });
  return Print(matvisu::ApplyReport(before, editor, applied, StyleOf(arguments)));
}

int RunConvert(const Arguments &arguments) {
  const Source source = Source::OfModel(arguments.operands[0]);
  std::string error;
  std::shared_ptr<const matvisu::Model> model =
      source.LoadModel(matvisu::kDefaultMaxModelFileSize, error);
  if (!model)
    return Fail(error);
  return arguments.values.count("--output")
             ? WriteModel(arguments, source, *model, *model)
             : WriteOutput(arguments, matvisu::ModelJson(*model));
}

#ifdef MATVISU_HAVE_PICTURES
namespace {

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
  if (status != matvisu::PictureStatus::Done)
    return Fail(error, static_cast<int>(status));
  return warning.empty() ? kExitOk : Fail(warning, kExitOk);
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

// The tree drawn: of the STEP file MODEL names (the file, or standard input
// copied to one), or of it as the --edits left it. What is said of a copy
// is said of standard input.
int Draw(const char *verb, const Arguments &arguments,
         const std::function<
             matvisu::PictureStatus(const matvisu::OcctModule &, const matvisu::Drawing &,
                                    std::string &, std::string &)> &draw) {
  const Source given = Source::OfModel(arguments.operands[0]);
  StdinCopy copy;
  std::string step, error, warning;
  if (!given.FileName(matvisu::kDefaultMaxModelFileSize, copy, step, error))
    return Fail(error);
  if (step.empty())
    return Fail(given.Name() + ": not a STEP stream; a JSON model has no shapes to draw");
  if (!IsStepFile(step))
    return Fail(given.Name() + ": not a STEP file; a JSON model has no shapes to draw");
  const Source model = Source::OfFile(step);
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree before;
  matvisu::ModelEditor editor;
  std::vector<matvisu::AppliedEdit> applied;
  auto edits = arguments.values.find("--edits");
  const int status = edits == arguments.values.end()
                         ? LoadAndBuild(model, arguments, progress, before)
                         : LoadAndEdit(verb, model, Source::OfFile(edits->second),
                                       arguments, progress, before, editor, applied);
  if (status)
    return status;
  const matvisu::OcctModule *occt = matvisu::OpenOcctModule(error);
  if (!occt)
    return Fail("matvisu: " + error, kExitFailure);
  const matvisu::Drawing drawing{
      step, *before.GetModel(), edits == arguments.values.end() ? before : editor.Tree()};
  const matvisu::PictureStatus drawn = draw(*occt, drawing, error, warning);
  return StatusOf(drawn, given.Renamed(error, copy), given.Renamed(warning, copy));
}

} // namespace

int RunExport(const Arguments &arguments) {
  std::string output;
  if (!OutputOf(arguments, output))
    return Fail("matvisu export: expects -o FILE.glb or FILE.gltf (see matvisu export "
                "--help)");
  return Draw("export", arguments,
              [&](const matvisu::OcctModule &occt, const matvisu::Drawing &drawing,
                  std::string &error, std::string &warning) {
                return occt.ExportModel(drawing, output, error, warning);
              });
}

int RunRender(const Arguments &arguments) {
  std::string output;
  if (!OutputOf(arguments, output))
    return Fail("matvisu render: expects -o FILE.png (see matvisu render --help)");
  matvisu::PictureSettings settings;
  auto size = arguments.values.find("--size");
  if (size != arguments.values.end() && !ParseSize(size->second, settings))
    return Fail("matvisu render: --size is WxH, each from 1 to 8192, not " +
                Quoted(size->second));
  settings.unlit = arguments.flags.count("--unlit") != 0;
  return Draw("render", arguments,
              [&](const matvisu::OcctModule &occt, const matvisu::Drawing &drawing,
                  std::string &error, std::string &warning) {
                return occt.RenderModel(drawing, output, settings, error, warning);
              });
}
#else
namespace {

int NoPictures() {
  return Fail("matvisu: this matvisu was built without Open CASCADE's mesh writer "
              "and visualisation, so it makes no pictures",
              kExitFailure);
}

} // namespace

int RunExport(const Arguments &) { return NoPictures(); }

int RunRender(const Arguments &) { return NoPictures(); }
#endif

#ifdef MATVISU_HAVE_VIEW
namespace {

#ifdef MATVISU_HAVE_PICTURES
// `drawing` as `export` writes it to a *.glb file, in `glb`: Open CASCADE's
// glTF writer writes files only.
matvisu::PictureStatus GlbOf(const matvisu::OcctModule &occt,
                             const matvisu::Drawing &drawing, std::string &glb,
                             std::string &error, std::string &warning) {
  std::string temporary =
      (std::filesystem::temp_directory_path() / "matvisu-XXXXXX.glb").string();
  const int descriptor = mkstemps(temporary.data(), 4);
  if (descriptor < 0) {
    error = temporary + ": cannot write: " + std::strerror(errno);
    return matvisu::PictureStatus::Failed;
  }
  close(descriptor);
  matvisu::PictureStatus status = occt.ExportModel(drawing, temporary, error, warning);
  if (status == matvisu::PictureStatus::Done) {
    std::ifstream file(temporary, std::ios::binary);
    glb.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
      error = temporary + ": cannot read the glTF file back";
      status = matvisu::PictureStatus::Failed;
    }
  }
  std::filesystem::remove(temporary);
  return status;
}
#endif

// The shapes of a STEP assembly as binary glTF; none for a JSON model, or
// when this matvisu makes no pictures.
int ShapesOf(const Source &model, const matvisu::MaterialTree &tree, std::string &glb) {
#ifdef MATVISU_HAVE_PICTURES
  if (!IsStepFile(model.Name()))
    return kExitOk;
  std::string error, warning;
  const matvisu::OcctModule *occt = matvisu::OpenOcctModule(error);
  if (!occt)
    return Fail("matvisu: " + error, kExitFailure);
  const matvisu::Drawing drawing{model.Name(), *tree.GetModel(), tree};
  const matvisu::PictureStatus status = GlbOf(*occt, drawing, glb, error, warning);
  return StatusOf(status, error, warning);
#else
  (void)model;
  (void)tree;
  (void)glb;
  return kExitOk;
#endif
}

} // namespace

int RunView(const Arguments &arguments) {
  std::string output;
  if (!OutputOf(arguments, output))
    return Fail("matvisu view: expects -o FILE.html (see matvisu view --help)");
  matvisu::Progress progress = MakeProgress(arguments);
  const Source model = Source::OfModel(arguments.operands[0]);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(model, arguments, progress, tree))
    return status;
  std::string glb;
  if (const int status = ShapesOf(model, tree, glb))
    return status;
  return WriteOutput(arguments, matvisu::ViewPage(tree, glb));
}
#else
int RunView(const Arguments &) {
  return Fail("matvisu: this matvisu was built without Node.js and npm, so it writes "
              "no pages",
              kExitFailure);
}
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

} // namespace matvisu
