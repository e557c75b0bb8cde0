#include "cli/Help.h"

namespace matvisu {

std::string Alternatives(const std::vector<const char *> &names) {
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index)
    text += (index == 0                 ? ""
             : index + 1 < names.size() ? ", "
                                        : " or ") +
            std::string(names[index]);
  return text;
}

std::string ReportOptions(const std::vector<const char *> &formats) {
  return "  --format FORMAT  " + Alternatives(formats) + " (" + formats[0] +
         " by default)" +
         "\n"
         "  --no-color       no colour swatches, also in a terminal\n"
         "  --quiet          no progress line\n"
         "  --max-size SIZE  the largest model file read, in bytes or with K, M or G\n"
         "                   (powers of 1024; default 1G)\n"
         "  --step-timeout SECONDS\n"
         "                   the longest a STEP file is read (0: no limit; default\n"
         "                   60 s and 10 s more per megabyte of the file)\n"
         "  -h, --help       this help\n"
         "\n"
         "A model is a JSON model file, a STEP file (*.step, *.stp, or starting\n"
         "with ISO-10303-21;), or - for either on standard input. Colour is used\n"
         "only when stdout is a terminal and NO_COLOR is not set; swatches are\n"
         "24-bit when COLORTERM is truecolor or 24bit, of 256 colours otherwise.\n"
         "Control characters in names are printed escaped (\\n, \\u001b, ...) in\n"
         "text and TSV; JSON carries names exactly.\n"
         "A step (loading, building, reporting) that takes more than a second shows\n"
         "a progress line on stderr when it is a terminal, except with json.\n";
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
    "  view MODEL           an HTML page: the assembly to turn, and why each part\n"
    "                       shows what it shows\n"
    "  generate             a synthetic model, for benchmarks\n"
    "  help VERB            the help of VERB (as matvisu VERB --help)\n"
    "\n"
    "MODEL is a JSON model file, a STEP file, or - for standard input.\n"
    "Options: -h, --help this help; --version the version. After --, every\n"
    "argument is a MODEL, PATH or file, even one that starts with '-'.\n"
    "Exit status: 0 done, 1 failure, 2 bad input or usage (check and diff:\n"
    "1 warnings or differences, 2 any trouble).\n";

const char *const kPathRule =
    "A PATH is instance names from the root joined by '/', as in \"rear\n"
    "wheel/tyre\"; one leading and one trailing '/' are ignored (\"/a\", \"a/\"\n"
    "and \"a\" are the same occurrence) and \"/\" is the root. The root is\n"
    "written \"/\" in every report. A name as show prints it, with \" (hidden)\",\n"
    "finds a hidden occurrence. A PATH that starts with '-' goes after --, or\n"
    "with a leading '/': \"/-> rotor\".\n";

const char *const kShowHelp =
    "Usage: matvisu show [--format FORMAT] [--no-color] [--depth N] [--faces]\n"
    "                    [--material NAME | --bare] [MODEL [PATH]]\n"
    "\n"
    "Prints the product tree of MODEL (the bundled bicycle when omitted), or\n"
    "of its occurrence at PATH, with the material the library shows on every\n"
    "occurrence, and why: a mark where a core or a covering ends, or the\n"
    "occurrence above that the shown material comes from. With --material or\n"
    "--bare the text lists paths instead of drawing the tree. A part whose\n"
    "faces or solids are objects of their own is one line of the drawn tree,\n"
    "which sums up the materials on them; JSON and TSV list every object.\n"
    "\n"
    "A core is the material of a reference, on every occurrence of it; an\n"
    "instance's own core replaces its reference's on every occurrence of that\n"
    "instance. A covering is a material put on one occurrence, in context.\n"
    "\n"
    "Options:\n"
    "  --depth N        at most N levels below the first occurrence printed\n"
    "  --faces          draw a part's faces, solids, ... one per line\n"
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

const char *const kExportHelp =
    "Usage: matvisu export MODEL -o FILE.glb|FILE.gltf [--edits EDITS]\n"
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
    "                     glTF with its buffer beside it (FILE.bin)\n"
    "  --edits EDITS      draw MODEL as the edit script EDITS (as apply takes\n"
    "                     it) leaves it\n"
    "  --step-timeout SECONDS\n"
    "                     the longest a STEP file is read (0: no limit;\n"
    "                     default 60 s and 10 s more per megabyte)\n"
    "  -h, --help         this help\n";

const char *const kViewHelp =
    "Usage: matvisu view MODEL -o FILE.html\n"
    "\n"
    "Writes one HTML page that opens from disk and uses no network: the\n"
    "occurrence tree with every occurrence's material and why, what `stack`\n"
    "prints of the occurrence clicked, and a STEP assembly drawn in the colours\n"
    "`export` gives it, to turn, pan and zoom; clicking a part selects its\n"
    "occurrence. A JSON model has no shapes: its page has the tree alone.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  where to write\n"
    "  -h, --help         this help\n";

const char *const kRenderHelp =
    "Usage: matvisu render MODEL -o FILE.png [--size WxH] [--unlit]\n"
    "                      [--edits EDITS]\n"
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
    "  --edits EDITS      draw MODEL as the edit script EDITS (as apply takes\n"
    "                     it) leaves it\n"
    "  --step-timeout SECONDS\n"
    "                     the longest a STEP file is read (0: no limit;\n"
    "                     default 60 s and 10 s more per megabyte)\n"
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
    "  -o, --output FILE  where to write (default stdout): *.json\n"
    "  -h, --help         this help\n";

} // namespace matvisu
