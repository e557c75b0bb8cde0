// The verb that writes a page: view, an HTML page of the tree and of the
// STEP assembly's shapes, with its help.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/ModelFiles.h"
#include "cli/Verbs.h"
#ifdef MATVISU_HAVE_PICTURES
#include "occt/OcctModule.h"
#endif
#ifdef MATVISU_HAVE_VIEW
#include "view/View.h"
#endif

namespace matvisu {

const char *const kViewHelp =
    "Usage: matvisu view MODEL -o FILE.html [--edits EDITS]\n"
    "\n"
    "Writes one HTML page that opens from disk and uses no network: the\n"
    "occurrence tree with every occurrence's material and why, what `stack`\n"
    "prints of the occurrence clicked, and a STEP assembly drawn in the colours\n"
    "`export` gives it, to turn, pan and zoom; clicking a part selects its\n"
    "occurrence. A JSON model has no shapes: its page has the tree alone.\n"
    "MODEL may be - for standard input, a STEP stream drawn as a file is.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write\n"
    "  --edits EDITS      the page of MODEL as the edit script EDITS (as apply\n"
    "                     takes it) leaves it; each account names the last\n"
    "                     edit that changed the tree at or above it\n"
    "  -h, --help         this help\n";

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

// The shapes of the STEP file `step` as binary glTF, drawn as `tree` has
// them; none for a JSON model, or when this matvisu makes no pictures.
// What is said of a copy of standard input is said of `given`.
int ShapesOf(const Source &given, const StdinCopy &copy, const std::string &step,
             const matvisu::MaterialTree &loaded, const matvisu::MaterialTree &tree,
             std::string &glb) {
#ifdef MATVISU_HAVE_PICTURES
  if (step.empty() || !IsStepFile(step))
    return kExitOk;
  std::string error, warning;
  const matvisu::OcctModule *occt = matvisu::OpenOcctModule(error);
  if (!occt)
    return Fail("matvisu: " + error, kExitFailure);
  const matvisu::Drawing drawing{step, *loaded.GetModel(), tree};
  const matvisu::PictureStatus status = GlbOf(*occt, drawing, glb, error, warning);
  return StatusOf(status, given.Renamed(error, copy), given.Renamed(warning, copy));
#else
  (void)given, (void)copy, (void)step, (void)loaded, (void)tree, (void)glb;
  return kExitOk;
#endif
}

} // namespace

int RunView(const Arguments &arguments) {
  std::string output;
  if (!OutputOf(arguments, output))
    return Fail("matvisu view: expects -o FILE.html (see matvisu view --help)");
  // A STEP stream on standard input is copied to a file, which the shapes
  // are read from; any other stream is left unread for the loader.
  const Source given = Source::OfModel(arguments.operands[0]);
  StdinCopy copy;
  std::string step, error;
  if (!given.FileName(matvisu::kDefaultMaxModelFileSize, copy, step, error))
    return Fail(error);
  const Source model = step.empty() ? given : Source::OfFile(step);
#ifdef MATVISU_HAVE_PICTURES
  ReadStepFilesToDraw();
#endif
  matvisu::Progress progress = MakeProgress(arguments);
  matvisu::MaterialTree loaded;
  matvisu::ModelEditor editor;
  std::vector<matvisu::AppliedEdit> applied;
  auto edits = arguments.values.find("--edits");
  const bool edited = edits != arguments.values.end();
  if (const int status = edited
                             ? LoadAndEdit("view", model, Source::OfFile(edits->second),
                                           arguments, progress, loaded, editor, applied)
                             : LoadAndBuild(model, arguments, progress, loaded))
    return status;
  const matvisu::MaterialTree &shown = edited ? editor.Tree() : loaded;
  std::string glb;
  if (const int status = ShapesOf(given, copy, step, loaded, shown, glb))
    return status;
  return WriteOutput(
      arguments, matvisu::ViewPage(shown, glb, {edited ? &loaded : nullptr, applied}));
}
#else
int RunView(const Arguments &) {
  return Fail("matvisu: this matvisu was built without Node.js and npm, so it writes "
              "no pages",
              kExitFailure);
}
#endif

} // namespace matvisu
