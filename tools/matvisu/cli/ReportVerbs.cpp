// The verbs that read models and report on them: show, stack, bare, check
// and diff, each with its help.
#include <string>

#include "cli/Verbs.h"
#include "client/Check.h"
#include "client/Diff.h"
#include "client/Expect.h"
#include "client/Explorer.h"
#include "client/TerminalText.h"

namespace matvisu {

const char *const kShowHelp =
    "Usage: matvisu show [--format FORMAT] [--no-color] [--depth N] [--faces]\n"
    "                    [--material NAME | --bare] [--as explorer] [MODEL [PATH]]\n"
    "\n"
    "Prints the product tree of MODEL (the bundled bicycle when omitted), or\n"
    "of its occurrence at PATH, with the material the library shows on every\n"
    "occurrence, and why: a mark where a core or a covering ends, or the\n"
    "occurrence above that the shown material comes from. With --material or\n"
    "--bare the text lists paths instead of drawing the tree. A part whose\n"
    "faces or solids are objects of their own is one line of the drawn tree:\n"
    "its MATERIAL is the one they show most and how many others (\"#262525\n"
    "+2\"), its WHY sums them up; JSON and TSV list every object. REFERENCE\n"
    "is left empty where it would repeat the occurrence's name.\n"
    "\n"
    "A core (\u25cf) is the material of a reference, on every occurrence of\n"
    "it; an instance's own core (\u25c9) replaces its reference's on every\n"
    "occurrence of that instance. A covering (\u25c6) is a material put on one\n"
    "occurrence, in context.\n"
    "\n"
    "Options:\n"
    "  --depth N        at most N levels below the first occurrence printed\n"
    "  --faces          draw a part's faces, solids, ... one per line\n"
    "  --material NAME  only the occurrences that show the material NAME\n"
    "  --bare           only the occurrences that show no material\n"
    "  --as explorer    as readers through Open CASCADE's document explorer show\n"
    "                   it: no colour in context, a covering on a son of the\n"
    "                   root as that instance's core\n";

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

// RunCheck produces these statuses: kExitFailure when a report found something, and Trouble to
// turn other failures into 2.
const char *const kCheckHelp =
    "Usage: matvisu check [--format FORMAT] [--no-color] [--expect SNAPSHOT] MODEL\n"
    "\n"
    "Warns of what a model's author wants to know before anyone looks at the\n"
    "result: two coverings on one occurrence (the later wins), a covering\n"
    "that changes nothing (the shown materials are the same without it),\n"
    "references that no occurrence uses, materials that nothing shows or\n"
    "could show, empty names, and occurrences whose colour readers through\n"
    "Open CASCADE's document explorer show otherwise (no colour in context),\n"
    "with the colour they show. Exit status: 0 no warning, 1 warnings,\n"
    "2 a bad model or any other trouble.\n"
    "\n"
    "With --expect, prints instead one line per occurrence that shows another\n"
    "material or kind than in SNAPSHOT, what `matvisu show --format json`\n"
    "wrote of the whole model, or that only one of them has (matched by path,\n"
    "as diff matches). Exit status: 0 unchanged, 1 changed, 2 trouble.\n"
    "\n"
    "Options:\n"
    "  --expect SNAPSHOT  the JSON of show to hold the model against\n";

const char *const kDiffHelp =
    "Usage: matvisu diff [--format FORMAT] [--no-color] [--match HOW] OLD NEW\n"
    "\n"
    "Prints the occurrences that show another material in model NEW than in\n"
    "model OLD, and why (what wins in NEW), and the occurrences only one of\n"
    "them has. Occurrences are matched by their paths, so a renamed instance\n"
    "is one removed and one added; with --match reference, the sons of an\n"
    "occurrence are matched by the references they instance, in their order\n"
    "among the sons of one reference, so that two CAD systems' exports of one\n"
    "assembly compare occurrence by occurrence (paths are OLD's). Exit\n"
    "status: 0 nothing visible changed, 1 something did, 2 a bad model or\n"
    "any other trouble.\n"
    "\n"
    "Options:\n"
    "  --match HOW      name (default) or reference\n";

namespace {

// The filter of `show` from its options and PATH; false with `error`.
bool ParseShowFilter(const Arguments &arguments, const matvisu::Model &model,
                     matvisu::ShowFilter &filter, std::string &error) {
  // The first operand is MODEL and the second PATH. Without a PATH, filter.start keeps its initial
  // value.
  if (arguments.operands.size() > 1 &&
      !model.FindOccurrence(arguments.operands[1], filter.start, error)) {
    error = "PATH " + Quoted(arguments.operands[1]) + ": " + error;
    return false;
  }
  // Gives a pointer into arguments, or null when the option was not given, so an option with an
  // empty value is still told apart from an absent one.
  auto value = [&](const char *option) {
    auto found = arguments.values.find(option);
    return found == arguments.values.end() ? nullptr : &found->second;
  };
  unsigned long long depth = 0;
  if (const std::string *text = value("--depth")) {
    // The number is copied into the filter only inside this branch. An absent --depth therefore
    // leaves the filter's own initial value, which is not the same as --depth 0, where nothing
    // below the first occurrence is printed.
    if (!ParseUnsigned(*text, depth)) {
      error = "--depth needs a whole number, not " + Quoted(*text);
      return false;
    }
    filter.depth = static_cast<std::size_t>(depth);
  }
  if (const std::string *name = value("--material")) {
    // An unknown name is an error and not an empty listing, so a misspelt material is not taken
    // for one that nothing shows.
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

// The snapshot of --expect; the exit status.
int ReadExpected(const Arguments &arguments, const std::string &file,
                 matvisu::Snapshot &snapshot) {
  std::string text, error;
  unsigned long long maxSize = 0;
  // The result can be ignored only because RunCheck calls LoadAndBuild before this function;
  // calling it earlier would use a limit that nobody has checked.
  MaxSizeOf(arguments, maxSize); // checked by LoadAndBuild
  // ReadText already puts the file's name in its error, so it is not added here: an absent
  // old.json gives "--expect old.json: cannot read: ...". The errors of ReadSnapshot below get the
  // name from this function.
  if (!Source::OfFile(file).ReadText(maxSize, text, error))
    return Fail("matvisu check: --expect " + error);
  matvisu::TextSource source(text);
  if (!matvisu::ReadSnapshot(source, snapshot, error))
    return Fail("matvisu check: --expect " + file + ": " + error);
  return kExitOk;
}

} // namespace

// With no operand the empty string goes to OfModel, which takes it for the bundled model; a PATH
// can therefore be given only after a MODEL.
int RunShow(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status = LoadAndBuild(
          Source::OfModel(arguments.operands.empty() ? "" : arguments.operands[0]),
          arguments, progress, tree))
    return status;
  // The value of --as is checked after the load, so a bad model is reported ahead of a bad option.
  auto as = arguments.values.find("--as");
  if (as != arguments.values.end() && as->second != "explorer")
    return Fail("matvisu show: --as takes explorer, not " + Quoted(as->second));
  // Stays unbuilt without --as. When it is built, it gets a model derived from the one just
  // loaded, so the file is not read a second time.
  matvisu::MaterialTree explorer;
  if (as != arguments.values.end() &&
      FAILED(explorer.Build(matvisu::ExplorerModel(*tree.GetModel()))))
    return Fail("matvisu show: the library could not build the explorer's tree",
                kExitFailure);
  // From here on only shown is used. Both trees are locals of this function, so the reference
  // holds until the report has been written.
  const matvisu::MaterialTree &shown = as != arguments.values.end() ? explorer : tree;
  matvisu::ShowFilter filter;
  std::string error;
  // The filter is resolved against the model of the tree that will be printed. With --as explorer,
  // PATH and --material are therefore looked up in the explorer's model and not in the loaded one.
  if (!ParseShowFilter(arguments, *shown.GetModel(), filter, error))
    return Fail("matvisu show: " + error);
  // The report is written through out while it is made, instead of being gathered in a string
  // first, and WriteReport's result is the exit status. The lambda captures by reference, so it
  // must not outlive this call.
  return WriteReport(progress, [&](matvisu::ReportOutput &out) {
    matvisu::ShowReport(shown, filter, StyleOf(arguments), out);
  });
}

// Both operands are used without a test, so the arguments must hold MODEL and PATH when this runs.
int RunStack(const Arguments &arguments) {
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree tree;
  if (const int status =
          LoadAndBuild(Source::OfModel(arguments.operands[0]), arguments, progress, tree))
    return status;
  // The report is completed in a string before anything is printed, so a PATH that is not found
  // gives an error and no partial output.
  std::string report, error;
  if (!matvisu::StackReport(tree, arguments.operands[1], StyleOf(arguments), report,
                            error))
    return Fail("matvisu stack: PATH " + Quoted(arguments.operands[1]) + ": " + error);
  return Print(report);
}

// Finding bare occurrences does not change the exit status: BareReport's result is not used,
// unlike the findings of check and diff.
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
  // The snapshot is read after the model has loaded. ReadExpected relies on that order for the
  // size limit, so the two steps cannot be swapped.
  auto expect = arguments.values.find("--expect");
  matvisu::Snapshot snapshot;
  if (expect != arguments.values.end())
    if (const int status = ReadExpected(arguments, expect->second, snapshot))
      return status;
  std::string report;
  // Either report fills the text and returns whether it found something: a difference from the
  // snapshot with --expect, a warning without it. The same exit logic below can then serve both.
  const bool warned =
      expect != arguments.values.end()
          ? matvisu::ExpectReport(tree, snapshot, StyleOf(arguments), report)
          : matvisu::CheckReport(tree, StyleOf(arguments), report);
  // A non-zero result of Print means that the report could not be written, and it takes precedence
  // over the findings. Trouble turns it into kExitBadInput; a plain kExitFailure would look like
  // warnings.
  return Print(report) ? Trouble(kExitFailure) : warned ? kExitFailure : kExitOk;
}

int RunDiff(const Arguments &arguments) {
  const Source oldModel = Source::OfModel(arguments.operands[0]);
  const Source newModel = Source::OfModel(arguments.operands[1]);
  // Tested before anything is loaded, because standard input can be consumed only once: the first
  // load would use it up and leave nothing for the second.
  if (oldModel.IsStdin() && newModel.IsStdin())
    return Fail("matvisu diff: only one model can come from stdin (\"-\")");
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree older, newer;
  // OLD is loaded completely before NEW, so when both are bad it is the trouble with OLD that is
  // reported. One progress object serves both loads.
  if (const int status = LoadAndBuild(oldModel, arguments, progress, older))
    return Trouble(status);
  if (const int status = LoadAndBuild(newModel, arguments, progress, newer))
    return Trouble(status);
  // After this check the value is absent, "name" or "reference", so the call below needs to test
  // only for "reference" and can treat the rest as a match by name.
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
  // The same order as in RunCheck: a failed write counts as trouble first, then a difference gives
  // kExitFailure, and only equal models give kExitOk.
  return Print(report) ? Trouble(kExitFailure) : changed ? kExitFailure : kExitOk;
}

} // namespace matvisu
