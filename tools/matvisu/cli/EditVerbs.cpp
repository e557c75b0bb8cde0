// The verbs that write models: apply (the edits of an edit script, through
// the library's updates), convert and generate, each with its help.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli/ModelFiles.h"
#include "cli/Verbs.h"
#include "client/Generator.h"
#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#include "client/PartialFile.h"
#include "client/TerminalText.h"
#ifdef MATVISU_HAVE_STEP
#include "occt/OcctModule.h"
#endif

namespace matvisu {

// The quoting paragraph is escaped twice, once for this literal, so the reader sees \" and \\. The
// shared options stand only in the usage line here; ReportOptions in Help.cpp has the text that
// describes them. The other options are looked up by these exact names in RunApply and WriteModel.
const char *const kApplyHelp =
    "Usage: matvisu apply [--format FORMAT] [--no-color] [--show] [-o FILE]\n"
    "                     [--rewrite] [--schema AP214|AP242] MODEL EDITS\n"
    "\n"
    "Builds the tree of MODEL, then applies the edit script EDITS to the\n"
    "model and to the built tree through the library's updates (the tree is\n"
    "not built again), and prints each edit with the occurrences below which\n"
    "the tree (or, for hide and unhide, what is shown) changed, then the\n"
    "occurrences that show another material or are hidden or shown again, as\n"
    "matvisu diff MODEL EDITED prints them (TSV: only those). EDITS is a\n"
    "file (read within the --max-size limit), or - for standard input;\n"
    "one edit per line:\n"
    "\n"
    "  core REFERENCE MATERIAL               the reference's core becomes MATERIAL\n"
    "  uncore REFERENCE                      the reference loses its core\n"
    "  cover PATH MATERIAL                   a covering on the occurrence at PATH\n"
    "                                        (it wins over those already there)\n"
    "  uncover PATH                          the occurrence loses its coverings\n"
    "  add-instance ASSEMBLY NAME REFERENCE  a last instance NAME of REFERENCE\n"
    "                                        in the reference ASSEMBLY\n"
    "  remove-instance ASSEMBLY NAME         ASSEMBLY loses its instance NAME\n"
    "  material NAME #rrggbb                 a new material NAME of that colour\n"
    "  hide PATH                             the instance at the end of PATH is\n"
    "                                        hidden, at every occurrence of it\n"
    "  unhide PATH                           ... and shown again\n"
    "  recolour REFERENCE FROM TO            the sub-objects (faces) of the part\n"
    "                                        REFERENCE whose core is FROM get TO;\n"
    "                                        its rest, the faces without a core,\n"
    "                                        through the part's core, when that is\n"
    "                                        FROM or FROM is -\n"
    "\n"
    "A MATERIAL written #rrggbb that the model lacks is made, named in lower\n"
    "case; FROM #rrggbb is any material of that colour.\n"
    "\n"
    "Words are separated by spaces; a word with spaces is written in double\n"
    "quotes (\\\" and \\\\ inside them). A # outside quotes starts a comment,\n"
    "unless it starts a colour #rrggbb after the first word of the line:\n"
    "core nut #ffd700 # brass. Blank lines are skipped. Each edit applies to\n"
    "the model as the edits before it left it. An edit that names what the\n"
    "model lacks, changes nothing or makes a model the loader refuses stops\n"
    "the command with \"EDITS:LINE: what is wrong\", status 2, nothing\n"
    "printed or written. An output is written whole or not at all: a failure,\n"
    "SIGINT or SIGTERM leaves no FILE.partial behind.\n"
    "\n"
    "Options:\n"
    "  --show           print the edited tree as show does, instead of the\n"
    "                   changes\n"
    "  -o, --output FILE\n"
    "                   write the edited model to FILE: *.json a JSON model;\n"
    "                   *.step or *.stp a STEP file of a STEP MODEL's shapes\n"
    "                   in the edited colours (see docs/step.md): edits of\n"
    "                   colours alone edit MODEL's text, keeping every other\n"
    "                   entity as it is; others write it again\n"
    "  --rewrite        write a STEP file again through Open CASCADE's\n"
    "                   writer, whatever the edits\n"
    "  --schema SCHEMA  of a STEP file written again: AP214 (default) or\n"
    "                   AP242 (implies --rewrite)\n";

// Describes --step-timeout and -h itself, in its own words beside those of ReportOptions, so a
// change to the time limit has to be made in both. No --max-size is offered, as RunConvert loads
// with the fixed default limit.
const char *const kConvertHelp =
    "Usage: matvisu convert MODEL [--output FILE] [--rewrite]\n"
    "                       [--schema AP214|AP242]\n"
    "\n"
    "Writes MODEL (a STEP assembly or a JSON model) in the JSON model format,\n"
    "as matvisu understood it: every verb gives the same answers on the\n"
    "written file as on MODEL. A FILE named *.step or *.stp is a STEP file\n"
    "instead, of the STEP assembly MODEL's shapes in the colours matvisu\n"
    "decides (see docs/step.md): MODEL's own text, with a new FILE_NAME.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write (default stdout): *.json, *.step or\n"
    "                     *.stp\n"
    "  --rewrite          write a STEP file again through Open CASCADE's\n"
    "                     writer instead\n"
    "  --schema SCHEMA    of a STEP file written again: AP214 (default) or\n"
    "                     AP242 (implies --rewrite)\n"
    "  --step-timeout SECONDS\n"
    "                     the longest a STEP file is read (0: no limit;\n"
    "                     default 60 s and 10 s more per megabyte)\n"
    "  -h, --help         this help\n";

// With the defaults, depth 3 and fanout 4, the formula gives 1 + 4 + 16 + 64 = 85 occurrences. The
// numbers quoted are plain text: RunGenerate starts from a default GeneratorSettings, so a default
// changed there has to be changed here too.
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
    "  -o, --output FILE  where to write (default stdout): *.json\n"
    "  -h, --help         this help\n";

namespace {

// Compares exactly, with lower-case extensions, so how FILE.STEP is taken depends on what
// OutputExtension returns for it.
bool IsStepOutput(const std::string &fileName) {
  const std::string extension = OutputExtension(fileName);
  return extension == ".step" || extension == ".stp";
}

// Writes `edited`, the model of `source` (`read` as loaded) or that model as
// edits left it, to the --output file: JSON, or STEP by its extension.
int WriteModel(const Arguments &arguments, const Source &source,
               const matvisu::Model &read, const matvisu::Model &edited) {
  // The option must be present, since at() throws otherwise; both callers test for --output first.
  const std::string &output = arguments.values.at("--output");
  auto schema = arguments.values.find("--schema");
  const bool rewrite = arguments.flags.count("--rewrite") != 0;
  if (!IsStepOutput(output)) {
    // The STEP options are refused for another output rather than silently ignored. When both are
    // given, the message names --rewrite.
    if (schema != arguments.values.end() || rewrite)
      return Fail(std::string("matvisu: ") + (rewrite ? "--rewrite" : "--schema") +
                  " is for STEP output (-o FILE.step)");
    // JSON needs nothing but the edited model; the source and the model as read matter only to the
    // STEP writer below.
    return WriteOutput(arguments, matvisu::ModelJson(edited));
  }
#ifdef MATVISU_HAVE_STEP
  // A schema asked for is the writer's: the file's text keeps its own.
  matvisu::StepWriting writing{matvisu::StepSchema::AP214,
                               rewrite || schema != arguments.values.end()};
  // AP214 is already set above, so only another value needs work here. The comparison is
  // case-sensitive: ap242 is refused, not taken as AP242.
  if (schema != arguments.values.end() && schema->second != "AP214") {
    if (schema->second != "AP242")
      return Fail("matvisu: --schema is AP214 or AP242, not " + Quoted(schema->second));
    writing.schema = matvisu::StepSchema::AP242;
  }
  // The writer is handed the name of the source file, which standard input does not have, so even
  // a STEP stream is refused here.
  if (source.IsStdin())
    return Fail("matvisu: a model from stdin has no shapes to write as STEP");
  // IsStepFile may open the file to look at its first bytes, so a STEP file under an unusual name
  // gets through as well.
  if (!matvisu::IsStepFile(source.Name()))
    return Fail(source.Name() +
                ": not a STEP file; a JSON model has no shapes to write as STEP");
  std::string error;
  const matvisu::OcctModule *occt = matvisu::OpenOcctModule(error);
  // A module that does not open is a failure of the installation, not of the user's model, hence
  // kExitFailure and not the bad input status.
  if (!occt)
    return Fail("matvisu: " + error, kExitFailure);
  // Set by the writer to tell a fault of the model file from one of the writing. It starts false,
  // so a failure the writer does not mark ends in kExitFailure.
  bool badFile = false;
  std::string note;
  if (!occt->WriteStepModel(source.Name(), read, edited, writing, output, error, badFile,
                            note))
    return Fail(error, badFile ? kExitBadInput : kExitFailure);
  // Goes to stderr because RunApply still prints its report on stdout after this returns, and that
  // has to stay free of other text.
  if (!arguments.flags.count("--quiet"))
    std::fprintf(stderr, "matvisu: %s\n", note.c_str());
  return kExitOk;
#else
  (void)source;
  (void)read;
  // Reached only for a STEP output: JSON has already returned above, so convert and apply still
  // write JSON in such a build.
  return Fail("matvisu: this matvisu was built without Open CASCADE, so it writes no "
              "STEP files",
              kExitFailure);
#endif
}

// Overwrites only the settings that were given, so the caller's defaults stand for the rest. Each
// text is parsed alone in the loop; ranges are left to CheckGeneratorSettings at the end, which
// sees all the settings together.
bool ParseSettings(const Arguments &arguments, matvisu::GeneratorSettings &settings,
                   std::string &error) {
  for (const auto &[name, text] : arguments.values) {
    unsigned long long number = 0;
    char *end = nullptr;
    if (name == "--output") {
      continue; // where to write, not a setting
    } else if (name == "--density") {
      // strtod stops at the first character it cannot use, so 0.5x leaves end at the x and is
      // refused. An empty text needs its own test: end would then point at the terminator and the
      // value would pass as 0. The range is not tested here.
      settings.density = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0')
        error = "--density needs a number between 0 and 1, not " + Quoted(text);
    } else if (!ParseUnsigned(text, number) ||
               (name == "--seed" && number > 0xffffffffull)) {
      // Also reached by a seed that parses but does not fit 32 bits: 4294967295 is accepted,
      // 4294967296 is refused.
      error = name + " needs a whole number, not " + Quoted(text);
    } else if (name == "--depth" || name == "--fanout") {
      // Clamped: anything this large is refused by the range check anyway.
      const std::size_t value = static_cast<std::size_t>(std::min(number, 1ull << 40));
      (name == "--depth" ? settings.depth : settings.fanout) = value;
    } else if (name == "--seed") {
      // The cast loses nothing, as larger numbers were turned away above.
      settings.seed = static_cast<std::uint32_t>(number);
    }
    // One test serves all the branches and stops at the first bad option. It relies on the caller
    // passing an empty error: text left in it would fail a good setting.
    if (!error.empty())
      return false;
  }
  // Comes last because the limit on occurrences depends on depth and fanout together, whatever
  // order they were given in.
  return matvisu::CheckGeneratorSettings(settings, error);
}

} // namespace

// Both trees are kept: the one of MODEL as loaded, and the one the edits
// update, so that what changed is read from the library's answers.
int RunApply(const Arguments &arguments) {
  // Both operands are read without a count check, so the caller must have made sure that MODEL and
  // EDITS are there.
  const Source model = Source::OfModel(arguments.operands[0]);
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree before;
  matvisu::ModelEditor editor;
  std::vector<matvisu::AppliedEdit> applied;
  // Fills before, editor and applied in one go. A status other than 0 ends the command before
  // anything is written or printed, so an edit that fails leaves the output file as it was.
  if (const int status =
          LoadAndEdit("apply", model, Source::OfFile(arguments.operands[1]), arguments,
                      progress, before, editor, applied))
    return status;
  // The file comes before the report: when it cannot be written, the command ends with nothing on
  // stdout. The writer gets the model from before the edits as well as the edited one, which lets
  // it tell what the edits changed.
  if (arguments.values.count("--output"))
    if (const int status =
            WriteModel(arguments, model, *before.GetModel(), editor.Edited()))
      return status;
  // Replaces the report of changes, not the file: an --output asked for has been written by now.
  if (arguments.flags.count("--show"))
    return WriteReport(progress, [&](matvisu::ReportOutput &out) {
      matvisu::ShowReport(editor.Tree(), {}, StyleOf(arguments), out);
    });
  return Print(matvisu::ApplyReport(before, editor, applied, StyleOf(arguments)));
}

int RunConvert(const Arguments &arguments) {
  const Source source = Source::OfModel(arguments.operands[0]);
  std::string error;
  // A null model is the sign of failure, and error then holds the whole line to print, which is
  // why no prefix is added below.
  std::shared_ptr<const matvisu::Model> model =
      source.LoadModel(matvisu::kDefaultMaxModelFileSize, error);
  if (!model)
    return Fail(error);
  // The model is passed both as read and as edited, so to the STEP writer a conversion is a write
  // without edits. WriteModel needs --output; without it the JSON goes straight to WriteOutput.
  return arguments.values.count("--output")
             ? WriteModel(arguments, source, *model, *model)
             : WriteOutput(arguments, matvisu::ModelJson(*model));
}

int RunGenerate(const Arguments &arguments) {
  matvisu::GeneratorSettings settings;
  std::string error;
  // Settings are checked before any output is opened, so a bad one leaves an existing FILE
  // untouched.
  if (!ParseSettings(arguments, settings, error))
    return Fail("matvisu generate: " + error);
  auto output = arguments.values.find("--output");
  if (output == arguments.values.end()) {
    matvisu::WriteGeneratedModel(settings, std::cout);
    // Flushed before the stream is tested: a full disk or a closed pipe may show only when the
    // buffered text is really written.
    std::cout.flush();
    return std::cout ? kExitOk : Fail("matvisu: cannot write the output", kExitFailure);
  }
  // Written as it is made, a large model never whole in memory.
  matvisu::PartialFile partial(output->second);
  // The text goes to the partial path, so an older FILE keeps its content while the new one is
  // being made. Binary mode keeps the bytes the same on every platform.
  std::ofstream file(partial.Path(), std::ios::binary);
  // A file that did not open is not reported here: the stream stays failed and the test after
  // close() catches both cases.
  if (file)
    matvisu::WriteGeneratedModel(settings, file);
  // Closing writes the last buffer and sets the stream's fail state if that goes wrong, so the
  // test has to follow it. It also has to come before Commit, which must find the file complete.
  file.close();
  if (!file)
    return Fail(output->second + ": cannot write: " + std::strerror(errno), kExitFailure);
  // Only a commit makes the text count as FILE; the returns above leave without one.
  if (!partial.Commit(error))
    return Fail(output->second + ": " + error, kExitFailure);
  return kExitOk;
}

} // namespace matvisu
