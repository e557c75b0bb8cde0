// The verbs that draw a STEP assembly in its shown materials: export (a glTF
// file) and render (a PNG picture), each with its help.
#include <functional>
#include <string>

#include "cli/ModelFiles.h"
#include "cli/Verbs.h"
#include "client/TerminalText.h"
#ifdef MATVISU_HAVE_PICTURES
#include "occt/OcctModule.h"
#endif

namespace matvisu {

const char *const kExportHelp =
    "Usage: matvisu export MODEL -o FILE.glb|FILE.gltf|FILE.3mf [--edits EDITS]\n"
    "\n"
    "Writes the STEP assembly MODEL as a glTF 2.0 file in which every\n"
    "occurrence shows the material that `show` gives it: a face or solid that\n"
    "is an object of its own in its own material, an occurrence without\n"
    "material in neutral grey (#9e9e9e). Lengths in metres, Y up. MODEL - is\n"
    "a STEP file on standard input. A part with nothing to mesh (no face, or\n"
    "no size) is left out, with one line naming it; the rest is drawn, and\n"
    "the status is 0.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write: FILE.glb binary glTF, FILE.gltf\n"
    "                     glTF with its buffer beside it (FILE.bin), FILE.3mf\n"
    "                     3MF for slicers, in millimetres, the hidden left out\n"
    "                     (when built with lib3mf)\n"
    "  --edits EDITS      draw MODEL as the edit script EDITS (as apply takes\n"
    "                     it) leaves it\n"
    "  --step-timeout SECONDS\n"
    "                     the longest a STEP file is read (0: no limit;\n"
    "                     default 60 s and 10 s more per megabyte)\n"
    "  -h, --help         this help\n";

const char *const kRenderHelp =
    "Usage: matvisu render MODEL -o FILE.png [--size WxH] [--unlit]\n"
    "                      [--view VIEW] [--edges] [--edits EDITS]\n"
    "\n"
    "Draws the STEP assembly MODEL, seen isometrically, in the materials that\n"
    "`show` gives its occurrences (without material: neutral grey, #9e9e9e),\n"
    "on a white background (dark grey when something is white). Needs an X\n"
    "display with OpenGL; without one, run it through a virtual one:\n"
    "xvfb-run -a matvisu render ...\n"
    "MODEL, and the parts left out, are as for export.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write the PNG picture\n"
    "  --size WxH         picture size in pixels (default 1024x768)\n"
    "  --unlit            flat colours without light: every pixel of a face\n"
    "                     is exactly its material's colour\n"
    "  --view VIEW        where from: iso (default), front, back, top, bottom,\n"
    "                     left or right (z up, the front seen along +y)\n"
    "  --edges            draw the sharp edges between faces as dark lines\n"
    "  --edits EDITS      draw MODEL as the edit script EDITS (as apply takes\n"
    "                     it) leaves it\n"
    "  --step-timeout SECONDS\n"
    "                     the longest a STEP file is read (0: no limit;\n"
    "                     default 60 s and 10 s more per megabyte)\n"
    "  -h, --help         this help\n";

#ifdef MATVISU_HAVE_PICTURES
namespace {

// The match is exact and case-sensitive, and settings is written only on a match, so a false
// return leaves the viewpoint as it was.
bool ParseViewpoint(const std::string &text, matvisu::PictureSettings &settings) {
  using matvisu::Viewpoint;
  // A new view needs its entry here and its name in two more places that are written out by hand:
  // the --view text of kRenderHelp and the error message in RunRender.
  static const std::pair<const char *, Viewpoint> kNames[] = {
      {"iso", Viewpoint::Iso},       {"front", Viewpoint::Front},
      {"back", Viewpoint::Back},     {"top", Viewpoint::Top},
      {"bottom", Viewpoint::Bottom}, {"left", Viewpoint::Left},
      {"right", Viewpoint::Right}};
  for (const auto &[name, viewpoint] : kNames)
    if (text == name) {
      settings.viewpoint = viewpoint;
      return true;
    }
  return false;
}

// "WxH", each between 1 and 8192.
bool ParsePictureSize(const std::string &text, matvisu::PictureSettings &settings) {
  // The first x splits the text: "800x600" gives "800" and "600", and any later x stays in the
  // height text that ParseUnsigned is given.
  const std::size_t x = text.find('x');
  unsigned long long width = 0, height = 0;
  // The npos test has to come first. Without it "800" would pass as 800x800, because substr(0,
  // npos) is the whole text and npos + 1 wraps round to 0, which is the whole text again. The
  // range is tested on the unsigned long long values, before they are narrowed.
  if (x == std::string::npos || !ParseUnsigned(text.substr(0, x), width) ||
      !ParseUnsigned(text.substr(x + 1), height) || width < 1 || height < 1 ||
      width > 8192 || height > 8192)
    return false;
  // Both values are at most 8192 here, so the casts to int lose nothing. Neither field is touched
  // when the text is refused.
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
  // The operand is taken without a test, so the arguments must hold at least one by the time a
  // verb runs. Only the name is recorded here; standard input is first read by FileName below.
  const Source given = Source::OfModel(arguments.operands[0]);
  // Its destructor deletes the temporary file, so the copy has to stay in scope until draw has
  // returned, since the drawing names that file.
  StdinCopy copy;
  std::string step, error, warning;
  // Afterwards step is the operand itself for a named file, the path of the copy for a STEP
  // stream, and empty for a stream that does not start as STEP. That last case returns true, which
  // is why it is tested separately.
  if (!given.FileName(matvisu::kDefaultMaxModelFileSize, copy, step, error))
    return Fail(error);
  if (step.empty())
    return Fail(given.Name() + ": not a STEP stream; a JSON model has no shapes to draw");
  // FileName hands a named file back without looking into it, so this is where the content of a
  // named file is first tested.
  if (!IsStepFile(step))
    return Fail(given.Name() + ": not a STEP file; a JSON model has no shapes to draw");
  // Built from step and not from the operand: the sniffing and copying have already consumed
  // standard input, so a second read of "-" would not find the model there.
  const Source model = Source::OfFile(step);
  ReadStepFilesToDraw();
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree before;
  matvisu::ModelEditor editor;
  std::vector<matvisu::AppliedEdit> applied;
  // The same iterator decides twice, once how the model is loaded and once which tree is drawn;
  // the two choices must agree, because editor is filled by LoadAndEdit only.
  auto edits = arguments.values.find("--edits");
  const int status = edits == arguments.values.end()
                         ? LoadAndBuild(model, arguments, progress, before)
                         : LoadAndEdit(verb, model, Source::OfFile(edits->second),
                                       arguments, progress, before, editor, applied);
  if (status)
    return status;
  // The module is opened after the model has loaded, so trouble with the model or its edits is
  // reported before trouble with the module. The latter exits with kExitFailure instead of Fail's
  // default status.
  const matvisu::OcctModule *occt = matvisu::OpenOcctModule(error);
  if (!occt)
    return Fail("matvisu: " + error, kExitFailure);
  // The model given is the one behind the tree before any edit, even with --edits; the edits reach
  // the drawing through the tree alone. Everything named here is a local that outlives the call to
  // draw.
  const matvisu::Drawing drawing{
      step, *before.GetModel(), edits == arguments.values.end() ? before : editor.Tree()};
  const matvisu::PictureStatus drawn = draw(*occt, drawing, error, warning);
  // A line that begins with the path of the copy gets "stdin" in its place. For a named file the
  // copy was never written, so Renamed returns both lines unchanged.
  return StatusOf(drawn, given.Renamed(error, copy), given.Renamed(warning, copy));
}

} // namespace

int RunExport(const Arguments &arguments) {
  std::string output;
  if (!OutputOf(arguments, output))
    return Fail("matvisu export: expects -o FILE.glb or FILE.gltf (see matvisu export "
                "--help)");
  // The lambda holds output by reference, which works because Draw calls it before returning and
  // does not keep it. The verb's name is passed on to LoadAndEdit.
  return Draw("export", arguments,
              [&](const matvisu::OcctModule &occt, const matvisu::Drawing &drawing,
                  std::string &error, std::string &warning) {
                return occt.ExportModel(drawing, output, error, warning);
              });
}

// All the options are checked before Draw is called, so a mistyped size or view is reported
// without reading the model.
int RunRender(const Arguments &arguments) {
  std::string output;
  if (!OutputOf(arguments, output))
    return Fail("matvisu render: expects -o FILE.png (see matvisu render --help)");
  // An option that is not given leaves the initial value of its field, so the defaults promised in
  // kRenderHelp have to agree with the initialisers of PictureSettings.
  matvisu::PictureSettings settings;
  auto size = arguments.values.find("--size");
  if (size != arguments.values.end() && !ParsePictureSize(size->second, settings))
    return Fail("matvisu render: --size is WxH, each from 1 to 8192, not " +
                Quoted(size->second));
  // Unlike size and view, these two fields are assigned in every case, so their initial values in
  // PictureSettings have no effect here.
  settings.unlit = arguments.flags.count("--unlit") != 0;
  settings.edges = arguments.flags.count("--edges") != 0;
  auto view = arguments.values.find("--view");
  if (view != arguments.values.end() && !ParseViewpoint(view->second, settings))
    return Fail("matvisu render: --view is iso, front, back, top, bottom, left or right, "
                "not " +
                Quoted(view->second));
  return Draw("render", arguments,
              [&](const matvisu::OcctModule &occt, const matvisu::Drawing &drawing,
                  std::string &error, std::string &warning) {
                return occt.RenderModel(drawing, output, settings, error, warning);
              });
}
#else
namespace {

// In a build without the picture module both verbs still exist, with the same signatures, so
// callers need no conditional code. They fail with kExitFailure, whatever the arguments say.
int NoPictures() {
  return Fail("matvisu: this matvisu was built without Open CASCADE's mesh writer "
              "and visualisation, so it makes no pictures",
              kExitFailure);
}

} // namespace

int RunExport(const Arguments &) { return NoPictures(); }

int RunRender(const Arguments &) { return NoPictures(); }
#endif

} // namespace matvisu
